#include "texttable/text_table.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/unicode_tables.h"
#include "text/utf8.h"
#include "texttable/format_heading.h"

namespace orvanel::texttable {
namespace {

bool IsTrimmed(char32_t cp, bool white_space, bool tabs) {
  return cp == U'\t' ? tabs : white_space && text::IsWhiteSpace(cp);
}

// The part of `text` that TrimCell keeps.
std::string_view TrimmedText(std::string_view text, const TableSettings& settings) {
  const bool white_space = IsOn(settings.TrimWhiteSpace);
  const bool tabs = IsOn(settings.TrimTabs);
  if (!white_space && !tabs) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const text::DecodedRune rune = text::DecodeRune(text, begin);
    if (!rune.valid || !IsTrimmed(rune.code_point, white_space, tabs)) break;
    begin += rune.length;
  }
  // Trailing characters are found walking forwards, since UTF-8 cannot be
  // decoded reliably from the end of text that may be invalid.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const text::DecodedRune rune = text::DecodeRune(text, pos);
    pos += rune.length;
    if (!rune.valid || !IsTrimmed(rune.code_point, white_space, tabs)) end = pos;
  }
  return text.substr(begin, end - begin);
}

// True when TrimCell would leave nothing of `text`; answers the common cases
// without building the trimmed text.
bool TrimsToEmpty(std::string_view text, const TableSettings& settings) {
  if (text.empty()) return true;
  if (!IsOn(settings.TrimWhiteSpace) && !IsOn(settings.TrimTabs)) return false;
  return TrimCell(text, settings).empty();
}

// Puts the lines of one cell into column `column` of `lines`, adding visual
// lines of `column_count` empty texts as the cell needs them.
void PlaceCellLines(std::vector<VisualLine>& lines, std::size_t column, std::size_t column_count,
                    std::vector<std::string> cell_lines) {
  if (lines.size() < cell_lines.size()) lines.resize(cell_lines.size(), VisualLine(column_count));
  for (std::size_t k = 0; k < cell_lines.size(); ++k) lines[k][column] = std::move(cell_lines[k]);
}

std::vector<VisualLine> PrepareLines(const std::vector<std::string>& texts,
                                     std::size_t column_count, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths) {
  std::vector<VisualLine> lines;
  for (std::size_t c = 0; c < texts.size(); ++c) {
    PlaceCellLines(lines, c, column_count, PrepareCell(texts[c], section, settings, widths));
  }
  return lines;
}

SectionSettings MergeSection(const SectionSettings& base, const SectionSettings& record) {
  SectionSettings merged = base;
  if (!record.TextAlignment.empty()) merged.TextAlignment = record.TextAlignment;
  // The paddings go together, so that a record asking for padding on one
  // side only does not inherit the default on the other.
  if (!record.PaddingLeft.empty() || !record.PaddingRight.empty()) {
    merged.PaddingLeft = record.PaddingLeft;
    merged.PaddingRight = record.PaddingRight;
  }
  merged.HeadingFormat = record.HeadingFormat;
  return merged;
}

void ApplySwitch(SwitchState state, bool& value) {
  if (state == SwitchOn) value = true;
  if (state == SwitchOff) value = false;
}

enum class Alignment { kLeft, kCenter, kRight };

// One section's placement settings, measured once per table rather than once
// per cell.
struct CellLayout {
  Alignment alignment;
  std::string_view pad_left;
  std::string_view pad_right;
  std::string_view left_filler;
  std::string_view right_filler;
  int pad_left_width;
  int pad_right_width;
  int left_filler_width;
  int right_filler_width;
};

