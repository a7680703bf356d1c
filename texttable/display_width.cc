// PROVISIONAL: counts one column per code point until the generated tables land.
#include "texttable/display_width.h"

#include "texttable/utf8.h"

namespace orvanel::texttable {

void InitDisplayWidthModes() {}
WidthModes CurrentWidthModes() { return {}; }
int CodePointWidth(char32_t cp) { return cp >= 0x20 && cp != 0x7F ? 1 : 0; }
int TabStopWidth() { return 8; }
int DisplayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = DecodeRune(text, pos);
    width += r.code_point >= 0x2E80 ? 2 : CodePointWidth(r.code_point);
    pos += r.length;
  }
  return width;
}

}  // namespace orvanel::texttable
