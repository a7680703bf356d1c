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

}  // namespace

void ClaimStandardDescriptors() {
  for (const int fd : {kStandardInput, kStandardOutput, kStandardError}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open(2) takes the lowest free number, which is `fd`: the ones below it
    // are open by now.  Without /dev/null nothing better can be done.
    const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != fd) ::close(opened);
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
