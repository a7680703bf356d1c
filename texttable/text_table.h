// TextTable: a framed text table whose columns line up in a terminal.
//
// The caller sets the column titles, optionally a frame and cell settings,
// appends rows of texts and draws the table once.  Titles are prepared
// (trimmed, tabs expanded, heading-formatted, split into lines) at the moment
// SetHeader is called, under the settings of that moment; rows are stored
// untouched and prepared only by Draw, under the settings in force then.
// Column widths are exactly what the widest text plus its padding needs,
// measured with the WidthContext the table is given: nothing is ever wrapped, cut or hidden, and a
// row may have fewer or more cells than the header (missing cells are empty,
// extra cells widen the table).
//
// Drawing writes one line at a time, each assembled in memory and handed to
// the output in a single write, each ending with "\n" alone; rows are
// prepared as they are drawn.  DrawWithin draws only a table that comes to
// at most a given number of bytes, and writes nothing otherwise.  A failed write
// is ignored: the next line is still written.  Nothing here writes anywhere
// else or reports errors.
//
// Not thread-safe: a table is filled and drawn on one thread.
#ifndef ORVANEL_TEXTTABLE_TEXT_TABLE_H_
#define ORVANEL_TEXTTABLE_TEXT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texttable/display_width.h"
#include "texttable/output.h"

namespace orvanel::texttable {

// A switch in a settings record.  SwitchUnset is the zero value: a record's
// member that nobody set.  Wherever a switch is tested only SwitchOn is on.
enum SwitchState : std::uint8_t { SwitchUnset, SwitchOn, SwitchOff };

inline bool IsOn(SwitchState state) { return state == SwitchOn; }

// Cell settings of one section (header or body), applied to every column.
struct SectionSettings {
  // "left", "center" or "right"; anything else is placed as "left".
  std::string TextAlignment;
  std::string PaddingLeft;                  // before every line of a cell; counts in the width
  std::string PaddingRight;                 // after every line of a cell; counts in the width
  SwitchState HeadingFormat = SwitchUnset;  // apply FormatHeading to the texts
};

struct TableSettings {
  SectionSettings HeaderSection;
  SectionSettings BodySection;
  SwitchState TrimWhiteSpace = SwitchUnset;  // see TrimCell
  SwitchState TrimTabs = SwitchUnset;        // see TrimCell
};

// What a new table starts with and what ApplySettings merges into: header
// centred and heading-formatted, body left-aligned, one space of padding on
// each side, white space and tabs trimmed.
TableSettings DefaultTableSettings();

// Removes characters from both ends of a cell text by the trimming switches:
// both on, all White_Space; only TrimWhiteSpace, White_Space other than tab
// (a tab stops the removal at its end); only TrimTabs, tabs; neither, nothing.
std::string TrimCell(std::string_view text, const TableSettings& settings);

// One cell text prepared: trimmed, each tab replaced by widths.TabStopWidth()
// spaces, and heading-formatted when section.HeadingFormat is on.
std::string PrepareCellText(std::string_view text, const SectionSettings& section,
                            const TableSettings& settings, const WidthContext& widths);

// One cell text to its lines: PrepareCellText split at every "\n" (k line
// feeds give k + 1 lines; "\r" stays inside its line).
std::vector<std::string> PrepareCell(std::string_view text, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths);

// One visual line: one text per column, none containing "\n".
using VisualLine = std::vector<std::string>;

// Column widths in terminal columns, padding included, one per column, the
// same for header and body: the largest padding + text + padding over every
// line of the column; at least 1.
std::vector<int> ComputeColumnWidths(std::size_t column_count,
                                     const std::vector<VisualLine>& header_lines,
                                     const std::vector<std::vector<VisualLine>>& body_rows,
                                     const TableSettings& settings, WidthContext& widths);

// A table ready to draw.  Every visual line holds exactly ColumnCount texts.
struct PreparedTable {
  std::size_t ColumnCount = 0;
  std::vector<int> ColumnWidths;
  std::vector<VisualLine> HeaderLines;
  // In append order; a row appended without cells has no lines.
  std::vector<std::vector<VisualLine>> BodyRows;
};

// The characters a frame is drawn with, each one terminal column wide.  They
// are views: give string literals or other text that outlives the table.
struct FrameCharacters {
  std::string_view HorizontalLine;
  std::string_view VerticalLine;
  std::string_view UpperLeft, UpperTee, UpperRight;  // top rule
  std::string_view LeftTee, Cross, RightTee;         // rule below the header
  std::string_view LowerLeft, LowerTee, LowerRight;  // bottom rule
};

struct FrameStyle {
  bool LeftBorder = true;
  bool RightBorder = true;
  bool ColumnDividers = true;
  bool TopRule = true;
  bool HeaderRule = true;
  bool BottomRule = true;
  bool RowDividers = false;  // a rule between body rows
  FrameCharacters Characters;
};

inline constexpr FrameStyle AsciiFrame{
    .Characters = {"-", "|", "+", "+", "+", "+", "+", "+", "+", "+", "+"}};

// The frame of a new table: AsciiFrame's switches with box-drawing characters.
inline constexpr FrameStyle BoxDrawingFrame{
    .Characters = {"─", "│", "┌", "┬", "┐", "├", "┼", "┤", "└", "┴", "┘"}};

// A change of frame: each switch set to SwitchOn or SwitchOff, and the
// characters when present, replace those of BoxDrawingFrame.
struct FrameRequest {
  SwitchState LeftBorder = SwitchUnset;
  SwitchState RightBorder = SwitchUnset;
  SwitchState ColumnDividers = SwitchUnset;
  SwitchState TopRule = SwitchUnset;
  SwitchState HeaderRule = SwitchUnset;
  SwitchState BottomRule = SwitchUnset;
  SwitchState RowDividers = SwitchUnset;
  std::optional<FrameCharacters> Characters;
};

// Places text in a cell exactly `width` columns wide.  "left": padLeft, text,
// fillers; "right": fillers, text, padRight; "center": fillers, padLeft, text,
// padRight, fillers, the odd column going to the right; any other word is
// "left".  A filler is the padding string of its side, or " " when that is
// empty.  The result is then filled with spaces or cut to `width` columns.
// REQUIRES: width > 0.
std::string FitCellLine(std::string_view text, int width, std::string_view alignment,
                        std::string_view pad_left, std::string_view pad_right,
                        WidthContext& widths);

// Writes `prepared` to `out`: top rule, every header line, the header rule
// when there is at least one body row (with or without a header), every body
// line, and the bottom rule.  A body line after the first of its row is left out when
// TrimCell empties all of its texts.  A table without any line draws nothing.
void DrawTable(Output& out, const PreparedTable& prepared, const TableSettings& settings,
               const FrameStyle& frame, WidthContext& widths);

class TextTable {
 public:
  // The table writes to `out` and measures with `widths`, which must both
  // outlive it.  It starts with DefaultTableSettings, BoxDrawingFrame, no
  // header and no rows.
  TextTable(Output& out, WidthContext& widths);

