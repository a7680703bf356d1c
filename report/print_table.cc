#include "report/print_table.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "texttable/text_table.h"

namespace orvanel {

// Currency, code, spot buying, cash buying, spot selling, cash selling,
// publication time: the bank's own order, which puts the cash buying rate
// before the spot selling rate although the record holds them the other way.
const std::vector<std::string>& ColumnTitles() {
  static const auto* const kTitles = new std::vector<std::string>{
      "币种", "缩写", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价", "发布时间"};
  return *kTitles;
}

namespace {

using texttable::TableSettings;
using texttable::TextTable;

constexpr std::string_view kNotes =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

std::vector<std::string> RowOf(const GetLatestData& record) {
  return {record.CurrencyCHName,
          record.CurrencyENName,
          record.ForeignBuy,
          record.CashBuy,
          record.ForeignSell,
          record.CashSell,
          record.PublishDate + " " + record.PublishTime};
}

// Only the body's alignment is asked for; everything else left empty merges
// to the defaults' texts and turns every switch off, so quotation texts are
// shown exactly as received.
TableSettings ReportSettings() {
  TableSettings settings;
  settings.BodySection.TextAlignment = "left";
  return settings;
}

}  // namespace

void PrintTable(const std::vector<GetLatestData>& list, std::ostream& out) {
  TextTable table(out);
  // The titles are prepared now, under the defaults, before the report's
  // settings take over.
  table.SetHeader(ColumnTitles());
  table.UseFrame({.Characters = texttable::AsciiFrame.Characters});
  table.ApplySettings(ReportSettings());
  for (const GetLatestData& record : list) table.AppendRow(RowOf(record));
  table.Draw();

  for (std::string_view rest = kNotes; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n') + 1);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out) out.clear();
    rest.remove_prefix(line.size());
  }
  out.flush();
  if (!out) out.clear();
}

void PrintTable(const std::vector<GetLatestData>& list) { PrintTable(list, std::cout); }

}  // namespace orvanel
