#include "texttable/text_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/unicode_tables.h"
#include "text/utf8.h"
#include "text/word_bytes.h"
#include "texttable/format_heading.h"

namespace orvanel::texttable {
namespace {

// ----- preparing cell texts ----------------------------------------------------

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
  return TrimmedText(text, settings).empty();
}

std::size_t CountOf(std::string_view text, char c) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(c); pos != std::string_view::npos; pos = text.find(c, pos + 1)) {
    ++count;
  }
  return count;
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

// ----- placing a line ------------------------------------------------------------

// Where the pieces of a line go: a sink is told each piece, then the end of
// the line.  TextBuilder collects them; LineWriter writes each line out,
// LineCounter counts it.

// Appends the pieces to a string.
class TextBuilder {
 public:
  explicit TextBuilder(std::string& text) : text_(text) {}
  void Add(std::string_view piece) { text_ += piece; }
  void Repeat(std::string_view piece, std::size_t count) {
    if (piece.size() == 1) {
      text_.append(count, piece[0]);
    } else {
      for (; count > 0; --count) text_ += piece;
    }
  }

 private:
  std::string& text_;
};

// Writes each line to `out` in one write at its end; a failed write is
// dropped and drawing goes on.  The line is made in a buffer of the longest
// line's size, taken at once, so that a line as wide as a cell of megabytes
// is not grown by doubling.
class LineWriter {
 public:
  LineWriter(Output& out, std::size_t longest_line) : out_(out), line_(longest_line + 8, '\0') {}
  [[gnu::always_inline]] void Add(std::string_view piece) {
    Room(piece.size());
    if (piece.size() == 1) {  // a frame character or a padding
      line_[used_++] = piece[0];
      return;
    }
    if (piece.empty()) return;
    std::memcpy(line_.data() + used_, piece.data(), piece.size());
    used_ += piece.size();
  }

  void Repeat(std::string_view piece, std::size_t count) {
    if (piece.size() != 1) {
      for (; count > 0; --count) Add(piece);
      return;
    }
    // A few fillers (the usual case) go in as one word of eight: the
    // buffer keeps eight bytes of room past its longest line for that.
    Room(count + 8);
    if (count <= 8) {
      const std::uint64_t word = text::kByteOnes * static_cast<unsigned char>(piece[0]);
      std::memcpy(line_.data() + used_, &word, sizeof word);
    } else {
      std::memset(line_.data() + used_, piece[0], count);
    }
    used_ += count;
  }
  bool EndLine() {
    Add("\n");
    static_cast<void>(out_.Write(std::string_view(line_.data(), used_)));
    used_ = 0;
    return true;
  }

 private:
  // Lines are counted with the same placement before they are written, so
  // the buffer always has the room; growing it is only a safeguard.
  void Room(std::size_t bytes) {
    if (bytes > line_.size() - used_) line_.resize(used_ + bytes);
  }

  Output& out_;
  std::string line_;
  std::size_t used_ = 0;
};

// Counts the bytes of the lines; stops as soon as they pass `limit`.
class LineCounter {
 public:
  explicit LineCounter(std::size_t limit) : limit_(limit) {}
  void Add(std::string_view piece) { line_ += piece.size(); }
  void Repeat(std::string_view piece, std::size_t count) { line_ += piece.size() * count; }
  bool EndLine() {
    ++line_;
    longest_line_ = std::max(longest_line_, line_);
    const bool fits = line_ <= limit_ - bytes_;
    bytes_ += fits ? line_ : 0;
    line_ = 0;
    return fits;
  }
  std::size_t longest_line() const { return longest_line_; }

 private:
  const std::size_t limit_;
  std::size_t bytes_ = 0;
  std::size_t line_ = 0;
  std::size_t longest_line_ = 0;
};

enum class Alignment { kLeft, kCenter, kRight };

// One section's placement settings, measured once per drawing rather than
// once per cell.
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

