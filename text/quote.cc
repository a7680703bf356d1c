/*
 * Decodes a text sequence by sequence into one output string: valid code points pass
 * AppendEscapedRune's tests in order (backslash pair, printable, short escape, hex), and
 * undecodable bytes go straight to AppendHex.
 */
#include "text/quote.h"

#include "text/printable_table.h"
#include "text/utf8.h"

namespace orvanel::text {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Highest digit first: 0x1B with two digits takes shifts 4 and 0 and gives \x1b. Bits above
// `digits` are dropped.
void AppendHex(std::string& out, char prefix, char32_t value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kHexDigits[(value >> shift) & 0xF];
  }
}

}  // namespace

void AppendEscapedRune(std::string& out, char32_t cp, char quote) {
  // Must precede the printable test, which returns without adding a backslash.
  if (cp == static_cast<char32_t>(quote) || cp == U'\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (IsPrintable(cp)) {
    AppendRune(out, cp);
    return;
  }
  switch (cp) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < U' ' || cp == 0x7F) {
    AppendHex(out, 'x', cp, 2);
  } else if (cp < 0x10000) {
    AppendHex(out, 'u', cp, 4);
  } else {
    AppendHex(out, 'U', cp, 8);
  }
}

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = DecodeRune(text, pos);
    if (!r.valid) {
      // A byte that is not valid UTF-8 is shown as itself, never as U+FFFD,
      // so the message keeps what was really given.
      AppendHex(out, 'x', static_cast<unsigned char>(text[pos]), 2);
    } else {
      AppendEscapedRune(out, r.code_point, '"');
    }
    // The length is 1 after an invalid byte, so bytes E4 41 give \xe4 and then A.
    pos += r.length;
  }
  out += '"';
  return out;
}

}  // namespace orvanel::text
