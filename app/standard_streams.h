// Unbuffered writes to the standard streams.  Each call is one write(2) (or as
// few as the kernel allows); results are not checked, since the program has
// nowhere else to report a failed write.
#ifndef ORVANEL_APP_STANDARD_STREAMS_H_
#define ORVANEL_APP_STANDARD_STREAMS_H_

#include <string_view>

namespace orvanel {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

void WriteOut(int fd, std::string_view text);

}  // namespace orvanel

#endif  // ORVANEL_APP_STANDARD_STREAMS_H_
