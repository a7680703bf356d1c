#include "tests/support/reply_fillings.h"

#include <functional>
#include <string>

namespace orvanel::testing {
namespace {

constexpr std::string_view kListStart = R"({"code":0,"data":[)";
constexpr std::string_view kListEnd = "]}";

struct Kind {
  std::string_view name;
  std::function<std::string(std::size_t)> make;
};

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
};

}  // namespace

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
  while (body.size() + record.size() + 3 <= bytes) {
    body.append(body.ends_with('[') ? "" : ",").append(record);
  }
  return body.append(kListEnd);
}

std::string ElementsFilling(std::string_view element, std::size_t bytes) {
  std::string body(kListStart);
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
  const std::size_t fixed = body.size() + tail.size();
  const std::size_t units = bytes > fixed ? (bytes - fixed) / unit.size() : 0;
  body.reserve(fixed + units * unit.size());
  for (std::size_t i = 0; i < units; ++i) body.append(unit);
  return body.append(tail);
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
  static const std::string names = [] {
    std::string joined;
    for (const Kind& k : kKinds) joined.append(joined.empty() ? "" : "|").append(k.name);
    return joined;
  }();
  return names;
}

}  // namespace orvanel::testing