CellLayout MakeCellLayout(const SectionSettings& section, WidthContext& widths) {
  return MakeCellLayout(section.TextAlignment, section.PaddingLeft, section.PaddingRight, widths);
}

// One line of one cell, measured: what placing it needs.
struct LineText {
  std::string_view text;
  int width = 0;
};

// Hands `sink` the pieces of `line` placed in a cell `width` columns wide:
// fillers, a padding, the text, a padding, fillers, then spaces up to the
// width; when the fillers come out wider than the cell, the whole is cut to
// the width at a code point boundary, and what a split wide character leaves
// is filled with spaces.  `scratch` holds a cell that is cut.
template <typename Sink>
void PlaceCell(Sink& sink, const CellLayout& layout, LineText line, int width,
               const WidthContext& widths, std::string& scratch) {
  const int slack = width - line.width;
  std::string_view lead, trail;
  int before = 0;  // fillers before the text; <= 0: none
  int after = 0;   // fillers after it
  switch (layout.alignment) {
    case Alignment::kLeft:
      lead = layout.pad_left;
      after = slack - layout.pad_left_width;
      break;
    case Alignment::kRight:
      before = slack - layout.pad_right_width;
      trail = layout.pad_right;
      break;
    case Alignment::kCenter: {
      const int extra = slack - layout.pad_left_width - layout.pad_right_width;
      before = extra / 2;  // the odd column goes to the right
      lead = layout.pad_left;
      trail = layout.pad_right;
      after = extra - extra / 2;
      break;
    }
  }
  before = std::max(before, 0);
  after = std::max(after, 0);
  const int drawn = line.width + (lead.empty() ? 0 : layout.pad_left_width) +
                    (trail.empty() ? 0 : layout.pad_right_width) +
                    before * layout.left_filler_width + after * layout.right_filler_width;
  const auto pieces = [&](auto& to) {
    if (before > 0) to.Repeat(layout.left_filler, static_cast<std::size_t>(before));
    if (!lead.empty()) to.Add(lead);
    if (!line.text.empty()) to.Add(line.text);
    if (!trail.empty()) to.Add(trail);
    if (after > 0) to.Repeat(layout.right_filler, static_cast<std::size_t>(after));
  };
  if (drawn <= width) {
    pieces(sink);
    if (drawn < width) sink.Repeat(" ", static_cast<std::size_t>(width - drawn));
    return;
  }
  scratch.clear();
  TextBuilder cell(scratch);
  pieces(cell);
  int used = 0;
  std::size_t pos = 0;
  while (pos < scratch.size()) {
    const text::DecodedRune rune = text::DecodeRune(scratch, pos);
    const int w = rune.valid ? widths.CodePointWidth(rune.code_point) : 1;
    if (used + w > width) break;
    used += w;
    pos += rune.length;
  }
  sink.Add(std::string_view(scratch).substr(0, pos));
  sink.Repeat(" ", static_cast<std::size_t>(width - used));
}

// The frame's pieces of a rule: its ends and junctions.
struct RuleEnds {
  std::string_view left;
  std::string_view junction;
  std::string_view right;
};

// Everything a line is placed with besides its texts.
struct LinePlacement {
  const std::vector<int>& column_widths;
  const FrameStyle& frame;
  const WidthContext& widths;
  std::string& scratch;
};

template <typename Sink>
bool PlaceRule(Sink& sink, const LinePlacement& place, const RuleEnds& ends) {
  if (place.frame.LeftBorder) sink.Add(ends.left);
  for (std::size_t c = 0; c < place.column_widths.size(); ++c) {
    if (c > 0 && place.frame.ColumnDividers) sink.Add(ends.junction);
    sink.Repeat(place.frame.Characters.HorizontalLine,
                static_cast<std::size_t>(place.column_widths[c]));
  }
  if (place.frame.RightBorder) sink.Add(ends.right);
  return sink.EndLine();
}

