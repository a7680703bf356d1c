// Byte tests on eight bytes of text at once, for the scans that look for a
// few byte values in texts that mostly have none (a terminal control, a
// byte outside printable ASCII).
//
// Each test is nonzero exactly when the word holds such a byte: a borrow may
// mark the byte after one found, but only after one, so a word is never
// reported for a byte it does not hold.  Byte order does not matter.
#ifndef ORVANEL_TEXT_WORD_BYTES_H_
#define ORVANEL_TEXT_WORD_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvanel::text {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101;
inline constexpr std::uint64_t kByteHighBits = 0x8080808080808080;

// The eight bytes of `text` from `pos`.  REQUIRES: pos + 8 <= text.size().
inline std::uint64_t WordAt(std::string_view text, std::size_t pos) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + pos, sizeof word);
  return word;
}

// Whether a byte of `word` is below `n`.  REQUIRES: n <= 0x80.
constexpr std::uint64_t BytesBelow(std::uint64_t word, unsigned n) {
  return (word - kByteOnes * n) & ~word & kByteHighBits;
}

// Whether a byte of `word` equals `b`.
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char b) {
  return BytesBelow(word ^ (kByteOnes * b), 1);
}

// Whether a byte of `word` is 0x80 or above.
constexpr std::uint64_t BytesNotAscii(std::uint64_t word) { return word & kByteHighBits; }

// Whether a byte of `word` is outside printable ASCII (0x20 to 0x7E).
constexpr std::uint64_t BytesNotPrintableAscii(std::uint64_t word) {
  return BytesBelow(word, 0x20) | BytesEqual(word, 0x7F) | BytesNotAscii(word);
}

// Whether a byte of `text` passes a test: `word_test` (one of the above)
// on each word of eight bytes, the last one overlapping the one before it,
// and `byte_test`, the same test on one byte, on a text shorter than a word.
template <typename WordTest, typename ByteTest>
bool AnyByte(std::string_view text, WordTest word_test, ByteTest byte_test) {
  const std::size_t n = text.size();
  if (n < 8) {
    for (const char c : text) {
      if (byte_test(static_cast<unsigned char>(c))) return true;
    }
    return false;
  }
  for (std::size_t pos = 0; pos + 8 < n; pos += 8) {
    if (word_test(WordAt(text, pos)) != 0) return true;
  }
  return word_test(WordAt(text, n - 8)) != 0;
}

// Whether every byte of `text` is printable ASCII (0x20 to 0x7E).
inline bool IsPrintableAscii(std::string_view text) {
  return !AnyByte(text, BytesNotPrintableAscii,
                  [](unsigned char b) { return b < 0x20 || b >= 0x7F; });
}

// Whether a byte of `text` is below `n`.  REQUIRES: n <= 0x80.
inline bool AnyByteBelow(std::string_view text, unsigned n) {
  return AnyByte(
      text, [n](std::uint64_t word) { return BytesBelow(word, n); },
      [n](unsigned char b) { return b < n; });
}

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_WORD_BYTES_H_
