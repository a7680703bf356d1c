/*
 * Builds JSON reply bodies up to a byte budget. The builders put down fixed text, then add whole
 * units or records only while the closing text still fits, so no element is cut in the middle.
 * NamedFilling looks a kind up in one table and calls its builder with the budget, and
 * FillingKinds joins the names of that same table, so the two cannot disagree. The bodies with
 * varied texts take them from fixed sequences that start afresh in each call, so a repeated call
 * gives the same body.
 */
#include "tests/support/reply_fillings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/hash_flood.h"

namespace orvanel::testing {
namespace {

constexpr std::string_view kListStart = R"({"code":0,"data":[)";
constexpr std::string_view kListEnd = "]}";

struct Kind {
  std::string_view name;
  std::function<std::string(std::size_t)> make;
};

// A new entry here is at once served by NamedFilling and listed by FillingKinds, in table order.
// The raw strings hold two characters, a backslash and a letter, which JSON reads as an escape;
// "\x7f" and "\xff" are single raw bytes.
const Kind kKinds[] = {
    {"records", RecordsFilling},
    {"empty-records", [](std::size_t bytes) { return ElementsFilling("{}", bytes); }},
    {"null-records", [](std::size_t bytes) { return ElementsFilling("null", bytes); }},
    {"blanks", BlanksFilling},
    {"line-feeds", [](std::size_t bytes) { return OneCellFilling(R"(\n)", 0, bytes); }},
    {"one-cell", [](std::size_t bytes) { return OneCellFilling("x", 0, bytes); }},
    {"wide-cell",
     [](std::size_t bytes) { return OneCellFilling("x", kRecordsUnderWideCell, bytes); }},
    {"tabs-wide-cell",
     [](std::size_t bytes) { return OneCellFilling(R"(\t)", kRecordsUnderWideCell, bytes); }},
    {"del-cell", [](std::size_t bytes) { return OneCellFilling("\x7f", 0, bytes); }},
    {"ff-date-time", [](std::size_t bytes) { return DateTimeFilling("\xff", bytes); }},
    {"ff-message", [](std::size_t bytes) { return MessageFilling("\xff", bytes); }},
    {"memo-flood", MemoFloodFilling},
    {"distinct-records", DistinctRecordsFilling},
};

// `unit` as often as `room` bytes hold.
std::string Repeated(std::string_view unit, std::size_t room) {
  std::string units;
  units.reserve(room);
  // Only whole units are added, so up to unit.size() - 1 bytes of `room` stay free: 5 bytes of
  // room take two 2-byte escapes. `unit` must not be empty, or `i` would never advance.
  for (std::size_t i = 0; i + unit.size() <= room; i += unit.size()) units.append(unit);
  return units;
}

}  // namespace

// The arguments go in unescaped, so they must already be valid JSON string text.
std::string QuotationRecord(std::string_view name, std::string_view code, std::string_view buy) {
  std::string record = R"({"currencyType":"1","currencyCHName":")";
  record.append(name).append(R"(","currencyENName":")").append(code);
  record.append(R"(","reference":"hidden-ref","foreignBuy":")").append(buy);
  record.append(R"(","foreignSell":"713.56","cashBuy":"707.68","cashSell":"713.56",)"
                R"("publishDate":"2025-11-20","publishTime":"10:30:00"})");
  return record;
}

std::string RecordsFilling(std::size_t bytes) {
  std::string body(kListStart);
  const std::string record = QuotationRecord("美元", "USD", "710.57");
  // The 3 bytes are a comma and the two of kListEnd. The first record has no comma but is charged
  // for one all the same.
  while (body.size() + record.size() + 3 <= bytes) {
    // A body that still ends in '[' has no record yet; after one it ends in '}'.
    body.append(body.ends_with('[') ? "" : ",").append(record);
  }
  return body.append(kListEnd);
}

std::string ElementsFilling(std::string_view element, std::size_t bytes) {
  std::string body(kListStart);
  // Added before the budget is looked at, which is what makes the list hold at least one element.
  body.append(element);
  while (body.size() + element.size() + 3 <= bytes) body.append(",").append(element);
  return body.append(kListEnd);
}

std::string OneCellFilling(std::string_view unit, std::size_t empty_records, std::size_t bytes) {
  std::string body(kListStart);
  body.append(R"({"currencyCHName":")");
  std::string tail = "\"}";
  for (std::size_t i = 0; i < empty_records; ++i) tail += ",{}";
  tail.append(kListEnd);
  // The tail is built first because its size must come off the budget: 20,000 empty records alone
  // take 60,000 bytes. The comparison below keeps the unsigned subtraction from wrapping when the
  // budget is smaller than the fixed text.
  const std::size_t fixed = body.size() + tail.size();
  return body.append(Repeated(unit, bytes > fixed ? bytes - fixed : 0)).append(tail);
}

std::string DateTimeFilling(std::string_view unit, std::size_t bytes) {
  constexpr std::string_view kStart = R"({"code":0,"data":[{"publishDate":")";
  constexpr std::string_view kMiddle = R"(","publishTime":")";
  constexpr std::string_view kEnd = R"("}]})";
  const std::size_t fixed = kStart.size() + kMiddle.size() + kEnd.size();
  // Both texts are this same string, so an odd remainder leaves one byte of the budget unused.
  const std::string half = Repeated(unit, bytes > fixed ? (bytes - fixed) / 2 : 0);
  std::string body(kStart);
  body.append(half).append(kMiddle).append(half).append(kEnd);
  return body;
}

