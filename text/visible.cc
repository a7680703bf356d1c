#include "text/visible.h"

#include <cstddef>

#include "text/quote.h"
#include "text/utf8.h"

namespace orvanel::text {
namespace {

enum class Mode { kCell, kLog };

// Whether the character at text[pos] (decoded as `rune`) is kept as it is.
bool KeptAsIs(std::string_view text, std::size_t pos, const DecodedRune& rune, Mode mode) {
  if (!rune.valid) return mode == Mode::kCell;
  const char32_t cp = rune.code_point;
  if (cp == U'\t' || cp == U'\n') return true;
  if (cp == U'\r' && mode == Mode::kLog) {
    return pos + 1 < text.size() && text[pos + 1] == '\n';
  }
  return !IsTerminalControl(cp);
}

// Whether `text` may hold a character to escape: a byte below 0x20 or DEL,
// the lead byte of U+0080-U+009F (0xC2) or of U+202A-U+202E and
// U+2066-U+2069 (0xE2), and for a log line any byte that may be part of
// invalid UTF-8.  A byte test, far cheaper than decoding: honest quotation
// texts (digits, Latin letters, Han characters) have none of these bytes.
bool MayNeedEscapes(std::string_view text, Mode mode) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xE2) return true;
    if (mode == Mode::kLog && byte >= 0x80) return true;
  }
  return false;
}

std::string Visible(std::string_view text, Mode mode) {
  if (!MayNeedEscapes(text, mode)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    if (KeptAsIs(text, pos, rune, mode)) {
      out.append(text.substr(pos, rune.length));
    } else if (!rune.valid) {
      constexpr char kHexDigits[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(text[pos]);
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      AppendEscapedRune(out, rune.code_point, '"');
    }
    pos += rune.length;
  }
  return out;
}

}  // namespace

bool IsTerminalControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string VisibleCellText(std::string_view text) { return Visible(text, Mode::kCell); }

std::string VisibleLogText(std::string_view text) { return Visible(text, Mode::kLog); }

}  // namespace orvanel::text
