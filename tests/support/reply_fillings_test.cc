// The fillings have the service's shape, stay within their budget and fill
// it, and the stand-in's names reach every kind.
#include "tests/support/reply_fillings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hash_flood.h"

namespace orvanel::testing {
namespace {

// Spelled out again instead of shared with the builders, so that a change of the shape there fails
// these tests.
constexpr std::string_view kStart = R"({"code":0,"data":[)";
constexpr std::string_view kEnd = "]}";
constexpr std::string_view kCellStart = R"({"currencyCHName":")";

// How many times `text` is `unit` joined by `separator`; -1 when it is not.
long Repeats(std::string_view text, std::string_view unit, std::string_view separator) {
  long count = 0;
  // A separator is required before each unit but the first, so "{},{}" counts 2 and "{}," gives
  // -1. Empty text counts 0, which callers must tell apart from a match.
  while (!text.empty()) {
    if (count > 0) {
      if (!text.starts_with(separator)) return -1;
      text.remove_prefix(separator.size());
    }
    if (!text.starts_with(unit)) return -1;
    text.remove_prefix(unit.size());
    ++count;
  }
  return count;
}

// Each record brings its own leading comma, since the list already holds the cell's record.
std::string EmptyRecords(std::size_t count) {
  std::string records;
  for (std::size_t i = 0; i < count; ++i) records += ",{}";
  return records;
}

TEST(ReplyFillingsTest, EachKindIsOneElementRepeatedUpToItsBudget) {
  const std::string record = QuotationRecord("美元", "USD", "710.57");
  const std::string cell_end = "\"}";
  const std::string wide_end = cell_end + EmptyRecords(kRecordsUnderWideCell);
  const struct {
    std::string_view kind;
    std::string_view before;  // after kStart
    std::string_view unit;
    std::string_view separator;
    std::string_view after;  // before kEnd
    // Checked with EXPECT_LT, so what is left over must be smaller than this: 1 demands an exact
    // fill, and 2 allows one spare byte where the unit is a two-byte escape.
    std::size_t slack;       // the most a full body may leave of its budget
  } kCases[] = {
      {"records", "", record, ",", "", record.size() + 3},
      {"empty-records", "", "{}", ",", "", 5},
      {"null-records", "", "null", ",", "", 7},
      {"line-feeds", kCellStart, R"(\n)", "", cell_end, 2},
      {"one-cell", kCellStart, "x", "", cell_end, 1},
      {"wide-cell", kCellStart, "x", "", wide_end, 1},
      {"tabs-wide-cell", kCellStart, R"(\t)", "", wide_end, 2},
      {"del-cell", kCellStart, "\x7f", "", cell_end, 1},
  };
  for (const std::size_t bytes :
       {std::size_t{4} << 20, std::size_t{2} << 20, std::size_t{100'003}}) {
    for (const auto& c : kCases) {
      const std::string label = std::string(c.kind) + " in " + std::to_string(bytes);
      const auto body = NamedFilling(c.kind, bytes);
      ASSERT_TRUE(body.has_value()) << label;
      EXPECT_LE(body->size(), bytes) << label;
      // Were the body too long, this unsigned difference would wrap to a huge number and fail here
      // as well.
      EXPECT_LT(bytes - body->size(), c.slack) << label;
      const std::string head = std::string(kStart) + std::string(c.before);
      const std::string tail = std::string(c.after) + std::string(kEnd);
      ASSERT_TRUE(body->starts_with(head)) << label;
      ASSERT_TRUE(body->ends_with(tail)) << label;
      const std::string_view middle =
          std::string_view(*body).substr(head.size(), body->size() - head.size() - tail.size());
      // Above 0 rules out both -1, a foreign byte in the middle, and 0, a body with no unit at
      // all.
      EXPECT_GT(Repeats(middle, c.unit, c.separator), 0) << label;
    }
  }
}

// The texts that grow when shown: a date and a time of equal halves, and a
// refusal's message, each filling the budget.
TEST(ReplyFillingsTest, GrowingTextsFillTheirBudget) {
  constexpr std::size_t kBytes = std::size_t{4} << 20;
  const std::string date_time = *NamedFilling("ff-date-time", kBytes);
  EXPECT_LE(date_time.size(), kBytes);
  // Halving the room loses one byte at most, so the size is kBytes or kBytes - 1.
  EXPECT_GT(date_time.size(), kBytes - 2);
  const std::string_view middle = R"(","publishTime":")";
  const std::size_t split = date_time.find(middle);
  ASSERT_NE(split, std::string::npos);
  const std::string_view start = R"({"code":0,"data":[{"publishDate":")";
  // The first text's length is measured, then demanded of the second, so unequal halves fail
  // below.
  const std::size_t half = split - start.size();
  EXPECT_EQ(date_time.substr(start.size(), half), std::string(half, '\xff'));
  EXPECT_EQ(date_time.substr(split + middle.size(), half), std::string(half, '\xff'));
  EXPECT_EQ(date_time.substr(split + middle.size() + half), R"("}]})");

  const std::string message = *NamedFilling("ff-message", kBytes);
  EXPECT_EQ(message.size(), kBytes);
  const std::string_view head = R"({"code":1,"message":")";
  ASSERT_TRUE(message.starts_with(head));
  // The first other byte must be the closing quote, which with the brace makes up the last 2
  // bytes.
  EXPECT_EQ(message.find_first_not_of('\xff', head.size()), kBytes - 2);
}

