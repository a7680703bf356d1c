/*
 * Drops the bytes each write accepted from the front of the view until none remain; empty text
 * makes no system call.
 */
#include "texttable/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvanel::texttable {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of zero also ends the loop, which might otherwise repeat without progress.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace orvanel::texttable
