// TextTable: a framed text table whose columns line up in a terminal.
//
// The caller sets the column titles, optionally a frame and cell settings,
// appends rows of texts and draws the table once.  Titles are prepared
// (trimmed, tabs expanded, heading-formatted, split into lines) at the moment
// SetHeader is called, under the settings of that moment; rows are stored
// untouched and prepared only when the table is drawn, under the settings in
// force then.  Column widths are what the widest text plus its padding needs,
// measured with the WidthContext the table is given.  Texts are never
// wrapped; a row may have fewer or more cells than the header (missing cells
// are empty, extra cells widen the table).  A cell's fillers may be wider
// than one column (a padding of two columns used as a filler): the cell is
// then cut to its width, which can hide the end of its text.
//
// Drawing has one road, DrawWithin: the rows are prepared and measured once,
// the size of the drawing is counted by placing every line into a counter,
// and only a drawing within the limit is then placed again into the output.
// Prepared rows are kept between the passes while they fit a fixed budget;
// the rest are prepared again, row by row, so that a table of millions of
// visual lines holds one row's lines at a time.  Each line is assembled in
// memory and handed to the output in a single write, ending with "\n" alone.
// A failed write is ignored: the next line is still written.  Nothing here
// writes anywhere else or reports errors.
//
// Not thread-safe: a table is filled and drawn on one thread.
#ifndef ORVANEL_TEXTTABLE_TEXT_TABLE_H_
#define ORVANEL_TEXTTABLE_TEXT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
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

// One visual line: one text per column, none containing "\n".
using VisualLine = std::vector<std::string>;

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

  // Stores one row unprepared: a copy of each cell's text.  The overloads
  // take a braced list, the caller's strings, or views.
  void AppendRow(std::initializer_list<std::string_view> cells);
  void AppendRow(const std::vector<std::string>& cells);
  void AppendRow(std::span<const std::string_view> cells);

  void UseFrame(const FrameRequest& request);

  // Writes the table to the bound output when its drawing comes to at most
  // `limit` bytes; otherwise writes nothing and returns false.  The line
  // sequence: the top rule; every header line; the rule below the header
  // when there is at least one body row (with or without cells); every body
  // line, with a rule between rows that have lines when RowDividers is on;
  // the bottom rule.  A body line after the first of its row is left out
  // when TrimCell empties all of its texts.  A table without any line draws
  // nothing.  Also false, before any cell is prepared beyond it, when the
  // stored rows' cell lines, trimmed and with tabs expanded, come to more
  // than `limit` bytes together, so that a cell of tabs is never expanded
  // past the limit.
  bool DrawWithin(std::size_t limit) const;

  // DrawWithin without a limit.
  void Draw() const;

  // The header lines as SetHeader prepared them, and copies of the stored
  // rows as appended: what a reference drawing in tests starts from.  The
  // rows are copies so that no view of the table's own store, which moves
  // as it grows, is ever handed back to AppendRow.
  const std::vector<VisualLine>& HeaderLines() const { return header_lines_; }
  std::size_t RowCount() const { return row_ends_.size(); }
  std::vector<std::string> Row(std::size_t index) const;

  const TableSettings& Settings() const { return settings_; }
  const FrameStyle& Frame() const { return frame_; }

 private:
  Output& out_;
  WidthContext& widths_;
  TableSettings settings_;
  FrameStyle frame_;
  std::vector<VisualLine> header_lines_;
  // The stored rows: every cell's text back to back, where each cell ends,
  // and where each row's cells end.
  std::string cell_texts_;
  std::vector<std::size_t> cell_ends_;
  std::vector<std::size_t> row_ends_;
};

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_TEXT_TABLE_H_