// A memo flood holds the most records the program takes, each with two
// texts that the standard hash puts in one bucket.
TEST(ReplyFillingsTest, MemoFloodTextsCollideInTheStandardHash) {
  const std::string body = MemoFloodFilling(std::size_t{4} << 20);
  EXPECT_LE(body.size(), std::size_t{4} << 20);
  std::vector<std::string_view> texts;
  const std::string_view name = R"({"currencyCHName":")";
  // Collects the currency name of each record but not its code, so one text per record is
  // compared.
  for (std::size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1)) {
    texts.push_back(std::string_view(body).substr(at + name.size(), 48));
  }
  // The record limit ends this body, not the budget: 20,971 records of 137 bytes, with commas and
  // list text, come to 2,894,017 bytes, well below 4 MiB.
  EXPECT_EQ(texts.size(), kMemoFloodRecords);
  // Elsewhere the texts share only a bucket of one table size and their hashes may differ, so
  // equality cannot be demanded.
  if (MakesFullCollisions()) {
    const std::size_t hash = std::hash<std::string_view>{}(texts.front());
    for (const std::string_view text : texts) ASSERT_EQ(std::hash<std::string_view>{}(text), hash);
  }
  EXPECT_EQ(body.find_first_of(" \\"), std::string::npos);
}

TEST(ReplyFillingsTest, BlanksFillTheBudgetExactly) {
  const std::string empty_list = std::string(kStart) + std::string(kEnd);
  for (const std::size_t bytes : {std::size_t{4} << 20, (std::size_t{4} << 20) + 1}) {
    const std::string body = BlanksFilling(bytes);
    EXPECT_EQ(body.size(), bytes);
    EXPECT_TRUE(body.starts_with(empty_list));
    EXPECT_EQ(body.find_first_not_of(' ', empty_list.size()), std::string::npos);
    EXPECT_EQ(NamedFilling("blanks", bytes), body);
  }
}

// A budget below the fixed parts gives the smallest body of the kind rather
// than wrapping around.
TEST(ReplyFillingsTest, TooSmallABudgetGivesTheSmallestBody) {
  const std::string cell =
      std::string(kStart) + std::string(kCellStart) + "\"}" + std::string(kEnd);
  // The fixed text here is 41 bytes, so 3 - 41 would wrap to an enormous room if it were not
  // guarded.
  EXPECT_EQ(OneCellFilling("x", 0, 3), cell);
  EXPECT_EQ(ElementsFilling("{}", 3), std::string(kStart) + "{}" + std::string(kEnd));
  // Records and blanks may be absent altogether, so their smallest body is the empty list, whereas
  // ElementsFilling keeps one element.
  EXPECT_EQ(RecordsFilling(3), std::string(kStart) + std::string(kEnd));
  EXPECT_EQ(BlanksFilling(3), std::string(kStart) + std::string(kEnd));
}

TEST(ReplyFillingsTest, TheListedKindsAreExactlyTheNamedOnes) {
  std::vector<std::string> kinds;
  std::string_view list = FillingKinds();
  for (std::size_t bar; (bar = list.find('|')) != std::string_view::npos;) {
    kinds.emplace_back(list.substr(0, bar));
    list.remove_prefix(bar + 1);
  }
  // No bar follows the last name, so the loop leaves it in `list`.
  kinds.emplace_back(list);
  // Has to be raised with each kind added to the table.
  EXPECT_EQ(kinds.size(), 13u) << FillingKinds();
  // 1,000 bytes is less than the wide cells' fixed text, so only the presence of a body is
  // checked, not its size.
  for (const std::string& kind : kinds) EXPECT_TRUE(NamedFilling(kind, 1000).has_value()) << kind;
  // Near misses, since names must match exactly: a shorter name, a trailing blank, another case, a
  // stray comma.
  for (const char* unknown : {"", "record", "records ", "Records", "blanks,"}) {
    EXPECT_FALSE(NamedFilling(unknown, 1000).has_value()) << unknown;
  }
}

}  // namespace
}  // namespace orvanel::testing
