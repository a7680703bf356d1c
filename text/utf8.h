// UTF-8 decoding and encoding, shared by every module that walks text.
//
// Decoding is strict: overlong forms, surrogates (U+D800..U+DFFF), code points
// above U+10FFFF and truncated sequences are invalid.  An invalid sequence is
// reported as one byte long, so a caller that steps past it resynchronises on
// the next byte, the way terminals and most decoders do.
#ifndef ORVANEL_TEXT_UTF8_H_
#define ORVANEL_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanel::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedRune {
  char32_t code_point;  // kReplacementCharacter when !valid
  std::size_t length;   // bytes consumed, 1 to 4; 1 when !valid
  bool valid;
};

// Decodes the sequence that starts at text[pos].  REQUIRES: pos < text.size().
inline DecodedRune DecodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  const DecodedRune invalid{kReplacementCharacter, 1, false};
  std::size_t length;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() - pos < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(i);
    if ((b & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return invalid;
  }
  return {cp, length, true};
}

// True when the whole text is valid UTF-8.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    if (!rune.valid) return false;
    pos += rune.length;
  }
  return true;
}

// Appends the UTF-8 encoding of a valid code point to out.
inline void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_UTF8_H_
