// gzip streams for replies of the stand-in: a whole one, and one that never
// ends.
#ifndef ORVANEL_TESTS_SUPPORT_GZIP_H_
#define ORVANEL_TESTS_SUPPORT_GZIP_H_

#include <string>
#include <string_view>

namespace orvanel::testing {

// `data` as one complete gzip member.
std::string Gzip(std::string_view data);

// A gzip member that is never finished: `start` (the gzip header and a first
// stretch), then `repeat` sent over and over.  Each stretch is 64 MiB of
// zeros compressed to about 64 KiB, and ends at a full flush, so that a
// copy of `repeat` after any other stretch is valid deflate data again.
struct EndlessGzip {
  std::string start;
  std::string repeat;
};
const EndlessGzip& EndlessZeros();

}  // namespace orvanel::testing

#endif  // ORVANEL_TESTS_SUPPORT_GZIP_H_