CellLayout MakeCellLayout(std::string_view alignment, std::string_view pad_left,
                          std::string_view pad_right, WidthContext& widths) {
  CellLayout layout;
  layout.alignment = alignment == "center"  ? Alignment::kCenter
                     : alignment == "right" ? Alignment::kRight
                                            : Alignment::kLeft;
  layout.pad_left = pad_left;
  layout.pad_right = pad_right;
  layout.left_filler = pad_left.empty() ? std::string_view(" ") : pad_left;
  layout.right_filler = pad_right.empty() ? std::string_view(" ") : pad_right;
  layout.pad_left_width = widths.DisplayWidth(pad_left);
  layout.pad_right_width = widths.DisplayWidth(pad_right);
  layout.left_filler_width = widths.DisplayWidth(layout.left_filler);
  layout.right_filler_width = widths.DisplayWidth(layout.right_filler);
  return layout;
}

// How one text is placed in its cell: fillers, a padding, the text, a
// padding, fillers, then spaces up to the cell's width, or a cut to it.
struct CellPlan {
  std::string_view before_filler;
  int before_count = 0;  // <= 0: none
  std::string_view lead;
  std::string_view text;
  std::string_view trail;
  std::string_view after_filler;
  int after_count = 0;  // <= 0: none
  int spaces = 0;       // columns left over, filled with spaces
  bool cut = false;     // the parts are wider than the cell
};

CellPlan PlanCell(const CellLayout& layout, std::string_view text, int width,
                  WidthContext& widths) {
  const int text_width = widths.DisplayWidth(text);
  const int slack = width - text_width;
  CellPlan plan;
  plan.text = text;
  switch (layout.alignment) {
    case Alignment::kLeft:
      plan.lead = layout.pad_left;
      plan.after_filler = layout.right_filler;
      plan.after_count = slack - layout.pad_left_width;
      break;
    case Alignment::kRight:
      plan.before_filler = layout.left_filler;
      plan.before_count = slack - layout.pad_right_width;
      plan.trail = layout.pad_right;
      break;
    case Alignment::kCenter: {
      const int extra = slack - layout.pad_left_width - layout.pad_right_width;
      plan.before_filler = layout.left_filler;
      plan.before_count = extra / 2;  // the odd column goes to the right
      plan.lead = layout.pad_left;
      plan.trail = layout.pad_right;
      plan.after_filler = layout.right_filler;
      plan.after_count = extra - extra / 2;
      break;
    }
  }
  const int lead_width = plan.lead.empty() ? 0 : layout.pad_left_width;
  const int trail_width = plan.trail.empty() ? 0 : layout.pad_right_width;
  const int drawn = text_width + lead_width + trail_width +
                    std::max(plan.before_count, 0) * layout.left_filler_width +
                    std::max(plan.after_count, 0) * layout.right_filler_width;
  plan.spaces = std::max(width - drawn, 0);
  plan.cut = drawn > width;
  return plan;
}

// Appends `count` copies of `filler`.
void AppendFillers(std::string& out, std::string_view filler, int count) {
  if (count <= 0) return;
  if (filler == " ") {
    out.append(static_cast<std::size_t>(count), ' ');
  } else {
    for (int i = 0; i < count; ++i) out += filler;
  }
}

// Cuts out[start..] to at most `width` columns at a code point boundary and
// fills what a split wide character leaves with spaces.
void CutToWidth(std::string& out, std::size_t start, int width, const WidthContext& widths) {
  int used = 0;
  std::size_t pos = start;
  while (pos < out.size()) {
    const text::DecodedRune rune = text::DecodeRune(out, pos);
    const int w = rune.valid ? widths.CodePointWidth(rune.code_point) : 1;
    if (used + w > width) break;
    used += w;
    pos += rune.length;
  }
  out.resize(pos);
  out.append(static_cast<std::size_t>(width - used), ' ');
}

void AppendCell(std::string& out, const CellLayout& layout, std::string_view text, int width,
                WidthContext& widths) {
  const std::size_t start = out.size();
  const CellPlan plan = PlanCell(layout, text, width, widths);
  AppendFillers(out, plan.before_filler, plan.before_count);
  out += plan.lead;
  out += plan.text;
  out += plan.trail;
  AppendFillers(out, plan.after_filler, plan.after_count);
  out.append(static_cast<std::size_t>(plan.spaces), ' ');
  if (plan.cut) CutToWidth(out, start, width, widths);
}

