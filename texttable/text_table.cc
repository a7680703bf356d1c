#include "texttable/text_table.h"

#include <algorithm>
#include <cstddef>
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

// Appends `count` copies of `filler`; returns the columns added.
int AppendFillers(std::string& out, std::string_view filler, int filler_width, int count) {
  if (count <= 0) return 0;
  if (filler == " ") {
    out.append(static_cast<std::size_t>(count), ' ');
  } else {
    for (int i = 0; i < count; ++i) out += filler;
  }
  return count * filler_width;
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
  const int text_width = widths.DisplayWidth(text);
  const int slack = width - text_width;
  int drawn = text_width;
  switch (layout.alignment) {
    case Alignment::kLeft:
      out += layout.pad_left;
      out += text;
      drawn += layout.pad_left_width;
      drawn += AppendFillers(out, layout.right_filler, layout.right_filler_width,
                             slack - layout.pad_left_width);
      break;
    case Alignment::kRight:
      drawn += AppendFillers(out, layout.left_filler, layout.left_filler_width,
                             slack - layout.pad_right_width);
      out += text;
      out += layout.pad_right;
      drawn += layout.pad_right_width;
      break;
    case Alignment::kCenter: {
      const int extra = slack - layout.pad_left_width - layout.pad_right_width;
      const int before = extra / 2;  // the odd column goes to the right
      drawn += AppendFillers(out, layout.left_filler, layout.left_filler_width, before);
      out += layout.pad_left;
      out += text;
      out += layout.pad_right;
      drawn += layout.pad_left_width + layout.pad_right_width;
      drawn += AppendFillers(out, layout.right_filler, layout.right_filler_width, extra - before);
      break;
    }
  }
  if (drawn < width) out.append(static_cast<std::size_t>(width - drawn), ' ');
  if (drawn > width) CutToWidth(out, start, width, widths);
}

std::string RuleLine(const PreparedTable& prepared, const FrameStyle& frame, std::string_view left,
                     std::string_view junction, std::string_view right) {
  std::string line;
  if (frame.LeftBorder) line += left;
  for (std::size_t c = 0; c < prepared.ColumnWidths.size(); ++c) {
    if (c > 0 && frame.ColumnDividers) line += junction;
    for (int i = 0; i < prepared.ColumnWidths[c]; ++i) line += frame.Characters.HorizontalLine;
  }
  if (frame.RightBorder) line += right;
  line += '\n';
  return line;
}

void ContentLine(std::string& line, const VisualLine& texts, const PreparedTable& prepared,
                 const CellLayout& layout, const FrameStyle& frame, WidthContext& widths) {
  line.clear();
  if (frame.LeftBorder) line += frame.Characters.VerticalLine;
  for (std::size_t c = 0; c < prepared.ColumnCount; ++c) {
    if (c > 0 && frame.ColumnDividers) line += frame.Characters.VerticalLine;
    AppendCell(line, layout, texts[c], prepared.ColumnWidths[c], widths);
  }
  if (frame.RightBorder) line += frame.Characters.VerticalLine;
  line += '\n';
}

// One write per line; a failed write is dropped and drawing goes on.
void WriteLine(Output& out, std::string_view line) { static_cast<void>(out.Write(line)); }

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
  const bool white_space = IsOn(settings.TrimWhiteSpace);
  const bool tabs = IsOn(settings.TrimTabs);
  if (!white_space && !tabs) return std::string(text);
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
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> PrepareCell(std::string_view text, const SectionSettings& section,
                                     const TableSettings& settings, const WidthContext& widths) {
  std::string cell = TrimCell(text, settings);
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
  const auto widen = [&](const VisualLine& line, int padding) {
    const std::size_t n = std::min(column_count, line.size());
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
  for (const std::vector<VisualLine>& row : body_rows) {
    for (const VisualLine& line : row) widen(line, body_padding);
  }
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
  const bool has_header = !prepared.HeaderLines.empty();
  const bool has_body_line = std::ranges::any_of(
      prepared.BodyRows, [](const std::vector<VisualLine>& row) { return !row.empty(); });
  if (!has_header && !has_body_line) return;

  const FrameCharacters& chars = frame.Characters;
  const std::string middle_rule =
      RuleLine(prepared, frame, chars.LeftTee, chars.Cross, chars.RightTee);
  const CellLayout header_layout =
      MakeCellLayout(settings.HeaderSection.TextAlignment, settings.HeaderSection.PaddingLeft,
                     settings.HeaderSection.PaddingRight, widths);
  const CellLayout body_layout =
      MakeCellLayout(settings.BodySection.TextAlignment, settings.BodySection.PaddingLeft,
                     settings.BodySection.PaddingRight, widths);
  std::string line;

  if (frame.TopRule) {
    WriteLine(out, RuleLine(prepared, frame, chars.UpperLeft, chars.UpperTee, chars.UpperRight));
  }
  for (const VisualLine& texts : prepared.HeaderLines) {
    ContentLine(line, texts, prepared, header_layout, frame, widths);
    WriteLine(out, line);
  }
  if (frame.HeaderRule && !prepared.BodyRows.empty()) WriteLine(out, middle_rule);

  bool row_drawn = false;
  for (const std::vector<VisualLine>& row : prepared.BodyRows) {
    if (row.empty()) continue;
    if (frame.RowDividers && row_drawn) WriteLine(out, middle_rule);
    row_drawn = true;
    for (std::size_t k = 0; k < row.size(); ++k) {
      // Blank continuation lines (a cell ending in "\n", or "a\n\nb" beside
      // one-line cells) would only stretch the row.
      if (k > 0 && std::ranges::all_of(row[k], [&](const std::string& text) {
            return TrimsToEmpty(text, settings);
          })) {
        continue;
      }
      ContentLine(line, row[k], prepared, body_layout, frame, widths);
      WriteLine(out, line);
    }
  }

  if (frame.BottomRule) {
    WriteLine(out, RuleLine(prepared, frame, chars.LowerLeft, chars.LowerTee, chars.LowerRight));
  }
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
  std::size_t n = header_lines_.empty() ? 0 : header_lines_.front().size();
  for (const std::vector<std::string>& row : rows_) n = std::max(n, row.size());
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

void TextTable::Draw() const { DrawTable(out_, Prepare(), settings_, frame_, widths_); }

}  // namespace orvanel::texttable
