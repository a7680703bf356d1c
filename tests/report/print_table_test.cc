#include "report/print_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/records.h"
#include "texttable/display_width.h"
#include "texttable/output.h"

namespace orvanel {
namespace {

constexpr char kHeaderLine[] =
    "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 |      发布时间       |\n";
constexpr char kNotes[] =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

GetLatestData Record(std::string ch_name, std::string en_name) {
  GetLatestData record;
  record.CurrencyType = "CURRENCY-TYPE";
  record.CurrencyCHName = std::move(ch_name);
  record.CurrencyENName = std::move(en_name);
  record.Reference = "REFERENCE";
  record.ForeignBuy = "710.57";
  record.ForeignSell = "713.56";
  record.CashBuy = "707.68";
  record.CashSell = "713.56";
  record.PublishDate = "2025-11-20";
  record.PublishTime = "10:30:00";
  return record;
}

// Measured with the modes a terminal without East Asian ambiguous width has,
// whatever the terminal and locale the tests run in.
std::string Report(const std::vector<GetLatestData>& list) {
  texttable::WidthContext widths(texttable::WidthModes{}, 8);
  texttable::StringOutput out;
  EXPECT_TRUE(PrintTable(list, widths, out, MaxReportBytes(4 << 20)).has_value());
  return out.text();
}

// The lines of the output, each with its "\n".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

TEST(PrintTableTest, OneRecord) {
  const std::string rule =
      "+------+------+------------+------------+------------+------------+---------------------+\n";
  EXPECT_EQ(Report({Record("美元", "USD")}),
            rule + kHeaderLine + rule +
                "| 美元 | USD  | 710.57     | 707.68     | 713.56     | 713.56     | 2025-11-20 "
                "10:30:00 |\n" +
                rule + kNotes);
}

TEST(PrintTableTest, EmptyListDrawsHeaderOnlyThenNotes) {
  const std::string rule =
      "+------+------+------------+------------+------------+------------+----------+\n";
  EXPECT_EQ(Report({}),
            rule +
                "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | 发布时间 |\n" +
                rule + kNotes);
}

TEST(PrintTableTest, ColumnsComeFromTheirFields) {
  GetLatestData record = Record("欧元", "EUR");
  // Distinct values show which field lands in which column; prices keep the
  // service's digits.
  record.ForeignBuy = "1.100";
  record.CashBuy = "2.2";
  record.ForeignSell = "3.30000";
  record.CashSell = std::string("4");  // not = "4": a false -Wrestrict in g++ 12 at -O3
  const std::vector<std::string> lines = Lines(Report({record}));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3],
            "| 欧元 | EUR  | 1.100      | 2.2        | 3.30000    | 4          | 2025-11-20 "
            "10:30:00 |\n");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("CURRENCY-TYPE"), std::string::npos) << line;
    EXPECT_EQ(line.find("REFERENCE"), std::string::npos) << line;
  }
}

TEST(PrintTableTest, PublishTimeIsDateBlankTime) {
  static const struct {
    const char* date;
    const char* time;
    const char* want_cell;  // between the last two "|"
  } kCases[] = {
      {"2025-11-20", "", " 2025-11-20  "},  // 11 columns: the blank stays
      {"", "10:30:00", "  10:30:00 "},      // 9 columns: leading blank kept
      {"", "", "          "},               // one blank in a 10-wide column
  };
  for (const auto& c : kCases) {
    GetLatestData record = Record("日元", "JPY");
    record.PublishDate = c.date;
    record.PublishTime = c.time;
    const std::string row = Lines(Report({record}))[3];
    const std::size_t last = row.rfind('|');
    const std::size_t before = row.rfind('|', last - 1);
    EXPECT_EQ(row.substr(before + 1, last - before - 1), c.want_cell)
        << "\"" << c.date << "\" \"" << c.time << "\"";
  }
}

TEST(PrintTableTest, OrderAndDuplicatesKeptNotesLast) {
  const std::vector<std::string> lines =
      Lines(Report({Record("英镑", "GBP"), Record("美元", "USD"), Record("英镑", "GBP")}));
  ASSERT_EQ(lines.size(), 7u + 3u);
  EXPECT_TRUE(lines[3].starts_with("| 英镑 | GBP  |")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("| 美元 | USD  |")) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("| 英镑 | GBP  |")) << lines[5];
  EXPECT_EQ(lines[6], lines[0]);  // bottom rule, no rule between rows
  EXPECT_EQ(lines[7] + lines[8] + lines[9], kNotes);
}

