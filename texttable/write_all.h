// The write loop under every standard-stream write of the program: all of a
// text to a file descriptor, going on after short writes and interruptions.
#ifndef ORVANEL_TEXTTABLE_WRITE_ALL_H_
#define ORVANEL_TEXTTABLE_WRITE_ALL_H_

#include <string_view>

namespace orvanel::texttable {

// Writes all of `text` to the open file descriptor `fd`; false when the
// system refused some of it.
bool WriteAll(int fd, std::string_view text);

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_WRITE_ALL_H_