  // Prepares the titles at once under the current settings (turning an unset
  // HeaderSection.HeadingFormat on first) and replaces any earlier header.
  void SetHeader(const std::vector<std::string>& texts);

  // Settings become DefaultTableSettings merged with `record`: a non-empty
  // TextAlignment and a padding pair with at least one non-empty side win;
  // the switches are always the record's, SwitchUnset included.  An already
  // set header is not prepared again.
  void ApplySettings(const TableSettings& record);

  // Stores one row unprepared.
  void AppendRow(std::vector<std::string> cells);

  void UseFrame(const FrameRequest& request);

  // The header lines, every stored row prepared under the current settings,
  // and the column widths.
  PreparedTable Prepare() const;

  // Writes to the bound output what DrawTable would write of Prepare(), but
  // row by row: each stored row is prepared when its lines are drawn, and
  // its lines are never split into strings of their own, so drawing holds
  // one row's prepared texts at a time.
  void Draw() const;

  // Draw, when the drawing comes to at most `limit` bytes; otherwise writes
  // nothing and returns false.  Also false, before any cell is prepared
  // beyond the limit, when the lines of the stored rows' cells, trimmed and
  // with tabs expanded, come to more than `limit` bytes together: that
  // bounds the memory the table takes to find out.  (Whenever every line
  // that is not empty is drawn whole, as with one-column padding and no
  // trimming, that second condition implies the first.)  The drawing is measured before anything
  // is written, so a table within the limit costs three passes over its
  // rows.
  bool DrawWithin(std::size_t limit) const;

  const TableSettings& Settings() const { return settings_; }
  const FrameStyle& Frame() const { return frame_; }

 private:
  Output& out_;
  WidthContext& widths_;
  TableSettings settings_;
  FrameStyle frame_;
  std::vector<VisualLine> header_lines_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_TEXT_TABLE_H_