// `texts` holds one measured text per column.
template <typename Sink>
bool PlaceContent(Sink& sink, const LinePlacement& place, const LineText* texts,
                  const CellLayout& layout) {
  const std::string_view bar = place.frame.Characters.VerticalLine;
  if (place.frame.LeftBorder) sink.Add(bar);
  for (std::size_t c = 0; c < place.column_widths.size(); ++c) {
    if (c > 0 && place.frame.ColumnDividers) sink.Add(bar);
    PlaceCell(sink, layout, texts[c], place.column_widths[c], place.widths, place.scratch);
  }
  if (place.frame.RightBorder) sink.Add(bar);
  return sink.EndLine();
}

// ----- the rows, prepared and measured -------------------------------------------

// The visual lines of one row's prepared cells, walked one at a time and
// measured as they are reached: line k holds the k-th "\n"-separated part
// of each cell, never split into a string of its own, so that a cell of a
// million line feeds costs its own bytes, not a million strings.
class CellLines {
 public:
  CellLines(std::size_t column_count, WidthContext& widths)
      : line_(column_count), widths_(widths) {}

  void Start(std::span<const std::string_view> cells) {
    cells_ = cells;
    next_.assign(cells.size(), 0);
    for (std::size_t c = cells.size(); c < line_.size(); ++c) line_[c] = {};
  }

  // The next line, column_count texts; nullptr after the row's last.
  const LineText* Next() {
    bool any = false;
    for (std::size_t c = 0; c < cells_.size(); ++c) {
      if (next_[c] == std::string_view::npos) {
        line_[c] = {};
        continue;
      }
      any = true;
      const std::string_view cell = cells_[c];
      const std::size_t end = cell.find('\n', next_[c]);
      const std::string_view text =
          cell.substr(next_[c], end == std::string_view::npos ? end : end - next_[c]);
      line_[c] = {text, widths_.DisplayWidth(text)};
      next_[c] = end == std::string_view::npos ? end : end + 1;
    }
    return any ? line_.data() : nullptr;
  }

 private:
  std::span<const std::string_view> cells_;
  std::vector<std::size_t> next_;  // where each cell's next line starts; npos after its last
  std::vector<LineText> line_;     // empty texts past the row's cells
  WidthContext& widths_;
};

// The stored rows of a table: every cell's text back to back, where each
// cell ends, and where each row's cells end.
struct StoredRows {
  const std::string& texts;
  const std::vector<std::size_t>& cell_ends;
  const std::vector<std::size_t>& row_ends;

  std::size_t size() const { return row_ends.size(); }

  // The texts of row `r`, as views into `texts`.
  void Cells(std::size_t r, std::vector<std::string_view>& cells) const {
    cells.clear();
    std::size_t c = r == 0 ? 0 : row_ends[r - 1];
    std::size_t start = c == 0 ? 0 : cell_ends[c - 1];
    for (; c < row_ends[r]; ++c) {
      cells.push_back(std::string_view(texts).substr(start, cell_ends[c] - start));
      start = cell_ends[c];
    }
  }
};

// The body of a table being drawn: every stored row prepared (trimmed,
// tab-expanded, heading-formatted) and measured once, by Plan, which also
// finds the column widths.  The measured lines of the rows are kept for the
// passes that follow as long as they and the texts that preparation made fit
// kKeptBytes; a row past that is prepared and measured again whenever it is
// walked, one row at a time.
class Body {
 public:
  // The most the kept lines and the texts that preparation made may take.
  static constexpr std::size_t kKeptBytes = std::size_t{6} << 20;

  Body(const StoredRows& stored, std::size_t column_count, const TableSettings& settings,
       WidthContext& widths)
      : stored_(stored),
        column_count_(column_count),
        settings_(settings),
        trims_(IsOn(settings.TrimWhiteSpace) || IsOn(settings.TrimTabs)),
        widths_(widths),
        lines_(column_count, widths),
        single_(column_count) {}

