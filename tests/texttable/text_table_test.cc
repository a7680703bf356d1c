#include "texttable/text_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/texttable/reference_table.h"
#include "texttable/display_width.h"
#include "texttable/output.h"

namespace orvanel::texttable {
namespace {

// A table set up the way the quotation report sets one up: header under the
// defaults, ASCII characters, then a record asking only for left-aligned
// body text.
TextTable& ReportLike(TextTable& table, const std::vector<std::string>& header) {
  table.SetHeader(header);
  table.UseFrame({.Characters = AsciiFrame.Characters});
  TableSettings record;
  record.BodySection.TextAlignment = "left";
  table.ApplySettings(record);
  return table;
}

std::string Drawn(const TextTable& table, const StringOutput& out) {
  table.Draw();
  return out.text();
}

// Every table here measures with pinned modes and an unusual tab stop width,
// so that neither the terminal, the locale nor an .editorconfig around the
// tests changes a result, and a tab expanded by any other width shows.
constexpr int kTabWidth = 3;

WidthContext& Widths() {
  static WidthContext widths(WidthModes{}, kTabWidth);
  return widths;
}

std::string Tabs() { return std::string(kTabWidth, ' '); }

TEST(TextTableTest, DrawsWorkedExamples) {
  {
    StringOutput out;
    TextTable table(out, Widths());
    ReportLike(table, {"code", "buyRate"});
    table.AppendRow({"USD", "712.34"});
    table.AppendRow({" GBP ", "4.57\n(100)"});
    EXPECT_EQ(Drawn(table, out),
              "+-------+----------+\n"
              "| CODE  | BUY RATE |\n"
              "+-------+----------+\n"
              "| USD   | 712.34   |\n"
              "|  GBP  | 4.57     |\n"  // body not trimmed: the spaces count
              "|       | (100)    |\n"
              "+-------+----------+\n");
  }
  {
    StringOutput out;
    TextTable table(out, Widths());
    ReportLike(table, {"CODE", "RATE"});
    table.AppendRow({"USD", "712.34"});
    table.AppendRow({"EUR", "780.105"});
    EXPECT_EQ(Drawn(table, out),
              "+------+---------+\n"
              "| CODE |  RATE   |\n"  // odd slack: the extra column on the right
              "+------+---------+\n"
              "| USD  | 712.34  |\n"
              "| EUR  | 780.105 |\n"
              "+------+---------+\n");
  }
  {
    StringOutput out;
    TextTable table(out, Widths());
    ReportLike(table, {"CODE", "RATE"});
    EXPECT_EQ(Drawn(table, out),  // no rows: no header rule
              "+------+------+\n"
              "| CODE | RATE |\n"
              "+------+------+\n");
  }
}

TEST(TextTableTest, RowsOfOtherLengthsThanTheHeader) {
  StringOutput out;
  TextTable table(out, Widths());
  ReportLike(table, {"A", "B"});
  table.AppendRow({"x"});                // missing cell: empty
  table.AppendRow({"1", "2", "three"});  // extra cell: a third column for all
  table.AppendRow({});                   // no cells: no lines
  EXPECT_EQ(Drawn(table, out),
            "+---+---+-------+\n"
            "| A | B |       |\n"
            "+---+---+-------+\n"
            "| x |   |       |\n"
            "| 1 | 2 | three |\n"
            "+---+---+-------+\n");
}

TEST(TextTableTest, OnlyAnEmptyRowStillSeparatesTheHeader) {
  StringOutput out;
  TextTable table(out, Widths());
  ReportLike(table, {"A"});
  table.AppendRow({});
  EXPECT_EQ(Drawn(table, out), "+---+\n| A |\n+---+\n+---+\n");
}

TEST(TextTableTest, HeaderRuleFollowsTheBodyWithOrWithoutAHeader) {
  StringOutput out;
  TextTable table(out, Widths());
  table.UseFrame({.Characters = AsciiFrame.Characters});
  table.AppendRow({"1", "2"});
  EXPECT_EQ(Drawn(table, out),
            "+---+---+\n"
            "+---+---+\n"  // no header lines, but a body: the rule stays
            "| 1 | 2 |\n"
            "+---+---+\n");
}

// The content lines between the header rule and the bottom rule.
std::string BodyLines(const std::string& drawn) {
  std::size_t begin = 0;
  for (int i = 0; i < 3; ++i) begin = drawn.find('\n', begin) + 1;
  const std::size_t end = drawn.rfind('\n', drawn.size() - 2) + 1;
  return drawn.substr(begin, end - begin);
}

TEST(TextTableTest, BlankContinuationLinesAreLeftOut) {
  static const struct {
    std::vector<std::string> row;
    const char* want_body;
    const char* fault;
  } kCases[] = {
      {{"a\n\nb", "x"}, "| a | x |\n| b |   |\n", "all-empty middle line drawn"},
      {{"a\n  \nb", "x"}, "| a  | x |\n|    |   |\n| b  |   |\n", "spaces taken for empty"},
      {{"a\n", "x\n"}, "| a | x |\n", "trailing line feed drawn as a line"},
      {{"", ""}, "|  |  |\n", "first line of a row left out"},
      {{"a\rb", "x"}, "| a\rb | x |\n", "carriage return taken as a line break"},
  };
  for (const auto& c : kCases) {
    StringOutput out;
    TextTable table(out, Widths());
    ReportLike(table, {"", ""});
    table.AppendRow(c.row);
    EXPECT_EQ(BodyLines(Drawn(table, out)), c.want_body) << c.fault;
  }

  // Under trimming settings a line of spaces counts as empty.
  StringOutput out;
  TextTable table(out, Widths());
  table.SetHeader({""});
  table.UseFrame({.Characters = AsciiFrame.Characters});
  table.AppendRow({"a\n  \nb"});
  EXPECT_EQ(BodyLines(Drawn(table, out)), "| a  |\n| b  |\n");
}

TEST(TextTableTest, TabsBecomeSpacesAndTrimmingFollowsTheSettingsOfItsMoment) {
  StringOutput out;
  TextTable table(out, Widths());
  // The trailing tab of the title is trimmed (header prepared under the
  // defaults); the body's tabs are expanded, at its ends too.
  ReportLike(table, {"a\t"});
  table.AppendRow({"\tb"});
  const PreparedTable prepared = Prepare(table, Widths());
  ASSERT_EQ(prepared.HeaderLines.size(), 1u);
  EXPECT_EQ(prepared.HeaderLines[0][0], "A");
  ASSERT_EQ(prepared.BodyRows.size(), 1u);
  EXPECT_EQ(prepared.BodyRows[0][0][0], Tabs() + "b");
  EXPECT_EQ(prepared.ColumnWidths, std::vector<int>{kTabWidth + 3});
}

// The rows' texts are kept in one store that moves as it grows: a row
// made again of what the table gives back of its rows stays whole.
TEST(TextTableTest, RowsMadeOfTheTablesOwnRowsStayWhole) {
  StringOutput out;
  TextTable table(out, Widths());
  table.AppendRow({std::string(100, 'a'), "b"});
  for (int i = 0; i < 6; ++i) table.AppendRow(table.Row(table.RowCount() - 1));
  ASSERT_EQ(table.RowCount(), 7u);
  for (std::size_t r = 0; r < table.RowCount(); ++r) {
    EXPECT_EQ(table.Row(r), (std::vector<std::string>{std::string(100, 'a'), "b"})) << r;
  }
}

TEST(TextTableTest, SettingsMergeIntoTheDefaults) {
  StringOutput out;
  TextTable table(out, Widths());
  TableSettings record;
  record.BodySection.TextAlignment = "left";
  table.ApplySettings(record);
  const TableSettings& s = table.Settings();
  EXPECT_EQ(s.HeaderSection.TextAlignment, "center");
  EXPECT_EQ(s.HeaderSection.PaddingLeft, " ");
  EXPECT_EQ(s.HeaderSection.PaddingRight, " ");
  EXPECT_EQ(s.BodySection.TextAlignment, "left");
  EXPECT_EQ(s.BodySection.PaddingLeft, " ");
  // Unset switches replace the defaults' SwitchOn.
  EXPECT_EQ(s.HeaderSection.HeadingFormat, SwitchUnset);
  EXPECT_EQ(s.BodySection.HeadingFormat, SwitchUnset);
  EXPECT_EQ(s.TrimWhiteSpace, SwitchUnset);
  EXPECT_EQ(s.TrimTabs, SwitchUnset);

  // A padding on one side takes the pair; a second record merges into the
  // defaults again, not into the first record's result.
  TableSettings other;
  other.HeaderSection.PaddingLeft = "<";
  other.TrimTabs = SwitchOn;
  table.ApplySettings(other);
  EXPECT_EQ(table.Settings().HeaderSection.PaddingLeft, "<");
  EXPECT_EQ(table.Settings().HeaderSection.PaddingRight, "");
  EXPECT_EQ(table.Settings().BodySection.TextAlignment, "left");
  EXPECT_EQ(table.Settings().TrimTabs, SwitchOn);
}

TEST(TextTableTest, HeaderIsPreparedOnceWhenSet) {
  StringOutput out;
  TextTable table(out, Widths());
  table.SetHeader({"  code ", "buy_rate"});
  table.ApplySettings({});  // would neither trim nor format
  EXPECT_EQ(table.HeaderLines(), std::vector<VisualLine>({{"CODE", "BUY RATE"}}));

  // Set after the settings: an unset HeadingFormat is turned on, but the
  // trimming switches are off now.
  table.SetHeader({" rate"});
  EXPECT_EQ(table.Settings().HeaderSection.HeadingFormat, SwitchOn);
  EXPECT_EQ(table.HeaderLines(), std::vector<VisualLine>({{"RATE"}}));
  TableSettings plain;
  plain.HeaderSection.HeadingFormat = SwitchOff;
  table.ApplySettings(plain);
  table.SetHeader({" rate\nx"});
  EXPECT_EQ(table.HeaderLines(), std::vector<VisualLine>({{" rate"}, {"x"}}));
}

TEST(TrimCellTest, SwitchCombinations) {
  // Tab, space, U+3000, "a b", U+00A0, tab, space.
  const std::string text = "\t \343\200\200a b\302\240\t ";
  static const struct {
    SwitchState white_space;
    SwitchState tabs;
    const char* want;
  } kCases[] = {
      {SwitchOn, SwitchOn, "a b"},
      {SwitchOn, SwitchOff, "\t \343\200\200a b\302\240\t"},  // a tab stops it
      {SwitchOff, SwitchOn, " \343\200\200a b\302\240\t "},   // tabs only, at the ends
      {SwitchUnset, SwitchUnset, "\t \343\200\200a b\302\240\t "},
      {SwitchOn, SwitchUnset, "\t \343\200\200a b\302\240\t"},  // unset is off
  };
  for (const auto& c : kCases) {
    TableSettings settings;
    settings.TrimWhiteSpace = c.white_space;
    settings.TrimTabs = c.tabs;
    EXPECT_EQ(TrimCell(text, settings), c.want)
        << "white space " << int{c.white_space} << ", tabs " << int{c.tabs};
  }
  TableSettings all = DefaultTableSettings();
  EXPECT_EQ(TrimCell(" \xFF ", all), "\xFF");  // invalid bytes are kept
  EXPECT_EQ(TrimCell(" \t\n ", all), "");
}

TEST(PrepareCellTest, SplitsAtLineFeedsOnly) {
  static const struct {
    const char* text;
    std::vector<std::string> want;
  } kCases[] = {
      {"", {""}},                  // empty text: one empty line
      {"a", {"a"}},                // no line feed: one line
      {"a\n\nb", {"a", "", "b"}},  // empty lines inside kept
      {"a\n", {"a", ""}},          // a final line feed gives an empty last line
      {"\n", {"", ""}},            // a lone line feed: two empty lines
      {"a\r\nb", {"a\r", "b"}},    // "\r" is not a line break
  };
  TableSettings settings;  // nothing trimmed
  for (const auto& c : kCases) {
    EXPECT_EQ(PrepareCell(c.text, settings.BodySection, settings, Widths()), c.want) << c.text;
  }
  EXPECT_EQ(PrepareCell("a\tb\t", settings.BodySection, settings, Widths()),
            std::vector<std::string>{"a" + Tabs() + "b" + Tabs()});
}

TEST(ComputeColumnWidthsTest, PaddingAndEmptyColumns) {
  TableSettings settings = DefaultTableSettings();
  // Han counts two columns; an all-empty column is the paddings' 2 wide; a
  // column with no lines at all is 1.
  EXPECT_EQ(ComputeColumnWidths(3, {{"币种", ""}}, {{{"USD", ""}}}, settings, Widths()),
            (std::vector<int>{6, 2, 1}));
  settings.HeaderSection.PaddingLeft = settings.HeaderSection.PaddingRight = "";
  settings.BodySection.PaddingLeft = settings.BodySection.PaddingRight = "";
  EXPECT_EQ(ComputeColumnWidths(1, {{""}}, {}, settings, Widths()), std::vector<int>{1});
}

TEST(FitCellLineTest, Placement) {
  static const struct {
    const char* text;
    int width;
    const char* alignment;
    const char* pad_left;
    const char* pad_right;
    const char* want;
  } kCases[] = {
      {"RATE", 9, "center", " ", " ", "  RATE   "},  // odd slack goes right
      {"RATE", 8, "center", " ", " ", "  RATE  "},
      {"ab", 6, "left", " ", " ", " ab   "},
      {"ab", 6, "right", " ", " ", "   ab "},
      {"ab", 6, "", " ", " ", " ab   "},        // unknown word: left
      {"ab", 6, "Center", " ", " ", " ab   "},  // words are exact
      {"", 12, "left", " ", " ", "            "},
      {"美元", 6, "left", " ", " ", " 美元 "},  // fills by columns, not characters
      {"发布时间", 21, "center", " ", " ", "      发布时间       "},
      {"ab", 6, "left", "", "", "ab    "},      // empty padding: space fillers
      {"ab", 6, "center", "<", ">", "<<ab>>"},  // fillers are the paddings
      {"ab", 7, "center", "<", ">", "<<ab>>>"},
      {"ab", 5, "left", "<<", ">>", "<<ab>"},  // two-column fillers: cut to width
      {"ab", 6, "right", "<<", "", "<<<<<<"},  // cut at the right end
      {"a美元", 4, "left", "", "", "a美 "},    // cut never splits a wide character
  };
  for (const auto& c : kCases) {
    const std::string want = c.want;
    EXPECT_EQ(FitCellLine(c.text, c.width, c.alignment, c.pad_left, c.pad_right, Widths()), want)
        << c.text << " in " << c.width << " " << c.alignment;
    EXPECT_EQ(Widths().DisplayWidth(want), c.width) << c.text;
  }
}

TEST(FrameTest, NewTableDrawsBoxCharactersAndSwitchesApply) {
  {
    StringOutput out;
    TextTable table(out, Widths());
    table.SetHeader({"a", "b"});
    table.AppendRow({"1", "2"});
    EXPECT_EQ(Drawn(table, out),
              "┌───┬───┐\n"
              "│ A │ B │\n"
              "├───┼───┤\n"
              "│ 1 │ 2 │\n"
              "└───┴───┘\n");
  }
  {
    StringOutput out;
    TextTable table(out, Widths());
    table.SetHeader({"a", "b"});
    table.UseFrame({.LeftBorder = SwitchOff,
                    .ColumnDividers = SwitchOff,
                    .TopRule = SwitchOff,
                    .RowDividers = SwitchOn,
                    .Characters = AsciiFrame.Characters});
    table.AppendRow({"1", "2"});
    table.AppendRow({"3", "4"});
    EXPECT_EQ(Drawn(table, out),
              " A  B |\n"
              "------+\n"
              " 1  2 |\n"
              "------+\n"
              " 3  4 |\n"
              "------+\n");
    // A later request starts again from a new table's frame.
    table.UseFrame({});
    EXPECT_TRUE(table.Frame().LeftBorder);
    EXPECT_EQ(table.Frame().Characters.Cross, "┼");
  }
}

TEST(DrawTableTest, NothingWithoutLines) {
  StringOutput out;
  TextTable table(out, Widths());
  table.AppendRow({});
  EXPECT_EQ(Drawn(table, out), "");
}

// Fails every second write, as a full disk or a closed pipe would.
class FlakyOutput : public Output {
 public:
  std::string written;
  int writes = 0;

