#include "text/visible.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/quote.h"
#include "text/utf8.h"
#include "text/word_bytes.h"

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

// For each byte, whether it may be part of a character to escape
// (MayNeedEscapes): bit 0 in a cell, bit 1 in a log line.
constexpr std::array<unsigned char, 256> kMayNeedEscape = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    const bool control = b < 0x20 || b == 0x7F || b == 0xC2 || b == 0xE2;
    table[b] = static_cast<unsigned char>((control ? 1 : 0) | (control || b >= 0x80 ? 2 : 0));
  }
  return table;
}();

bool MayNeedEscape(unsigned char byte, Mode mode) {
  return (kMayNeedEscape[byte] & (mode == Mode::kCell ? 1 : 2)) != 0;
}

// Whether `text` may hold a character to escape: a byte below 0x20 or DEL,
// the lead byte of U+0080-U+009F (0xC2) or of U+202A-U+202E and
// U+2066-U+2069 (0xE2), and for a log line any byte that may be part of
// invalid UTF-8.  A byte test, far cheaper than decoding, eight bytes at a
// time: honest quotation texts (digits, Latin letters, Han characters) have
// none of these bytes.
template <Mode mode>
bool MayNeedEscapesIn(std::string_view text) {
  return AnyByte(
      text,
      [](std::uint64_t word) {
        if constexpr (mode == Mode::kLog) {
          if (BytesNotAscii(word) != 0) return true;
        }
        return (BytesBelow(word, 0x20) | BytesEqual(word, 0x7F) | BytesEqual(word, 0xC2) |
                BytesEqual(word, 0xE2)) != 0;
      },
      [](unsigned char byte) { return MayNeedEscape(byte, mode); });
}

bool MayNeedEscapes(std::string_view text, Mode mode) {
  return mode == Mode::kCell ? MayNeedEscapesIn<Mode::kCell>(text)
                             : MayNeedEscapesIn<Mode::kLog>(text);
}

// Hands `emit` the shown form of `text` piece by piece, in order: each
// character kept as it is, or its escape form.  Stops at the first piece
// `emit` refuses (returns false), so a cut falls between characters; returns
// how many bytes of `text` were shown.  The one walk behind every function
// below, so that a size found here is the size of the text made here.
template <typename Emit>
std::size_t ShowPieces(std::string_view text, Mode mode, Emit&& emit) {
  std::string escaped;  // one escape form: short enough to stay in place
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedRune rune = DecodeRune(text, pos);
    std::string_view piece = text.substr(pos, rune.length);
    if (!KeptAsIs(text, pos, rune, mode)) {
      escaped.clear();
      if (!rune.valid) {
        constexpr char kHexDigits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(text[pos]);
        escaped += "\\x";
        escaped += kHexDigits[byte >> 4];
        escaped += kHexDigits[byte & 0xF];
      } else {
        AppendEscapedRune(escaped, rune.code_point, '"');
      }
      piece = escaped;
    }
    if (!emit(piece)) break;
    pos += rune.length;
  }
  return pos;
}

// Appends the shown form of `text` to `out`, as far as it fits in
// `max_bytes` in all; returns how many bytes of `text` were left out.
std::size_t AppendVisible(std::string& out, std::string_view text, Mode mode,
                          std::size_t max_bytes) {
  if (!MayNeedEscapes(text, mode)) {
    if (text.size() <= max_bytes) {
      out.append(text);
      return 0;
    }
  }
  std::size_t room = max_bytes;
  const std::size_t shown = ShowPieces(text, mode, [&](std::string_view piece) {
    if (piece.size() > room) return false;
    out.append(piece);
    room -= piece.size();
    return true;
  });
  return text.size() - shown;
}

std::string Visible(std::string_view text, Mode mode) {
  std::string out;
  out.reserve(text.size());
  AppendVisible(out, text, mode, std::string::npos);
  return out;
}

}  // namespace

bool IsTerminalControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string VisibleCellText(std::string_view text) { return Visible(text, Mode::kCell); }

std::size_t VisibleCellSize(std::string_view text) { return MeasureVisibleCell(text).size; }

VisibleCellExtent MeasureVisibleCell(std::string_view text) {
  // A line feed is below 0x20, so a text that needs no look has none.
  if (!MayNeedEscapes(text, Mode::kCell)) return {text.size(), 0};
  VisibleCellExtent extent{0, 0};
  ShowPieces(text, Mode::kCell, [&extent](std::string_view piece) {
    extent.size += piece.size();
    extent.line_feeds += piece == "\n" ? 1 : 0;
    return true;
  });
  return extent;
}

void AppendVisibleCellText(std::string& out, std::string_view text) {
  AppendVisible(out, text, Mode::kCell, std::string::npos);
}

std::string VisibleLogText(std::string_view text) { return Visible(text, Mode::kLog); }

std::size_t AppendVisibleLogText(std::string& out, std::string_view text, std::size_t max_bytes) {
  return AppendVisible(out, text, Mode::kLog, max_bytes);
}

}  // namespace orvanel::text