  // Prepares and measures every row, widening `column_widths` (one per
  // column) to their lines plus `padding`.  False, with the rest of the rows
  // left unprepared, as soon as the rows' prepared texts pass `budget` bytes.
  bool Plan(std::size_t budget, std::vector<int>& column_widths, int padding) {
    rows_.reserve(stored_.size());
    // Room for every row of one line, as far as the budget goes, at once.
    kept_lines_.reserve(std::min(stored_.size() * column_count_, kKeptBytes / sizeof(LineText)));
    std::size_t spent = 0;
    for (std::size_t r = 0; r < stored_.size(); ++r) {
      stored_.Cells(r, stored_cells_);
      std::size_t line_count = 0;
      bool tabs_or_heading = IsOn(settings_.BodySection.HeadingFormat);
      trimmed_.clear();
      ascii_widths_.clear();
      for (const std::string_view cell : stored_cells_) {
        const std::string_view trimmed = trims_ ? TrimmedText(cell, settings_) : cell;
        trimmed_.push_back(trimmed);
        // Most cells are printable ASCII: one column a byte, and neither line
        // feeds nor tabs, which are both below 0x20.
        const bool printable = text::IsPrintableAscii(trimmed);
        ascii_widths_.push_back(printable ? static_cast<int>(trimmed.size()) : -1);
        std::size_t line_feeds = 0;
        std::size_t bytes = trimmed.size();
        if (!printable && text::AnyByteBelow(trimmed, 0x20)) {
          line_feeds = CountOf(trimmed, '\n');
          const std::size_t tabs = CountOf(trimmed, '\t');
          bytes -= line_feeds;
          if (tabs > 0) {
            tabs_or_heading = true;
            bytes += tabs * static_cast<std::size_t>(widths_.TabStopWidth() - 1);
          }
        }
        // Counted before heading formatting, which the budget need not
        // bound: it makes at most three bytes of one.
        if (bytes > budget - spent) return false;
        spent += bytes;
        // Neither tabs nor heading formatting make line feeds.
        line_count = std::max(line_count, line_feeds + 1);
      }
      const bool kept = Prepare(line_count, tabs_or_heading);
      Row& row = rows_.emplace_back(Row{kept ? kept_lines_.size() : kNotKept, 0});
      if (line_count == 1) {
        // One line: the cells themselves, measured straight away.
        LineText* line = single_.data();
        if (kept) {
          kept_lines_.resize(kept_lines_.size() + column_count_);
          line = &kept_lines_[kept_lines_.size() - column_count_];
        }
        for (std::size_t c = 0; c < column_count_; ++c) {
          if (c < cells_.size()) {
            // A cell that preparation left as it was has its width already.
            const bool made = tabs_or_heading && cells_[c].data() != trimmed_[c].data();
            const int width = made ? -1 : ascii_widths_[c];
            line[c] = {cells_[c], width >= 0 ? width : widths_.DisplayWidth(cells_[c])};
          } else {
            line[c] = {};
          }
          column_widths[c] = std::max(column_widths[c], padding + line[c].width);
        }
        row.line_count = 1;
        continue;
      }
      lines_.Start(cells_);
      while (const LineText* line = lines_.Next()) {
        for (std::size_t c = 0; c < column_count_; ++c) {
          column_widths[c] = std::max(column_widths[c], padding + line[c].width);
        }
        if (kept) kept_lines_.insert(kept_lines_.end(), line, line + column_count_);
        ++row.line_count;
      }
    }
    return true;
  }

  bool HasLines() const {
    return std::ranges::any_of(rows_, [](const Row& row) { return row.line_count > 0; });
  }

  // A walk over the rows, for a drawing pass: Start, then NextRow and
  // NextLine in turn.
  void Start() { row_ = 0; }

