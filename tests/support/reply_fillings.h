// Reply bodies that fill a byte budget, for the tests of the reply body cap
// and of the memory one reply may take.  The process tests build them in
// process; orvanel_standin serves them by kind (--fill=KIND,BYTES) to
// scripts/test-kernel.sh, so that a board's kernel gets the very replies
// the process tests check.
//
// Every body has the service's shape, {"code":0,"data":[...]} (or, for a
// refusal, {"code":1,"message":"..."}), and holds
// at most `bytes` bytes, filled so far that one more element would not fit
// (BlanksFilling: exactly `bytes`).  A budget too small for the fixed parts
// gives the smallest body of the kind, which may then be longer.
#ifndef ORVANEL_TESTS_SUPPORT_REPLY_FILLINGS_H_
#define ORVANEL_TESTS_SUPPORT_REPLY_FILLINGS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::testing {

// The empty records after the one cell of a "wide cell" filling: fewer than
// the program takes, and enough that a wide cell above them makes a report
// past its bound.
inline constexpr std::size_t kRecordsUnderWideCell = 20'000;

// The records of a memo flood: the most the shipped program takes.
inline constexpr std::size_t kMemoFloodRecords = 20'971;

// One quotation record as the service sends it, with the given currency
// name, currency code and foreign-currency buying price.
std::string QuotationRecord(std::string_view name, std::string_view code, std::string_view buy);

// Honest records (QuotationRecord("美元", "USD", "710.57")), as many as fit.
std::string RecordsFilling(std::size_t bytes);

// `element` (JSON text) as often as fits, at least once.
std::string ElementsFilling(std::string_view element, std::size_t bytes);

// One record whose currency name is `unit` (JSON string text) repeated as
// often as fits, followed by `empty_records` records "{}".
std::string OneCellFilling(std::string_view unit, std::size_t empty_records, std::size_t bytes);

// One record whose publication date and time are each `unit` repeated, the
// two together filling the budget.
std::string DateTimeFilling(std::string_view unit, std::size_t bytes);

// A refusal (code 1) whose message is `unit` repeated as often as fits.
std::string MessageFilling(std::string_view unit, std::size_t bytes);

// Up to kMemoFloodRecords records, as many as fit, whose currency name and
// code are texts of 48 bytes that all collide in the standard library's
// string hash (hash_flood.h): 9,000 distinct texts, more than the width
// memo holds, in turn.
std::string MemoFloodFilling(std::size_t bytes);

// Records as many as fit, each unlike the others: a Chinese name of 2 to 6
// Han characters, a code of three letters, rates of 2 to 4 decimals, dates
// and times, all drawn from a fixed pseudo-random sequence.  Almost no text
// comes twice, so nothing remembered of one record helps with the next.
std::string DistinctRecordsFilling(std::size_t bytes);

// The empty list followed by blanks up to exactly `bytes` (at least the
// empty list).
std::string BlanksFilling(std::size_t bytes);

// The filling of a kind by its name:
//   records         RecordsFilling
//   empty-records   ElementsFilling("{}")
//   null-records    ElementsFilling("null")
//   blanks          BlanksFilling
//   line-feeds      one cell of "\n" escapes
//   one-cell        one cell of "x"
//   wide-cell       one cell of "x" above kRecordsUnderWideCell records
//   tabs-wide-cell  one cell of "\t" escapes above kRecordsUnderWideCell records
//   del-cell        one cell of DEL bytes (each shown as "\x7f")
//   ff-date-time    a date and a time of 0xFF bytes (each shown as U+FFFD)
//   ff-message      a refusal whose message is 0xFF bytes (in the failure
//                   line each is shown as "\xff")
//   memo-flood      MemoFloodFilling
//   distinct-records  DistinctRecordsFilling
// std::nullopt for any other name.
std::optional<std::string> NamedFilling(std::string_view kind, std::size_t bytes);

// The names NamedFilling knows, separated by "|".
std::string_view FillingKinds();

}  // namespace orvanel::testing

#endif  // ORVANEL_TESTS_SUPPORT_REPLY_FILLINGS_H_