// The bytes AppendCell appends, counted without building the cell unless
// it has to be cut.
std::size_t CellBytes(const CellLayout& layout, std::string_view text, int width,
                      WidthContext& widths) {
  const CellPlan plan = PlanCell(layout, text, width, widths);
  if (plan.cut) {
    std::string cell;
    AppendCell(cell, layout, text, width, widths);
    return cell.size();
  }
  const auto fillers = [](std::string_view filler, int count) {
    return count <= 0 ? 0 : filler.size() * static_cast<std::size_t>(count);
  };
  return fillers(plan.before_filler, plan.before_count) + plan.lead.size() + plan.text.size() +
         plan.trail.size() + fillers(plan.after_filler, plan.after_count) +
         static_cast<std::size_t>(plan.spaces);
}

// The frame's pieces of a rule: its ends and junctions.
struct RuleEnds {
  std::string_view left;
  std::string_view junction;
  std::string_view right;
};

std::string RuleLine(const std::vector<int>& column_widths, const FrameStyle& frame,
                     const RuleEnds& ends) {
  std::string line;
  std::size_t room =
      ends.left.size() + ends.right.size() + column_widths.size() * ends.junction.size() + 1;
  for (const int width : column_widths) {
    room += static_cast<std::size_t>(width) * frame.Characters.HorizontalLine.size();
  }
  line.reserve(room);
  if (frame.LeftBorder) line += ends.left;
  for (std::size_t c = 0; c < column_widths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) line += ends.junction;
    for (int i = 0; i < column_widths[c]; ++i) line += frame.Characters.HorizontalLine;
  }
  if (frame.RightBorder) line += ends.right;
  line += '\n';
  return line;
}

std::size_t RuleBytes(const std::vector<int>& column_widths, const FrameStyle& frame,
                      const RuleEnds& ends) {
  std::size_t bytes = 1;
  if (frame.LeftBorder) bytes += ends.left.size();
  for (std::size_t c = 0; c < column_widths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) bytes += ends.junction.size();
    bytes += static_cast<std::size_t>(column_widths[c]) * frame.Characters.HorizontalLine.size();
  }
  if (frame.RightBorder) bytes += ends.right.size();
  return bytes;
}

// `texts` holds at least as many texts as there are columns: a VisualLine or
// a line of views into prepared cells.
template <typename Texts>
void ContentLine(std::string& line, const Texts& texts, const std::vector<int>& column_widths,
                 const CellLayout& layout, const FrameStyle& frame, WidthContext& widths) {
  line.clear();
  // Room for the whole line at once with one-byte fillers: a line as wide
  // as a cell of megabytes is not grown by doubling.
  std::size_t room = (column_widths.size() + 1) * frame.Characters.VerticalLine.size() + 1;
  for (std::size_t c = 0; c < column_widths.size(); ++c) {
    room += static_cast<std::size_t>(column_widths[c]) + texts[c].size();
  }
  line.reserve(room);
  if (frame.LeftBorder) line += frame.Characters.VerticalLine;
  for (std::size_t c = 0; c < column_widths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) line += frame.Characters.VerticalLine;
    AppendCell(line, layout, texts[c], column_widths[c], widths);
  }
  if (frame.RightBorder) line += frame.Characters.VerticalLine;
  line += '\n';
}

template <typename Texts>
std::size_t ContentBytes(const Texts& texts, const std::vector<int>& column_widths,
                         const CellLayout& layout, const FrameStyle& frame, WidthContext& widths) {
  const std::size_t bar = frame.Characters.VerticalLine.size();
  std::size_t bytes = 1;
  if (frame.LeftBorder) bytes += bar;
  for (std::size_t c = 0; c < column_widths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) bytes += bar;
    bytes += CellBytes(layout, texts[c], column_widths[c], widths);
  }
  if (frame.RightBorder) bytes += bar;
  return bytes;
}