  // Moves to the next row; false after the last.
  bool NextRow() {
    if (row_ == rows_.size()) return false;
    line_ = 0;
    if (rows_[row_].first_line == kNotKept) {
      stored_.Cells(row_, stored_cells_);
      trimmed_.clear();
      for (const std::string_view cell : stored_cells_) {
        trimmed_.push_back(trims_ ? TrimmedText(cell, settings_) : cell);
      }
      PrepareCells(made_, true);
      lines_.Start(cells_);
    }
    ++row_;
    return true;
  }

  // The current row's next line, one measured text per column; nullptr after
  // its last.
  const LineText* NextLine() {
    const Row& row = rows_[row_ - 1];
    if (row.first_line == kNotKept) return lines_.Next();
    if (line_ == row.line_count) return nullptr;
    return &kept_lines_[row.first_line + column_count_ * line_++];
  }

 private:
  static constexpr std::size_t kNotKept = std::numeric_limits<std::size_t>::max();

  struct Row {
    std::size_t first_line;      // where its lines start in kept_lines_, or kNotKept
    std::size_t line_count = 0;  // 0 for a row without cells
  };

  // Prepares the row into cells_ (PrepareCells), kept when its lines (at
  // most `line_count`) and the texts that preparation made fit what is left
  // of kKeptBytes; true if kept.
  bool Prepare(std::size_t line_count, bool tabs_or_heading) {
    const std::size_t line_bytes = line_count * column_count_ * sizeof(LineText);
    if (line_bytes > kKeptBytes - kept_bytes_) {
      PrepareCells(made_, tabs_or_heading);
      return false;
    }
    const std::size_t made_before = kept_texts_.size();
    PrepareCells(kept_texts_, tabs_or_heading);
    std::size_t bytes = line_bytes;
    for (std::size_t i = made_before; i < kept_texts_.size(); ++i) bytes += kept_texts_[i].size();
    if (bytes > kKeptBytes - kept_bytes_) {
      // Its made texts do not fit as well: the row is prepared again as one
      // not kept.
      kept_texts_.resize(made_before);
      PrepareCells(made_, tabs_or_heading);
      return false;
    }
    kept_bytes_ += bytes;
    return true;
  }

  // Prepares the row's trimmed texts (trimmed_) into cells_.  A cell that
  // preparation leaves as it is (no tab, no heading format: every
  // quotation, and every cell when `tabs_or_heading` is false) is a view of
  // the stored text; the others are made into `made`, which keeps their
  // addresses as it grows.  The made texts of a row not kept are dropped
  // when the next such row is prepared.
  void PrepareCells(std::deque<std::string>& made, bool tabs_or_heading) {
    if (&made == &made_) made_.clear();
    cells_.assign(trimmed_.begin(), trimmed_.end());
    if (!tabs_or_heading) return;
    const bool heading = IsOn(settings_.BodySection.HeadingFormat);
    for (std::size_t c = 0; c < cells_.size(); ++c) {
      if (heading || cells_[c].find('\t') != std::string_view::npos) {
        cells_[c] = made.emplace_back(
            PrepareCellText(stored_cells_[c], settings_.BodySection, settings_, widths_));
      }
    }
  }

  const StoredRows& stored_;
  const std::size_t column_count_;
  const TableSettings& settings_;
  const bool trims_;  // whether TrimCell takes anything away
  WidthContext& widths_;
  CellLines lines_;
  std::vector<Row> rows_;
  std::vector<LineText> kept_lines_;
  std::deque<std::string> kept_texts_;  // the texts that preparation made of kept rows
  std::size_t kept_bytes_ = 0;
  std::deque<std::string> made_;                // those of the current row, not kept
  std::vector<std::string_view> stored_cells_;  // the current row's stored texts
  std::vector<std::string_view> trimmed_;       // the current row's trimmed texts
  std::vector<int> ascii_widths_;               // their widths if printable ASCII, else -1
  std::vector<std::string_view> cells_;         // the current row's prepared texts
  std::vector<LineText> single_;                // the one line of a row not kept
  std::size_t row_ = 0;
  std::size_t line_ = 0;
};

