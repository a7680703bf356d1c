// Fuzz target: DisplayWidth and FormatHeading over arbitrary bytes.
//
// Checked properties:
//  - the width of a text is the sum of the widths of its parts when the text
//    is cut between two code points into parts of two bytes or more and holds
//    no ESC (escape sequences and the one-byte rule are the only context the
//    measure has);
//  - FormatHeading always returns valid UTF-8 with no white space at its ends
//    (a single space aside).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/unicode_tables.h"
#include "text/utf8.h"
#include "texttable/display_width.h"
#include "texttable/format_heading.h"

namespace {

using orvanel::text::DecodeRune;

// The start of the code point that contains the middle byte.
std::size_t MiddleBoundary(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = pos + DecodeRune(text, pos).length;
    if (next > text.size() / 2) return pos;
    pos = next;
  }
  return pos;
}

void CheckAdditive(std::string_view text) {
  using orvanel::texttable::DisplayWidth;
  if (text.find('\x1b') != std::string_view::npos) return;
  const std::size_t cut = MiddleBoundary(text);
  const std::string_view left = text.substr(0, cut);
  const std::string_view right = text.substr(cut);
  if (left.size() < 2 || right.size() < 2) return;
  if (DisplayWidth(text) != DisplayWidth(left) + DisplayWidth(right)) std::abort();
}

void CheckHeading(std::string_view text) {
  const std::string heading = orvanel::texttable::FormatHeading(text);
  if (!orvanel::text::IsValidUtf8(heading)) std::abort();
  if (heading.empty() || heading == " ") return;
  const auto first = DecodeRune(heading, 0).code_point;
  std::size_t last_start = heading.size() - 1;
  while (last_start > 0 && (static_cast<unsigned char>(heading[last_start]) & 0xC0) == 0x80)
    --last_start;
  const auto last = DecodeRune(heading, last_start).code_point;
  if (orvanel::text::IsWhiteSpace(first) || orvanel::text::IsWhiteSpace(last)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (orvanel::texttable::DisplayWidth(text) < 0) std::abort();
  CheckAdditive(text);
  CheckHeading(text);
  return 0;
}