  bool Write(std::string_view text) override {
    if (writes++ % 2 == 1) return false;
    written.append(text);
    return true;
  }
};

TEST(DrawTableTest, OneWritePerLineAndFailedWritesAreSkipped) {
  FlakyOutput out;
  TextTable table(out, Widths());
  ReportLike(table, {"A"});
  table.AppendRow({"1"});
  table.AppendRow({"2"});
  table.Draw();
  EXPECT_EQ(out.writes, 6);
  EXPECT_EQ(out.written, "+---+\n+---+\n| 2 |\n");  // lines 1, 3, 5
}

// Draw prepares row by row; what it writes is what DrawTable writes of the
// whole PreparedTable, whatever the settings, frame and rows.
TEST(DrawTableTest, DrawingRowByRowWritesThePreparedTable) {
  TableSettings trimming = DefaultTableSettings();
  trimming.BodySection = {"right", "<", ">>", SwitchOn};
  static const struct {
    const char* label;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
  } kCases[] = {
      {"no rows", {"a", "b"}, {}},
      {"no header", {}, {{"x", "y\nz"}, {}, {"1"}}},
      {"only rows without cells", {}, {{}, {}}},
      {"header and rows without cells", {"h"}, {{}, {}}},
      {"ragged rows, blank continuations", {"h"}, {{"a\n\nb", "c"}, {"1", "2", "3\n"}, {}}},
      {"tabs and wide text", {"币种\tx"}, {{"\t美元\t", " \n \n"}, {"\xff\xfe"}}},
      // Too many lines to keep between the passes (several MB of measured
      // lines): prepared again at each, between rows that are kept.
      {"a row too large to keep",
       {"h"},
       {{"\tx"}, {std::string(300'000, '\n') + "\ty\n", "z"}, {"\tw", "v"}}},
  };
  for (const auto& c : kCases) {
    for (const bool plain : {true, false}) {
      StringOutput out;
      TextTable table(out, Widths());
      table.SetHeader(c.header);
      if (plain) {
        ReportLike(table, c.header);
      } else {
        table.UseFrame({.RowDividers = SwitchOn, .Characters = AsciiFrame.Characters});
        table.ApplySettings(trimming);
      }
      for (const auto& row : c.rows) table.AppendRow(row);
      EXPECT_EQ(Drawn(table, out), ReferenceDrawing(table, Widths()))
          << c.label << (plain ? "" : ", trimming");
    }
  }
}

// DrawWithin draws a table of at most the limit as Draw does, and nothing
// of a larger one, however it is large: many lines, one wide cell widening
// every line, or tabs that only expansion makes large.
TEST(DrawTableTest, DrawWithinDrawsNothingPastTheLimit) {
  const auto report_like = [](TextTable& table, std::vector<std::vector<std::string>> rows) {
    ReportLike(table, {"A", "B"});
    for (auto& row : rows) table.AppendRow(std::move(row));
  };
  static const struct {
    const char* label;
    std::vector<std::vector<std::string>> rows;
  } kCases[] = {
      {"no rows", {}},
      {"rows of one line", {{"1", "2"}, {"3", "4"}}},
      {"a wide cell above many rows", {{std::string(300, 'w'), ""}, {""}, {""}, {""}}},
      {"a million blank continuation lines", {{std::string(1'000'000, '\n'), "x"}}},
      {"tabs", {{std::string(400, '\t'), "t"}}},
  };
  for (const auto& c : kCases) {
    StringOutput whole;
    TextTable unbounded(whole, Widths());
    report_like(unbounded, c.rows);
    unbounded.Draw();
    const std::size_t size = whole.text().size();
    for (const std::size_t limit : {size, size - 1, size / 2}) {
      StringOutput out;
      TextTable table(out, Widths());
      report_like(table, c.rows);
      const bool fits = limit >= size;
      EXPECT_EQ(table.DrawWithin(limit), fits) << c.label << ", limit " << limit;
      EXPECT_EQ(out.text(), fits ? whole.text() : "") << c.label << ", limit " << limit;
    }
  }
}

// The cells' texts are counted before they are prepared: tabs that would
// expand past the limit are refused without being expanded.
TEST(DrawTableTest, DrawWithinCountsExpandedTabsBeforeExpandingThem) {
  StringOutput out;
  WidthContext wide_tabs(WidthModes{}, 32);
  TextTable table(out, wide_tabs);
  ReportLike(table, {"A"});
  table.AppendRow({std::string(1 << 20, '\t')});  // 32 MiB once expanded
  EXPECT_FALSE(table.DrawWithin(std::size_t{8} << 20));
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace orvanel::texttable
