// The lookups over the Unicode data that tools/gen_unicode_tables.py
// generates into unicode_tables.inc.
#include "text/unicode_tables.h"

#include <cstdint>

#include "text/range_table.h"

namespace orvanel::text {
namespace {

struct LetterRange {
  char32_t lo, hi;
  LetterKind kind;
};

// Code points in [lo, hi] at a multiple of stride from lo map to cp + delta.
struct UpperCaseRun {
  char32_t lo, hi;
  std::uint8_t stride;
  std::int32_t delta;
};

// kBlockBits, kBlockIndex, kBlocks, kLetterRanges, kWhiteSpace, kUpperCaseRuns.
#include "text/unicode_tables.inc"

}  // namespace

WidthClass WidthClassOf(char32_t cp) {
  if (cp > 0x10FFFF) return WidthClass::kDefault;
  const std::uint8_t* block = kBlocks[kBlockIndex[cp >> kBlockBits]];
  const unsigned offset = cp & ((1u << kBlockBits) - 1);
  return static_cast<WidthClass>((block[offset >> 2] >> (2 * (offset & 3))) & 3);
}

LetterKind LetterKindOf(char32_t cp) {
  const LetterRange* r = Find(kLetterRanges, cp);
  return r != nullptr ? r->kind : LetterKind::kOther;
}

bool IsWhiteSpace(char32_t cp) { return Find(kWhiteSpace, cp) != nullptr; }

char32_t SimpleUpperCase(char32_t cp) {
  const UpperCaseRun* r = Find(kUpperCaseRuns, cp);
  if (r == nullptr || (cp - r->lo) % r->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + r->delta);
}

}  // namespace orvanel::text
