/*
 * Turns a TextTable into the exact text a drawing of it should give, in two passes. Prepare first
 * finds the column count, then splits the body cells into visual lines, and only then computes the
 * widths, since these depend on every line. DrawTable walks that result and builds each output
 * line from Rule or Content. Both passes need the same settings and width context, or the columns
 * would not match the texts placed in them.
 */
#include "tests/texttable/reference_table.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::texttable {
namespace {

// The row becomes as tall as its tallest cell. Prepared cells "a\nb" and "c" in three columns give
// the lines {"a", "c", ""} and {"b", "", ""}. `texts` must not hold more than `column_count`
// cells, because lines[k][c] is not bounds-checked. A row without cells gives no lines, which
// DrawTable uses to skip it.
std::vector<VisualLine> PrepareLines(const std::vector<std::string>& texts,
                                     std::size_t column_count, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths) {
  std::vector<VisualLine> lines;
  for (std::size_t c = 0; c < texts.size(); ++c) {
    const std::vector<std::string> cell = PrepareCell(texts[c], section, settings, widths);
    if (lines.size() < cell.size()) lines.resize(cell.size(), VisualLine(column_count));
    for (std::size_t k = 0; k < cell.size(); ++k) lines[k][c] = cell[k];
  }
  return lines;
}

// The widths already include the padding, so widths 3 and 2 give three and two horizontal
// characters, with the junction between them only when the frame has column dividers.
std::string Rule(const std::vector<int>& widths, const FrameStyle& frame, std::string_view left,
                 std::string_view junction, std::string_view right) {
  std::string line = frame.LeftBorder ? std::string(left) : "";
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) line += junction;
    for (int i = 0; i < widths[c]; ++i) line += frame.Characters.HorizontalLine;
  }
  if (frame.RightBorder) line += right;
  return line + "\n";
}

// `texts` is indexed by column without a check, so it needs at least as many entries as `widths`.
std::string Content(const VisualLine& texts, const std::vector<int>& widths,
                    const SectionSettings& section, const FrameStyle& frame,
                    WidthContext& measure) {
  std::string line = frame.LeftBorder ? std::string(frame.Characters.VerticalLine) : "";
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) line += frame.Characters.VerticalLine;
    line += FitCellLine(texts[c], widths[c], section.TextAlignment, section.PaddingLeft,
                        section.PaddingRight, measure);
  }
  if (frame.RightBorder) line += frame.Characters.VerticalLine;
  return line + "\n";
}

}  // namespace

std::vector<std::string> PrepareCell(std::string_view text, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths) {
  const std::string cell = PrepareCellText(text, section, settings, widths);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = cell.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(cell.substr(start, end - start));
  }
  // The rest after the last line feed is kept even when empty, so the result is never empty and a
  // row of empty cells still has one line.
  lines.push_back(cell.substr(start));
  return lines;
}

std::vector<int> ComputeColumnWidths(std::size_t column_count,
                                     const std::vector<VisualLine>& header_lines,
                                     const std::vector<std::vector<VisualLine>>& body_rows,
                                     const TableSettings& settings, WidthContext& widths) {
  std::vector<int> result(column_count, 1);
  const auto widen = [&](const VisualLine& line, const SectionSettings& section) {
    // Padding counts even around an empty text: one space on each side and "USD" need 1 + 3 + 1 =
    // 5 columns.
    const int padding =
        widths.DisplayWidth(section.PaddingLeft) + widths.DisplayWidth(section.PaddingRight);
    for (std::size_t c = 0; c < std::min(column_count, line.size()); ++c) {
      result[c] = std::max(result[c], padding + widths.DisplayWidth(line[c]));
    }
  };
  for (const VisualLine& line : header_lines) widen(line, settings.HeaderSection);
  for (const std::vector<VisualLine>& row : body_rows) {
    for (const VisualLine& line : row) widen(line, settings.BodySection);
  }
  return result;
}

PreparedTable Prepare(const TextTable& table, WidthContext& widths) {
  PreparedTable prepared;
  // The first header line stands for the header's column count; a longer body row raises it.
  std::size_t n = table.HeaderLines().empty() ? 0 : table.HeaderLines().front().size();
  for (std::size_t r = 0; r < table.RowCount(); ++r) n = std::max(n, table.Row(r).size());
  prepared.ColumnCount = n;
  prepared.HeaderLines = table.HeaderLines();
  // Header lines are used as stored, without PrepareCell, and only brought to the common column
  // count.
  for (VisualLine& line : prepared.HeaderLines) line.resize(n);
  for (std::size_t r = 0; r < table.RowCount(); ++r) {
    prepared.BodyRows.push_back(
        PrepareLines(table.Row(r), n, table.Settings().BodySection, table.Settings(), widths));
  }
  prepared.ColumnWidths =
      ComputeColumnWidths(n, prepared.HeaderLines, prepared.BodyRows, table.Settings(), widths);
  return prepared;
}

void DrawTable(Output& out, const PreparedTable& prepared, const TableSettings& settings,
               const FrameStyle& frame, WidthContext& widths) {
  // Rows without cells do not count: with no header lines either, nothing is written, not even the
  // rules.
  const bool has_body_line = std::ranges::any_of(
      prepared.BodyRows, [](const std::vector<VisualLine>& row) { return !row.empty(); });
  if (prepared.HeaderLines.empty() && !has_body_line) return;
  const std::vector<int>& w = prepared.ColumnWidths;
  const FrameCharacters& ch = frame.Characters;
  std::vector<std::string> lines;
  if (frame.TopRule) lines.push_back(Rule(w, frame, ch.UpperLeft, ch.UpperTee, ch.UpperRight));
  for (const VisualLine& line : prepared.HeaderLines) {
    lines.push_back(Content(line, w, settings.HeaderSection, frame, widths));
  }
  // This asks for stored rows, not drawn ones, so a header above a single row without cells still
  // gets its rule.
  if (!prepared.BodyRows.empty() && frame.HeaderRule) {
    lines.push_back(Rule(w, frame, ch.LeftTee, ch.Cross, ch.RightTee));
  }
  // Set by the first row that has lines, so dividers stand only between drawn rows and a skipped
  // row leaves no double rule.
  bool row_drawn = false;
  for (const std::vector<VisualLine>& row : prepared.BodyRows) {
    if (row.empty()) continue;
    if (row_drawn && frame.RowDividers) {
      lines.push_back(Rule(w, frame, ch.LeftTee, ch.Cross, ch.RightTee));
    }
    row_drawn = true;
    for (std::size_t k = 0; k < row.size(); ++k) {
      const bool blank = std::ranges::all_of(
          row[k], [&](const std::string& text) { return TrimCell(text, settings).empty(); });
      // Later lines that are blank in every column are dropped, but the first is kept so that a
      // blank row still shows. A lone cell prepared as "a\n\nb" draws two lines.
      if (k > 0 && blank) continue;
      lines.push_back(Content(row[k], w, settings.BodySection, frame, widths));
    }
  }
  if (frame.BottomRule) lines.push_back(Rule(w, frame, ch.LowerLeft, ch.LowerTee, ch.LowerRight));
  for (const std::string& line : lines) static_cast<void>(out.Write(line));
}

std::string ReferenceDrawing(const TextTable& table, WidthContext& widths) {
  StringOutput out;
  DrawTable(out, Prepare(table, widths), table.Settings(), table.Frame(), widths);
  return out.text();
}

}  // namespace orvanel::texttable