// Where DrawLines puts the lines: each Rule and Content call returns false
// to stop the drawing.
//
// Writes each line to `out` in one write; a failed write is dropped and
// drawing goes on.
class LineWriter {
 public:
  LineWriter(const std::vector<int>& column_widths, const FrameStyle& frame, WidthContext& widths,
             Output& out)
      : column_widths_(column_widths), frame_(frame), widths_(widths), out_(out) {}

  bool Rule(const RuleEnds& ends) { return Put(RuleLine(column_widths_, frame_, ends)); }

  template <typename Texts>
  bool Content(const Texts& texts, const CellLayout& layout) {
    ContentLine(line_, texts, column_widths_, layout, frame_, widths_);
    return Put(line_);
  }

 private:
  bool Put(std::string_view line) {
    static_cast<void>(out_.Write(line));
    return true;
  }

  const std::vector<int>& column_widths_;
  const FrameStyle& frame_;
  WidthContext& widths_;
  Output& out_;
  std::string line_;
};

// Adds up the bytes of the lines without making them; stops past `limit`.
class LineCounter {
 public:
  LineCounter(const std::vector<int>& column_widths, const FrameStyle& frame, WidthContext& widths,
              std::size_t limit)
      : column_widths_(column_widths), frame_(frame), widths_(widths), limit_(limit) {}

  bool Rule(const RuleEnds& ends) { return Add(RuleBytes(column_widths_, frame_, ends)); }

  template <typename Texts>
  bool Content(const Texts& texts, const CellLayout& layout) {
    return Add(ContentBytes(texts, column_widths_, layout, frame_, widths_));
  }

 private:
  bool Add(std::size_t bytes) {
    bytes_ += bytes;
    return bytes_ <= limit_;
  }

  const std::vector<int>& column_widths_;
  const FrameStyle& frame_;
  WidthContext& widths_;
  const std::size_t limit_;
  std::size_t bytes_ = 0;
};

// ----- the body, one row at a time -------------------------------------------------

// The views of one visual line, one per column.
using LineViews = std::vector<std::string_view>;

// The body rows of a table, handed out one at a time, each as a walk over
// its visual lines, so that drawing and measuring never hold more than one
// row's lines.
class BodyRows {
 public:
  virtual ~BodyRows() = default;
  // Moves to the next row; false after the last.
  virtual bool NextRow() = 0;
  // The current row's next visual line, or nullptr after its last.
  virtual const LineViews* NextLine() = 0;
};

// The rows of a PreparedTable, already split into lines.
class PreparedRows final : public BodyRows {
 public:
  explicit PreparedRows(const std::vector<std::vector<VisualLine>>& rows) : rows_(rows) {}

  bool NextRow() override {
    if (row_ == rows_.size()) return false;
    line_ = 0;
    return ++row_ > 0;
  }

  const LineViews* NextLine() override {
    const std::vector<VisualLine>& lines = rows_[row_ - 1];
    if (line_ == lines.size()) return nullptr;
    views_.assign(lines[line_].begin(), lines[line_].end());
    ++line_;
    return &views_;
  }

 private:
  const std::vector<std::vector<VisualLine>>& rows_;
  std::size_t row_ = 0;  // 1-based once NextRow has run
  std::size_t line_ = 0;
  LineViews views_;
};

// Stored rows, each prepared when it is reached: its cells are trimmed,
// tab-expanded and formatted into one text each, and line k of the row is
// the k-th "\n"-separated part of each, never split into strings of their
// own.  A cell of a million line feeds thus costs its own bytes, not a
// million strings.
//
// With a budget, the rows' prepared cell lines together may come to at most
// that many bytes: a row that would pass it is not prepared (and not even
// built), NextRow returns false and over_budget() tells why.
class StoredRows final : public BodyRows {
 public:
  StoredRows(const std::vector<std::vector<std::string>>& rows, std::size_t column_count,
             const TableSettings& settings, const WidthContext& widths,
             std::optional<std::size_t> budget = std::nullopt)
      : rows_(rows), settings_(settings), widths_(widths), budget_(budget), line_(column_count) {}

