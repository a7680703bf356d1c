#include "texttable/width_measure.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "text/unicode_tables.h"
#include "text/utf8.h"
#include "text/word_bytes.h"

namespace orvanel::texttable {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;

// The end of the escape sequence starting at text[pos] (an ESC), or pos when
// none starts there: a control sequence ESC [ params* intermediates* final,
// or an operating-system command ESC ] ... ended by BEL or ESC \ on the same
// line.
std::size_t EscapeSequenceEnd(std::string_view text, std::size_t pos) {
  const auto in = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    if (i >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[i]);
    return b >= lo && b <= hi;
  };
  if (pos + 1 >= text.size()) return pos;
  std::size_t i = pos + 2;
  if (text[pos + 1] == '[') {
    while (in(i, 0x30, 0x3F)) ++i;
    while (in(i, 0x20, 0x2F)) ++i;
    return in(i, 0x40, 0x7E) ? i + 1 : pos;
  }
  if (text[pos + 1] == ']') {
    for (; i < text.size() && text[i] != '\n'; ++i) {
      if (static_cast<unsigned char>(text[i]) == kBel) return i + 1;
      if (static_cast<unsigned char>(text[i]) == kEsc && i + 1 < text.size() &&
          text[i + 1] == '\\') {
        return i + 2;
      }
    }
  }
  return pos;
}

std::string RemoveEscapeSequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t esc = text.find(static_cast<char>(kEsc), pos);
    if (esc == std::string_view::npos) break;
    const std::size_t end = EscapeSequenceEnd(text, esc);
    // An ESC that starts no sequence stays, and counts 0 like any control.
    const std::size_t keep_until = end == esc ? esc + 1 : esc;
    out.append(text.substr(pos, keep_until - pos));
    pos = end == esc ? esc + 1 : end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

// Columns of a code point other than the tab.
int NonTabWidth(char32_t cp, WidthModes modes) {
  if (modes.NarrowBoxDrawing && cp >= 0x2500 && cp <= 0x257F) return 1;
  if (cp < 0x80) return cp >= 0x20 && cp <= 0x7E ? 1 : 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  switch (text::WidthClassOf(cp)) {
    case text::WidthClass::kZero:
      return 0;
    case text::WidthClass::kWide:
      return 2;
    case text::WidthClass::kAmbiguous:
      return modes.AmbiguousWide ? 2 : 1;
    case text::WidthClass::kDefault:
      break;
  }
  return 1;
}

// Tabs are counted in the loop and their width asked for once at the end:
// this keeps the tab stop out of the loop, whose registers are scarce, and
// asks for it only when the text holds a tab.
int SumOfCodePoints(std::string_view text, WidthModes modes, const TabStop& tab_stop) {
  int width = 0;
  int tabs = 0;
  std::size_t pos = 0;
  // Printable ASCII eight bytes at a time: one column each.
  while (pos + 8 <= text.size() && text::BytesNotPrintableAscii(text::WordAt(text, pos)) == 0) {
    width += 8;
    pos += 8;
  }
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {  // the common case, without the decoder
      ++width;
      ++pos;
      continue;
    }
    if (b < 0x80) {  // a control: a tab counts later, any other nothing
      tabs += b == '\t' ? 1 : 0;
      ++pos;
      continue;
    }
    const text::DecodedRune r = text::DecodeRune(text, pos);
    // An undecodable byte stands for U+FFFD, one column in either mode.
    width += r.valid ? NonTabWidth(r.code_point, modes) : 1;
    pos += r.length;
  }
  return tabs == 0 ? width : width + tabs * tab_stop.Width();
}

}  // namespace

int CodePointWidth(char32_t cp, WidthModes modes, const TabStop& tab_stop) {
  return cp == '\t' ? tab_stop.Width() : NonTabWidth(cp, modes);
}

int MeasureDisplayWidth(std::string_view text, WidthModes modes, const TabStop& tab_stop) {
  if (const auto width = TrivialWidth(text, tab_stop)) return *width;
  if (text.find(static_cast<char>(kEsc)) == std::string_view::npos) {
    return SumOfCodePoints(text, modes, tab_stop);
  }
  return SumOfCodePoints(RemoveEscapeSequences(text), modes, tab_stop);
}

}  // namespace orvanel::texttable
