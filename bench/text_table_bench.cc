// Drawing report-shaped tables of 1,000 to 100,000 rows into a stream that
// discards everything, to show that preparing and drawing grow linearly with
// the number of rows.  Prices differ from row to row, so most cells miss the
// width memo, as a long and varied table would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "client/records.h"
#include "report/print_table.h"
#include "texttable/output.h"
#include "texttable/text_table.h"

namespace orvanel {
namespace {

class NullOutput : public texttable::Output {
 public:
  bool Write(std::string_view) override { return true; }
};

constexpr const char* kNames[][2] = {
    {"美元", "USD"}, {"欧元", "EUR"},     {"日元", "JPY"},     {"英镑", "GBP"},
    {"港币", "HKD"}, {"瑞士法郎", "CHF"}, {"加拿大元", "CAD"}, {"澳大利亚元", "AUD"},
};

std::string Price(int row, int column) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", 100 + (row * 7 + column * 13) % 900,
                (row + column) % 100);
  return text;
}

std::vector<GetLatestData> Records(int rows) {
  std::vector<GetLatestData> list;
  list.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const auto& name = kNames[static_cast<std::size_t>(i) % std::size(kNames)];
    list.push_back({.CurrencyType = "X",
                    .CurrencyCHName = name[0],
                    .CurrencyENName = name[1],
                    .Reference = "",
                    .ForeignBuy = Price(i, 0),
                    .ForeignSell = Price(i, 1),
                    .CashBuy = Price(i, 2),
                    .CashSell = Price(i, 3),
                    .PublishDate = "2025-11-20",
                    .PublishTime = "10:30:00"});
  }
  return list;
}

// Prepare and draw only: the rows are appended before timing starts.
void BM_DrawTable(benchmark::State& state) {
  NullOutput out;
  texttable::TextTable table(out, texttable::ProcessWidthContext());
  table.SetHeader(
      {"币种", "缩写", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价", "发布时间"});
  table.UseFrame({.Characters = texttable::AsciiFrame.Characters});
  texttable::TableSettings record;
  record.BodySection.TextAlignment = "left";
  table.ApplySettings(record);
  for (const GetLatestData& r : Records(static_cast<int>(state.range(0)))) {
    table.AppendRow({r.CurrencyCHName, r.CurrencyENName, r.ForeignBuy, r.CashBuy, r.ForeignSell,
                     r.CashSell, r.PublishDate + " " + r.PublishTime});
  }
  for (auto _ : state) table.Draw();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DrawTable)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The whole report, from records to the notes, under a bound that it
// never reaches.
void BM_PrintTable(benchmark::State& state) {
  NullOutput out;
  const std::vector<GetLatestData> list = Records(static_cast<int>(state.range(0)));
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  for (auto _ : state) {
    if (!PrintTable(list, texttable::ProcessWidthContext(), out, kUnbounded)) {
      state.SkipWithError("refused");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PrintTable)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace orvanel