// The header lines of a table measured, each completed to the column count.
std::vector<LineText> MeasuredHeader(const std::vector<VisualLine>& header_lines,
                                     std::size_t column_count, WidthContext& widths) {
  std::vector<LineText> measured;
  measured.reserve(header_lines.size() * column_count);
  for (const VisualLine& line : header_lines) {
    for (std::size_t c = 0; c < column_count; ++c) {
      const std::string_view text = c < line.size() ? std::string_view(line[c]) : "";
      measured.push_back({text, widths.DisplayWidth(text)});
    }
  }
  return measured;
}

// A table ready to be placed: its measured header lines, its body and the
// column widths.
struct Drawing {
  std::vector<LineText> header;  // header lines, column count texts each
  std::size_t header_line_count;
  Body& body;
  std::vector<int> column_widths;
};

// Hands each line of the table to `sink` (a LineWriter or a LineCounter) in
// the table's line sequence (TextTable::DrawWithin); false when the sink
// stopped it.
template <typename Sink>
bool PlaceLines(Sink& sink, Drawing& drawing, const TableSettings& settings,
                const FrameStyle& frame, WidthContext& widths) {
  Body& body = drawing.body;
  if (drawing.header_line_count == 0 && !body.HasLines()) return true;
  std::string scratch;
  const LinePlacement place{drawing.column_widths, frame, widths, scratch};
  const FrameCharacters& chars = frame.Characters;
  const CellLayout header_layout = MakeCellLayout(settings.HeaderSection, widths);
  const CellLayout body_layout = MakeCellLayout(settings.BodySection, widths);
  const RuleEnds middle_rule{chars.LeftTee, chars.Cross, chars.RightTee};

  if (frame.TopRule &&
      !PlaceRule(sink, place, {chars.UpperLeft, chars.UpperTee, chars.UpperRight})) {
    return false;
  }
  const std::size_t n = drawing.column_widths.size();
  for (std::size_t k = 0; k < drawing.header_line_count; ++k) {
    if (!PlaceContent(sink, place, &drawing.header[k * n], header_layout)) return false;
  }

  bool first_row = true;
  bool row_drawn = false;
  body.Start();
  while (body.NextRow()) {
    // The rule below the header comes with a first body row, with lines or not.
    if (first_row && frame.HeaderRule && !PlaceRule(sink, place, middle_rule)) return false;
    first_row = false;
    const LineText* texts = body.NextLine();
    if (texts == nullptr) continue;  // a row without cells has no lines
    if (frame.RowDividers && row_drawn && !PlaceRule(sink, place, middle_rule)) return false;
    row_drawn = true;
    for (bool first = true; texts != nullptr; texts = body.NextLine(), first = false) {
      // Blank continuation lines (a cell ending in "\n", or "a\n\nb" beside
      // one-line cells) would only stretch the row.
      if (!first && std::all_of(texts, texts + n, [&](const LineText& text) {
            return TrimsToEmpty(text.text, settings);
          })) {
        continue;
      }
      if (!PlaceContent(sink, place, texts, body_layout)) return false;
    }
  }
  return !frame.BottomRule ||
         PlaceRule(sink, place, {chars.LowerLeft, chars.LowerTee, chars.LowerRight});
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

std::string FitCellLine(std::string_view text, int width, std::string_view alignment,
                        std::string_view pad_left, std::string_view pad_right,
                        WidthContext& widths) {
  std::string cell;
  std::string scratch;
  TextBuilder sink(cell);
  PlaceCell(sink, MakeCellLayout(alignment, pad_left, pad_right, widths),
            {text, widths.DisplayWidth(text)}, width, widths, scratch);
  return cell;
}

TextTable::TextTable(Output& out, WidthContext& widths)
    : out_(out), widths_(widths), settings_(DefaultTableSettings()), frame_(BoxDrawingFrame) {}

void TextTable::SetHeader(const std::vector<std::string>& texts) {
  if (settings_.HeaderSection.HeadingFormat == SwitchUnset) {
    settings_.HeaderSection.HeadingFormat = SwitchOn;
  }
  header_lines_.clear();
  for (std::size_t c = 0; c < texts.size(); ++c) {
    const std::string cell = PrepareCellText(texts[c], settings_.HeaderSection, settings_, widths_);
    std::size_t k = 0;
    for (std::size_t start = 0;; ++k) {
      const std::size_t end = cell.find('\n', start);
      if (header_lines_.size() <= k) header_lines_.emplace_back(texts.size());
      header_lines_[k][c] = cell.substr(start, end == std::string::npos ? end : end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

void TextTable::ApplySettings(const TableSettings& record) {
  const TableSettings base = DefaultTableSettings();
  settings_.HeaderSection = MergeSection(base.HeaderSection, record.HeaderSection);
  settings_.BodySection = MergeSection(base.BodySection, record.BodySection);
  settings_.TrimWhiteSpace = record.TrimWhiteSpace;
  settings_.TrimTabs = record.TrimTabs;
}

void TextTable::AppendRow(std::span<const std::string_view> cells) {
  for (const std::string_view cell : cells) {
    cell_texts_ += cell;
    cell_ends_.push_back(cell_texts_.size());
  }
  row_ends_.push_back(cell_ends_.size());
}

void TextTable::AppendRow(std::initializer_list<std::string_view> cells) {
  AppendRow(std::span<const std::string_view>(cells.begin(), cells.size()));
}

void TextTable::AppendRow(const std::vector<std::string>& cells) {
  const std::vector<std::string_view> views(cells.begin(), cells.end());
  AppendRow(std::span<const std::string_view>(views));
}

std::vector<std::string> TextTable::Row(std::size_t index) const {
  std::vector<std::string_view> cells;
  StoredRows{cell_texts_, cell_ends_, row_ends_}.Cells(index, cells);
  return {cells.begin(), cells.end()};
}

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

bool TextTable::DrawWithin(std::size_t limit) const {
  // The column count: the header's texts or the longest row's cells,
  // whichever is more.
  std::size_t n = header_lines_.empty() ? 0 : header_lines_.front().size();
  for (std::size_t r = 0; r < row_ends_.size(); ++r) {
    n = std::max(n, row_ends_[r] - (r == 0 ? 0 : row_ends_[r - 1]));
  }
  const StoredRows stored{cell_texts_, cell_ends_, row_ends_};
  Body body(stored, n, settings_, widths_);
  const auto padding_of = [this](const SectionSettings& section) {
    return widths_.DisplayWidth(section.PaddingLeft) + widths_.DisplayWidth(section.PaddingRight);
  };
  // Every total is at least 1, so starting at 1 also gives a column without
  // any line its width of 1.
  Drawing drawing{MeasuredHeader(header_lines_, n, widths_), header_lines_.size(), body,
                  std::vector<int>(n, 1)};
  const int header_padding = padding_of(settings_.HeaderSection);
  for (std::size_t i = 0; i < drawing.header.size(); ++i) {
    int& width = drawing.column_widths[i % n];
    width = std::max(width, header_padding + drawing.header[i].width);
  }
  if (!body.Plan(limit, drawing.column_widths, padding_of(settings_.BodySection))) return false;
  // Counted first, so that a table past the limit writes nothing at all.
  LineCounter counter(limit);
  if (!PlaceLines(counter, drawing, settings_, frame_, widths_)) return false;
  LineWriter writer(out_, counter.longest_line());
  PlaceLines(writer, drawing, settings_, frame_, widths_);
  return true;
}

void TextTable::Draw() const { DrawWithin(std::numeric_limits<std::size_t>::max()); }

}  // namespace orvanel::texttable
