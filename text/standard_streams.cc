#include "text/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvanel::text {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WriteOut(int fd, std::string_view text) { static_cast<void>(WriteAll(fd, text)); }

}  // namespace orvanel::text
