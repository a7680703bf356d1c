// Unbuffered writes to the standard streams: the write loop under every write
// the program makes to standard output and standard error.  Each call hands
// the kernel all of a text, in as few write(2) calls as it takes, going on
// after short writes and interruptions.
//
// Written with write(2) rather than through std::cout and std::cerr, whose
// initialisation (a locale with all its facets) every run, the author
// screen's included, would pay for at start-up.
#ifndef ORVANEL_TEXT_STANDARD_STREAMS_H_
#define ORVANEL_TEXT_STANDARD_STREAMS_H_

#include <string_view>

namespace orvanel::text {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Writes all of `text` to the open file descriptor `fd`; false when the
// system refused some of it.
bool WriteAll(int fd, std::string_view text);

// WriteAll for a caller with nowhere to report a failed write: the program's
// messages and the author screen.
void WriteOut(int fd, std::string_view text);

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_STANDARD_STREAMS_H_
