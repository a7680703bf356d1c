// The reference drawing of a TextTable, for tests: the table prepared whole,
// every cell split into lines of strings of their own, the column widths
// computed over all of them, and each line made by placing each cell with
// FitCellLine.  It holds the whole table in memory and measures every text
// wherever it is needed; what it shows is the plain reading of the table's
// rules, against which the table's own drawing is checked.
#ifndef ORVANEL_TESTS_TEXTTABLE_REFERENCE_TABLE_H_
#define ORVANEL_TESTS_TEXTTABLE_REFERENCE_TABLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "texttable/display_width.h"
#include "texttable/output.h"
#include "texttable/text_table.h"

namespace orvanel::texttable {

// One cell text to its lines: PrepareCellText split at every "\n" (k line
// feeds give k + 1 lines; "\r" stays inside its line).
std::vector<std::string> PrepareCell(std::string_view text, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths);

// A table ready to draw.  Every visual line holds exactly ColumnCount texts.
struct PreparedTable {
  std::size_t ColumnCount = 0;
  std::vector<int> ColumnWidths;
  std::vector<VisualLine> HeaderLines;
  // In append order; a row appended without cells has no lines.
  std::vector<std::vector<VisualLine>> BodyRows;
};

// Column widths in terminal columns, padding included, one per column, the
// same for header and body: the largest padding + text + padding over every
// line of the column; at least 1.
std::vector<int> ComputeColumnWidths(std::size_t column_count,
                                     const std::vector<VisualLine>& header_lines,
                                     const std::vector<std::vector<VisualLine>>& body_rows,
                                     const TableSettings& settings, WidthContext& widths);

// The header lines, every stored row prepared under the table's settings,
// and the column widths.
PreparedTable Prepare(const TextTable& table, WidthContext& widths);

// Writes `prepared` in the table's line sequence (TextTable::DrawWithin).
void DrawTable(Output& out, const PreparedTable& prepared, const TableSettings& settings,
               const FrameStyle& frame, WidthContext& widths);

// DrawTable of Prepare(table), to a string.
std::string ReferenceDrawing(const TextTable& table, WidthContext& widths);

}  // namespace orvanel::texttable

#endif  // ORVANEL_TESTS_TEXTTABLE_REFERENCE_TABLE_H_
