#include "text/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvanel::text {
namespace {

std::unexpected<std::error_code> LastError() {
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

// Waits until `fd` takes more; the error of poll(2) when it cannot.
std::expected<void, std::error_code> AwaitWritable(int fd) {
  pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return LastError();
  }
  return {};
}

// Puts the open descriptor `source` on the closed number `fd` and closes it
// where it was; false when `source` is not open or cannot be moved.
bool MoveTo(int source, int fd) {
  if (source < 0) return false;
  if (source == fd) return true;
  const bool moved = ::dup2(source, fd) == fd;
  ::close(source);
  return moved;
}

// The read end of a new pipe on the closed number `fd`.  Its write end is
// closed first: nothing then ever writes to the pipe, so reads find the end
// of input, and should the system have numbered the write end `fd`, that
// number is free again for the read end.
bool HoldWithPipe(int fd) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  ::close(ends[1]);
  return MoveTo(ends[0], fd);
}

}  // namespace

void ClaimStandardDescriptors() { ClaimStandardDescriptors("/dev/null"); }

void ClaimStandardDescriptors(const char* null_device) {
  for (const int fd : {kStandardInput, kStandardOutput, kStandardError}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A pipe needs room for two descriptors, which a process at its limit
    // may not have; the root as a bare path needs one, and no permission.
    if (MoveTo(::open(null_device, O_RDONLY | O_NOCTTY), fd) || HoldWithPipe(fd)) continue;
    MoveTo(::open("/", O_PATH), fd);
  }
}

std::expected<void, std::error_code> WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ready = AwaitWritable(fd); !ready) return ready;
      continue;
    }
    if (n < 0) return LastError();
    // write(2) returns 0 for a non-empty buffer only on odd files; it
    // would never take the rest.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void WriteOut(int fd, std::string_view text) { static_cast<void>(WriteAll(fd, text)); }

bool StandardOutput::Write(std::string_view text) {
  if (error_) return false;
  if (auto written = WriteAll(kStandardOutput, text); !written) error_ = written.error();
  return !error_;
}

}  // namespace orvanel::text