  bool NextRow() override {
    if (row_ == rows_.size()) return false;
    const std::vector<std::string>& cells = rows_[row_++];
    if (budget_) {
      for (const std::string& cell : cells) {
        const std::size_t bytes = PreparedBytes(cell);
        if (bytes > *budget_ - spent_) {
          over_budget_ = true;
          return false;
        }
        spent_ += bytes;
      }
    }
    // A cell that preparation leaves as it is (no tab, no heading format:
    // every quotation) is a view of the stored text, not a copy.
    prepared_.clear();
    prepared_.reserve(cells.size());  // the views below point into it
    cells_.clear();
    for (const std::string& cell : cells) {
      const std::string_view trimmed = TrimmedText(cell, settings_);
      if (trimmed.find('\t') == std::string_view::npos &&
          !IsOn(settings_.BodySection.HeadingFormat)) {
        cells_.push_back(trimmed);
      } else {
        cells_.push_back(prepared_.emplace_back(
            PrepareCellText(cell, settings_.BodySection, settings_, widths_)));
      }
    }
    next_.assign(cells_.size(), 0);
    return true;
  }

  const LineViews* NextLine() override {
    bool any = false;
    for (std::size_t c = 0; c < cells_.size(); ++c) {
      if (next_[c] == std::string_view::npos) {
        line_[c] = {};
        continue;
      }
      any = true;
      const std::string_view cell = cells_[c];
      const std::size_t end = cell.find('\n', next_[c]);
      line_[c] = cell.substr(next_[c], end == std::string_view::npos ? end : end - next_[c]);
      next_[c] = end == std::string_view::npos ? end : end + 1;
    }
    return any ? &line_ : nullptr;
  }

  bool over_budget() const { return over_budget_; }

 private:
  // The bytes of a cell's prepared lines (its text without the line feeds)
  // before heading formatting, counted without building them.  The tab stop
  // is asked for only when a tab is there.
  std::size_t PreparedBytes(std::string_view cell) const {
    const std::string_view trimmed = TrimmedText(cell, settings_);
    const auto count = [trimmed](char c) {
      return static_cast<std::size_t>(std::ranges::count(trimmed, c));
    };
    const std::size_t bytes = trimmed.size() - count('\n');
    const std::size_t tabs = count('\t');
    if (tabs == 0) return bytes;
    return bytes + tabs * static_cast<std::size_t>(widths_.TabStopWidth() - 1);
  }

  const std::vector<std::vector<std::string>>& rows_;
  const TableSettings& settings_;
  const WidthContext& widths_;
  const std::optional<std::size_t> budget_;
  std::size_t spent_ = 0;
  bool over_budget_ = false;
  std::size_t row_ = 0;
  std::vector<std::string> prepared_;    // the current row's texts that preparation changed
  std::vector<std::string_view> cells_;  // the current row's prepared texts
  std::vector<std::size_t> next_;        // where each cell's next line starts; npos after its last
  LineViews line_;                       // column_count views, empty past a row's cells
};

// Widens `column_widths` to every line of the header and of `body`.
void WidenColumns(std::vector<int>& column_widths, const std::vector<VisualLine>& header_lines,
                  BodyRows& body, const TableSettings& settings, WidthContext& widths) {
  const auto widen = [&](const auto& line, int padding) {
    const std::size_t n = std::min(column_widths.size(), line.size());
    for (std::size_t c = 0; c < n; ++c) {
      column_widths[c] = std::max(column_widths[c], padding + widths.DisplayWidth(line[c]));
    }
  };
  const auto padding_of = [&](const SectionSettings& section) {
    return widths.DisplayWidth(section.PaddingLeft) + widths.DisplayWidth(section.PaddingRight);
  };
  const int header_padding = padding_of(settings.HeaderSection);
  const int body_padding = padding_of(settings.BodySection);
  for (const VisualLine& line : header_lines) widen(line, header_padding);
  while (body.NextRow()) {
    while (const LineViews* line = body.NextLine()) widen(*line, body_padding);
  }
}

