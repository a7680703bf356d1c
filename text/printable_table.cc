// IsPrintable over the ranges that tools/gen_unicode_tables.py generates
// into printable_table.inc.
#include "text/printable_table.h"

#include "text/range_table.h"

namespace orvanel::text {
namespace {

// kPrintable.
#include "text/printable_table.inc"

}  // namespace

bool IsPrintable(char32_t cp) { return cp == 0x20 || Find(kPrintable, cp) != nullptr; }

}  // namespace orvanel::text