std::string MessageFilling(std::string_view unit, std::size_t bytes) {
  constexpr std::string_view kStart = R"({"code":1,"message":")";
  constexpr std::string_view kEnd = R"("})";
  const std::size_t fixed = kStart.size() + kEnd.size();
  return std::string(kStart).append(Repeated(unit, bytes > fixed ? bytes - fixed : 0)).append(kEnd);
}

std::string MemoFloodFilling(std::size_t bytes) {
  // More distinct texts than the memo's 8,192 entries, taken in turn: each
  // comes back only after more than 8,192 others, so the memo, which drops
  // its least recently used entry, never holds the text asked for.  Fewer
  // than one per cell keeps the search short where texts must be found by
  // trying.
  constexpr std::size_t kTexts = 9'000;
  const std::vector<std::string> texts = CollidingTexts(kTexts, 48, BucketsFor(8193));
  std::string body(kListStart);
  for (std::size_t i = 0; i < kMemoFloodRecords; ++i) {
    // Record 0 takes texts 0 and 1, record 4,499 takes 8,998 and 8,999, and record 4,500 starts
    // again at 0. As kTexts is even, a record's two texts always differ.
    const std::string record = R"({"currencyCHName":")" + texts[(2 * i) % kTexts] +
                               R"(","currencyENName":")" + texts[(2 * i + 1) % kTexts] + R"("})";
    if (body.size() + record.size() + 3 > bytes) break;
    body.append(body.ends_with('[') ? "" : ",").append(record);
  }
  return body.append(kListEnd);
}

namespace {

// A fixed sequence of pseudo-random numbers (splitmix64), so that every run
// serves the same body.
class Draws {
 public:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

 private:
  std::uint64_t state_ = 0;
};

// 2 to 6 Han characters of the CJK Unified Ideographs block, in UTF-8.
std::string HanName(Draws& draws) {
  std::string name;
  for (unsigned n = 2 + draws.Below(5); n > 0; --n) {
    // Both ends of the range lie between U+0800 and U+FFFF, so each character takes exactly three
    // bytes. U+7F8E, for example, becomes E7 BE 8E.
    const unsigned cp = 0x4E00 + draws.Below(0x9FA5 - 0x4E00 + 1);
    name += static_cast<char>(0xE0 | (cp >> 12));
    name += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    name += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return name;
}

std::string Rate(Draws& draws) {
  static constexpr unsigned kScale[] = {100, 1000, 10000};
  const unsigned scale = kScale[draws.Below(3)];
  const unsigned value = 1 + draws.Below(99'999'999);
  // Adding `scale` keeps the leading zeros of the decimals. With scale 100 and value 71005 the
  // remainder 5 becomes "105", of which "05" is kept, giving "710.05".
  std::string fraction = std::to_string(scale + value % scale);  // "1" and the decimals
  return std::to_string(value / scale) + "." + fraction.substr(1);
}

// Takes 0 to 99; a larger number would give a first character that is no digit.
std::string TwoDigits(unsigned n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

std::string DistinctRecordsFilling(std::size_t bytes) {
  // Started anew in each call, so a smaller budget gives the same records as a larger one, only
  // fewer.
  Draws draws;
  std::string body(kListStart);
  for (;;) {
    std::string code;
    for (int i = 0; i < 3; ++i) code += static_cast<char>('A' + draws.Below(26));
    std::string record =
        R"({"currencyType":")" + std::to_string(1 + draws.Below(40)) + R"(","currencyCHName":")" +
        HanName(draws) + R"(","currencyENName":")" + code + R"(","reference":"","foreignBuy":")" +
        Rate(draws) + R"(","foreignSell":")" + Rate(draws) + R"(","cashBuy":")" + Rate(draws) +
        R"(","cashSell":")" + Rate(draws) + R"(","publishDate":"20)" +
        TwoDigits(10 + draws.Below(20)) + "-" + TwoDigits(1 + draws.Below(12)) + "-" +
        TwoDigits(1 + draws.Below(28)) + R"(","publishTime":")" + TwoDigits(draws.Below(24)) + ":" +
        TwoDigits(draws.Below(60)) + ":" + TwoDigits(draws.Below(60)) + R"("})";
    // The first record that does not fit ends the body, even if a later, shorter one would have
    // fitted.
    if (body.size() + record.size() + 3 > bytes) break;
    body.append(body.ends_with('[') ? "" : ",").append(record);
  }
  return body.append(kListEnd);
}

std::string BlanksFilling(std::size_t bytes) {
  std::string body(kListStart);
  body.append(kListEnd);
  if (body.size() < bytes) body.append(bytes - body.size(), ' ');
  return body;
}

std::optional<std::string> NamedFilling(std::string_view kind, std::size_t bytes) {
  for (const Kind& k : kKinds) {
    if (k.name == kind) return k.make(bytes);
  }
  return std::nullopt;
}

std::string_view FillingKinds() {
  // The returned view points into this string, which therefore has to outlive the call.
  static const std::string names = [] {
    std::string joined;
    for (const Kind& k : kKinds) joined.append(joined.empty() ? "" : "|").append(k.name);
    return joined;
  }();
  return names;
}

}  // namespace orvanel::testing