// Hands each line of the table to `sink` (a LineWriter or a LineCounter),
// in the line sequence of DrawTable; returns false when the sink stopped
// it.  Every header line holds at least as many texts as there are columns;
// `has_body_line` tells whether any row of `body` has a line.
template <typename Sink>
bool DrawLines(const std::vector<VisualLine>& header_lines, BodyRows& body, bool has_body_line,
               const TableSettings& settings, const FrameStyle& frame, WidthContext& widths,
               Sink& sink) {
  if (header_lines.empty() && !has_body_line) return true;
  const FrameCharacters& chars = frame.Characters;
  const CellLayout header_layout =
      MakeCellLayout(settings.HeaderSection.TextAlignment, settings.HeaderSection.PaddingLeft,
                     settings.HeaderSection.PaddingRight, widths);
  const CellLayout body_layout =
      MakeCellLayout(settings.BodySection.TextAlignment, settings.BodySection.PaddingLeft,
                     settings.BodySection.PaddingRight, widths);
  const RuleEnds middle_rule{chars.LeftTee, chars.Cross, chars.RightTee};

  if (frame.TopRule && !sink.Rule({chars.UpperLeft, chars.UpperTee, chars.UpperRight})) {
    return false;
  }
  for (const VisualLine& texts : header_lines) {
    if (!sink.Content(texts, header_layout)) return false;
  }

  bool first_row = true;
  bool row_drawn = false;
  while (body.NextRow()) {
    // The rule below the header comes with a first body row, with lines or not.
    if (first_row && frame.HeaderRule && !sink.Rule(middle_rule)) return false;
    first_row = false;
    const LineViews* texts = body.NextLine();
    if (texts == nullptr) continue;  // a row without cells has no lines
    if (frame.RowDividers && row_drawn && !sink.Rule(middle_rule)) return false;
    row_drawn = true;
    for (bool first = true; texts != nullptr; texts = body.NextLine(), first = false) {
      // Blank continuation lines (a cell ending in "\n", or "a\n\nb" beside
      // one-line cells) would only stretch the row.
      if (!first && std::ranges::all_of(*texts, [&](std::string_view text) {
            return TrimsToEmpty(text, settings);
          })) {
        continue;
      }
      if (!sink.Content(*texts, body_layout)) return false;
    }
  }

  return !frame.BottomRule || sink.Rule({chars.LowerLeft, chars.LowerTee, chars.LowerRight});
}

// Writes every line to `out`; a failed write is dropped and drawing goes on.
bool DrawTo(Output& out, const std::vector<int>& column_widths,
            const std::vector<VisualLine>& header_lines, BodyRows& body, bool has_body_line,
            const TableSettings& settings, const FrameStyle& frame, WidthContext& widths) {
  LineWriter writer(column_widths, frame, widths, out);
  return DrawLines(header_lines, body, has_body_line, settings, frame, widths, writer);
}

// The column count of a table: the header's texts or the longest row's
// cells, whichever is more.
std::size_t ColumnCount(const std::vector<VisualLine>& header_lines,
                        const std::vector<std::vector<std::string>>& rows) {
  std::size_t n = header_lines.empty() ? 0 : header_lines.front().size();
  for (const std::vector<std::string>& row : rows) n = std::max(n, row.size());
  return n;
}

// What drawing stored rows needs besides the rows: the header lines
// completed to the column count, the column widths, and whether any row
// has a line.
struct StoredLayout {
  std::vector<VisualLine> header_lines;
  std::vector<int> column_widths;
  bool has_body_line = false;
};