// A server's controls are shown escaped, in every column, and the frame
// stays aligned: the escape forms are what is measured.
TEST(PrintTableTest, TerminalControlsInCellsAreShownEscaped) {
  GetLatestData record = Record("\x1b]0;x\a美元",
                                "U\xE2\x80\xAE"
                                "SD");
  record.ForeignBuy = "\r710";
  record.PublishTime =
      "\xC2\x9B"
      "2J";
  const std::vector<std::string> lines = Lines(Report({record}));
  ASSERT_EQ(lines.size(), 5u + 3u);
  EXPECT_TRUE(lines[3].starts_with(R"(| \x1b]0;x\a美元 | U\u202eSD | \r710 )")) << lines[3];
  EXPECT_NE(lines[3].find(R"( 2025-11-20 \u009b2J |)"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[3].size() - std::string("美元").size() + 4, lines[0].size()) << lines[3];
}

// The report's bound, twice the shipped body cap: a list whose report would
// pass it writes nothing.
TEST(PrintTableTest, ReportPastTheBoundIsRefusedBeforeAnythingIsWritten) {
  texttable::WidthContext widths(texttable::WidthModes{}, 8);
  const auto print = [&widths](const std::vector<GetLatestData>& list) {
    texttable::StringOutput out;
    const auto printed = PrintTable(list, widths, out, MaxReportBytes(4 << 20));
    return std::make_pair(printed, out.text());
  };
  // Five rows under a cell of a million columns: nine lines of a million
  // bytes (the rows, the three rules and the header, each padded to the
  // cell) pass 8 MiB.
  std::vector<GetLatestData> wide(5, Record("美元", "USD"));
  wide[0].CurrencyENName = std::string(1'000'000, 'W');
  const auto [refused, nothing] = print(wide);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "quotation report exceeded 8388608 bytes");
  EXPECT_EQ(nothing, "");
  // One row fewer fits.
  wide.resize(4);
  const auto [printed, report] = print(wide);
  EXPECT_TRUE(printed.has_value());
  EXPECT_LE(report.size(), std::size_t{8} << 20);
  EXPECT_TRUE(report.ends_with(kNotes));
}

// Texts that grow when shown (a DEL byte is 4 bytes in its escape form, the
// date and the time are joined) count at their shown size: the bound holds
// exactly, one byte under it refuses, and the report is as escaped.
TEST(PrintTableTest, TextsThatGrowWhenShownCountAsShown) {
  texttable::WidthContext widths(texttable::WidthModes{}, 8);
  GetLatestData record = Record(std::string(1000, '\x7f'), "USD");
  record.PublishDate = std::string(500, '\x7f');
  record.PublishTime = "\x7f" + std::string(499, '\t');
  texttable::StringOutput whole;
  ASSERT_TRUE(PrintTable({record}, widths, whole, MaxReportBytes(4 << 20)).has_value());
  const std::string& report = whole.text();
  std::string dels;
  for (int i = 0; i < 500; ++i) dels += "\\x7f";
  EXPECT_NE(report.find("| " + dels + dels + " | USD "), std::string::npos);
  EXPECT_NE(report.find(" " + dels + " \\x7f" + std::string(499 * 8, ' ') + " |"),
            std::string::npos);

  texttable::StringOutput exact;
  EXPECT_TRUE(PrintTable({record}, widths, exact, report.size()).has_value());
  EXPECT_EQ(exact.text(), report);
  for (const std::size_t under : {report.size() - 1, std::size_t{6000}, std::size_t{100}}) {
    texttable::StringOutput out;
    const auto refused = PrintTable({record}, widths, out, under);
    ASSERT_FALSE(refused.has_value()) << under;
    EXPECT_EQ(refused.error(), "quotation report exceeded " + std::to_string(under) + " bytes");
    EXPECT_EQ(out.text(), "") << under;
  }
}

}  // namespace
}  // namespace orvanel
