// Sorted tables of code point ranges, the form in which the generated
// Unicode data (unicode_tables.inc, printable_table.inc) lists most
// properties, and the binary search over them.  A table is a constant array
// of entries with members lo and hi (inclusive), sorted by lo, the ranges not
// overlapping.
#ifndef ORVANEL_TEXT_RANGE_TABLE_H_
#define ORVANEL_TEXT_RANGE_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace orvanel::text {

struct CodePointRange {
  char32_t lo, hi;
};

// The last entry whose lo is <= cp, or nullptr when cp lies before them all.
template <typename T, std::size_t N>
const T* Floor(const T (&table)[N], char32_t cp) {
  const T* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                 [](char32_t c, const T& e) { return c < e.lo; });
  return it == std::begin(table) ? nullptr : it - 1;
}

// The entry whose range holds cp, or nullptr.
template <typename T, std::size_t N>
const T* Find(const T (&table)[N], char32_t cp) {
  const T* entry = Floor(table, cp);
  return entry != nullptr && cp <= entry->hi ? entry : nullptr;
}

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_RANGE_TABLE_H_