// The layout of a table of stored rows, measured row by row; nullopt when
// the rows' prepared texts pass `budget` (see StoredRows).
std::optional<StoredLayout> MakeStoredLayout(const std::vector<VisualLine>& header_lines,
                                             const std::vector<std::vector<std::string>>& rows,
                                             const TableSettings& settings, WidthContext& widths,
                                             std::optional<std::size_t> budget) {
  const std::size_t n = ColumnCount(header_lines, rows);
  StoredLayout layout;
  layout.header_lines = header_lines;
  for (VisualLine& line : layout.header_lines) line.resize(n);
  layout.column_widths.assign(n, 1);
  layout.has_body_line =
      std::ranges::any_of(rows, [](const std::vector<std::string>& row) { return !row.empty(); });
  StoredRows body(rows, n, settings, widths, budget);
  WidenColumns(layout.column_widths, layout.header_lines, body, settings, widths);
  if (body.over_budget()) return std::nullopt;
  return layout;
}

// Writes a table of stored rows to `out`, each row prepared as it is
// reached.
void DrawStoredRows(Output& out, const StoredLayout& layout,
                    const std::vector<std::vector<std::string>>& rows,
                    const TableSettings& settings, const FrameStyle& frame, WidthContext& widths) {
  StoredRows body(rows, layout.column_widths.size(), settings, widths);
  DrawTo(out, layout.column_widths, layout.header_lines, body, layout.has_body_line, settings,
         frame, widths);
}

// Whether the drawing of a table of stored rows comes to at most `limit`
// bytes, and their prepared lines too (see StoredRows).
bool StoredRowsFit(const StoredLayout& layout, const std::vector<std::vector<std::string>>& rows,
                   const TableSettings& settings, const FrameStyle& frame, WidthContext& widths,
                   std::size_t limit) {
  StoredRows body(rows, layout.column_widths.size(), settings, widths, limit);
  LineCounter counter(layout.column_widths, frame, widths, limit);
  return DrawLines(layout.header_lines, body, layout.has_body_line, settings, frame, widths,
                   counter) &&
         !body.over_budget();
}

}  // namespace

TableSettings DefaultTableSettings() {
  TableSettings settings;
  settings.HeaderSection = {"center", " ", " ", SwitchOn};
  settings.BodySection = {"left", " ", " ", SwitchOff};
  settings.TrimWhiteSpace = SwitchOn;
  settings.TrimTabs = SwitchOn;
  return settings;
}

std::string TrimCell(std::string_view text, const TableSettings& settings) {
  return std::string(TrimmedText(text, settings));
}

std::string PrepareCellText(std::string_view text, const SectionSettings& section,
                            const TableSettings& settings, const WidthContext& widths) {
  std::string cell(TrimmedText(text, settings));
  if (cell.find('\t') != std::string::npos) {
    const std::string spaces(static_cast<std::size_t>(widths.TabStopWidth()), ' ');
    std::string expanded;
    for (const char ch : cell) {
      if (ch == '\t') {
        expanded += spaces;
      } else {
        expanded += ch;
      }
    }
    cell = std::move(expanded);
  }
  if (IsOn(section.HeadingFormat)) cell = FormatHeading(cell);
  return cell;
}

std::vector<std::string> PrepareCell(std::string_view text, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths) {
  std::string cell = PrepareCellText(text, section, settings, widths);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = cell.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.emplace_back(cell, start, end - start);
  }
  if (start == 0) {
    lines.push_back(std::move(cell));
  } else {
    lines.emplace_back(cell, start);
  }
  return lines;
}

std::vector<int> ComputeColumnWidths(std::size_t column_count,
                                     const std::vector<VisualLine>& header_lines,
                                     const std::vector<std::vector<VisualLine>>& body_rows,
                                     const TableSettings& settings, WidthContext& widths) {
  // Every total is at least 1, so starting at 1 also gives a column without
  // any line its width of 1.
  std::vector<int> column_widths(column_count, 1);
  PreparedRows body(body_rows);
  WidenColumns(column_widths, header_lines, body, settings, widths);
  return column_widths;
}

std::string FitCellLine(std::string_view text, int width, std::string_view alignment,
                        std::string_view pad_left, std::string_view pad_right,
                        WidthContext& widths) {
  std::string out;
  AppendCell(out, MakeCellLayout(alignment, pad_left, pad_right, widths), text, width, widths);
  return out;
}

void DrawTable(Output& out, const PreparedTable& prepared, const TableSettings& settings,
               const FrameStyle& frame, WidthContext& widths) {
  PreparedRows body(prepared.BodyRows);
  const bool has_body_line = std::ranges::any_of(
      prepared.BodyRows, [](const std::vector<VisualLine>& row) { return !row.empty(); });
  DrawTo(out, prepared.ColumnWidths, prepared.HeaderLines, body, has_body_line, settings, frame,
         widths);
}

TextTable::TextTable(Output& out, WidthContext& widths)
    : out_(out), widths_(widths), settings_(DefaultTableSettings()), frame_(BoxDrawingFrame) {}

void TextTable::SetHeader(const std::vector<std::string>& texts) {
  if (settings_.HeaderSection.HeadingFormat == SwitchUnset) {
    settings_.HeaderSection.HeadingFormat = SwitchOn;
  }
  header_lines_ = PrepareLines(texts, texts.size(), settings_.HeaderSection, settings_, widths_);
}

void TextTable::ApplySettings(const TableSettings& record) {
  const TableSettings base = DefaultTableSettings();
  settings_.HeaderSection = MergeSection(base.HeaderSection, record.HeaderSection);
  settings_.BodySection = MergeSection(base.BodySection, record.BodySection);
  settings_.TrimWhiteSpace = record.TrimWhiteSpace;
  settings_.TrimTabs = record.TrimTabs;
}

void TextTable::AppendRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void TextTable::UseFrame(const FrameRequest& request) {
  FrameStyle frame = BoxDrawingFrame;
  ApplySwitch(request.LeftBorder, frame.LeftBorder);
  ApplySwitch(request.RightBorder, frame.RightBorder);
  ApplySwitch(request.ColumnDividers, frame.ColumnDividers);
  ApplySwitch(request.TopRule, frame.TopRule);
  ApplySwitch(request.HeaderRule, frame.HeaderRule);
  ApplySwitch(request.BottomRule, frame.BottomRule);
  ApplySwitch(request.RowDividers, frame.RowDividers);
  if (request.Characters) frame.Characters = *request.Characters;
  frame_ = frame;
}

PreparedTable TextTable::Prepare() const {
  PreparedTable prepared;
  const std::size_t n = ColumnCount(header_lines_, rows_);
  prepared.ColumnCount = n;

  prepared.HeaderLines = header_lines_;
  for (VisualLine& line : prepared.HeaderLines) line.resize(n);
  prepared.BodyRows.reserve(rows_.size());
  for (const std::vector<std::string>& row : rows_) {
    prepared.BodyRows.push_back(PrepareLines(row, n, settings_.BodySection, settings_, widths_));
  }
  prepared.ColumnWidths =
      ComputeColumnWidths(n, prepared.HeaderLines, prepared.BodyRows, settings_, widths_);
  return prepared;
}

void TextTable::Draw() const {
  // Row by row, as the PreparedTable would be drawn, without holding it.
  const std::optional<StoredLayout> layout =
      MakeStoredLayout(header_lines_, rows_, settings_, widths_, std::nullopt);
  DrawStoredRows(out_, *layout, rows_, settings_, frame_, widths_);
}

bool TextTable::DrawWithin(std::size_t limit) const {
  const std::optional<StoredLayout> layout =
      MakeStoredLayout(header_lines_, rows_, settings_, widths_, limit);
  // Counted first, so that a table past the limit writes nothing at all.
  if (!layout || !StoredRowsFit(*layout, rows_, settings_, frame_, widths_, limit)) return false;
  DrawStoredRows(out_, *layout, rows_, settings_, frame_, widths_);
  return true;
}

}  // namespace orvanel::texttable
