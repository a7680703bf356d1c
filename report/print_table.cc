#include "report/print_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "text/standard_streams.h"
#include "text/visible.h"
#include "texttable/text_table.h"

namespace orvanel {

// Currency, code, spot buying, cash buying, spot selling, cash selling,
// publication time: the bank's own order, which puts the cash buying rate
// before the spot selling rate although the record holds them the other way.
const std::vector<std::string>& ColumnTitles() {
  static const auto* const kTitles = new std::vector<std::string>{
      "币种", "缩写", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价", "发布时间"};
  return *kTitles;
}

namespace {

constexpr std::size_t kColumnCount = 7;

// Standard output, buffered: the report goes out in as few writes as fit
// its size.  A failed write drops what was buffered; `out` keeps its cause.
class BufferedOutput final : public texttable::Output {
 public:
  explicit BufferedOutput(text::StandardOutput& out) : out_(out) {}
  ~BufferedOutput() override { static_cast<void>(Flush()); }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  bool Write(std::string_view text) override {
    bool ok = true;
    if (text.size() > sizeof buffer_ - used_) ok = Flush();
    if (text.size() > sizeof buffer_) return out_.Write(text) && ok;
    text.copy(buffer_ + used_, text.size());
    used_ += text.size();
    return ok;
  }

  bool Flush() {
    const bool ok = out_.Write(std::string_view(buffer_, used_));
    used_ = 0;
    return ok;
  }

 private:
  text::StandardOutput& out_;
  char buffer_[8192];
  std::size_t used_ = 0;
};

using texttable::TableSettings;
using texttable::TextTable;

constexpr std::string_view kNotes =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

// The record's texts in the columns' order, the time after the date: the
// last cell is the date and the time joined by a space.
struct ShownTexts {
  std::array<std::string_view, 8> texts;
  std::array<text::VisibleCellExtent, 8> extents;  // each text's shown size and line feeds
};

ShownTexts ShownTextsOf(const GetLatestData& record) {
  ShownTexts shown{{record.CurrencyCHName, record.CurrencyENName, record.ForeignBuy, record.CashBuy,
                    record.ForeignSell, record.CashSell, record.PublishDate, record.PublishTime},
                   {}};
  for (std::size_t i = 0; i < shown.texts.size(); ++i) {
    shown.extents[i] = text::MeasureVisibleCell(shown.texts[i]);
  }
  return shown;
}

// The bytes a row is drawn with at the least: every byte of its texts'
// shown forms (escapes included) but their line feeds, which become line
// ends, and the space between the date and the time.  A tab stands for at
// least one space, and the report's cells are never trimmed or cut, so the
// report is at least the sum of this over its rows.
std::size_t DrawnBytes(const ShownTexts& shown) {
  std::size_t bytes = 1;
  for (std::size_t i = 0; i < shown.texts.size(); ++i) {
    bytes += shown.extents[i].size - shown.extents[i].line_feeds;
  }
  return bytes;
}

// Appends one row of the server's texts to `table`, with what a terminal
// would take for a command shown escaped.  The date and the time are escaped
// each on its own: with a space between them, nothing of one can join a
// character of the other.  `room` is where the texts are made.
void AppendRowOf(TextTable& table, const ShownTexts& shown, std::string& room) {
  // An escape form is always longer than what it shows, so a text shown in
  // its own size has nothing to escape and is its own cell.
  const auto plain = [&shown](std::size_t i) {
    return shown.extents[i].size == shown.texts[i].size();
  };
  const auto append_shown = [&](std::size_t i) {
    if (plain(i)) {
      room += shown.texts[i];
    } else {
      text::AppendVisibleCellText(room, shown.texts[i]);
    }
  };
  // The cells that must be made are made in `room`, one after another, the
  // joined date and time last; their views are taken once `room` stops
  // growing.
  room.clear();
  std::array<std::size_t, kColumnCount> starts{};
  for (std::size_t i = 0; i + 1 < kColumnCount; ++i) {
    starts[i] = room.size();
    if (!plain(i)) append_shown(i);
  }
  starts.back() = room.size();
  append_shown(6);
  room += ' ';
  append_shown(7);
  std::array<std::string_view, kColumnCount> cells;
  for (std::size_t i = 0; i + 1 < kColumnCount; ++i) {
    cells[i] = plain(i) ? shown.texts[i]
                        : std::string_view(room).substr(starts[i], starts[i + 1] - starts[i]);
  }
  cells.back() = std::string_view(room).substr(starts.back());
  table.AppendRow(cells);
}

// Only the body's alignment is asked for; everything else left empty merges
// to the defaults' texts and turns every switch off, so quotation texts are
// shown exactly as received.
TableSettings ReportSettings() {
  TableSettings settings;
  settings.BodySection.TextAlignment = "left";
  return settings;
}

}  // namespace

std::expected<void, std::string> PrintTable(const std::vector<GetLatestData>& list,
                                            texttable::WidthContext& widths, texttable::Output& out,
                                            std::size_t max_bytes) {
  TextTable table(out, widths);
  // The titles are prepared now, under the defaults, before the report's
  // settings take over.
  table.SetHeader(ColumnTitles());
  table.UseFrame({.Characters = texttable::AsciiFrame.Characters});
  table.ApplySettings(ReportSettings());
  const std::string too_large = "quotation report exceeded " + std::to_string(max_bytes) + " bytes";
  if (max_bytes < kNotes.size()) return std::unexpected(too_large);
  const std::size_t table_limit = max_bytes - kNotes.size();
  // Each row is counted before it is made: escapes can make a text four
  // times longer than the reply's, so the rows of a report past the bound
  // are never held in memory.
  std::size_t drawn = 0;
  std::string room;
  for (const GetLatestData& record : list) {
    const ShownTexts shown = ShownTextsOf(record);
    drawn += DrawnBytes(shown);
    if (drawn > table_limit) return std::unexpected(too_large);
    AppendRowOf(table, shown, room);
  }
  if (!table.DrawWithin(table_limit)) return std::unexpected(too_large);

  for (std::string_view rest = kNotes; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n') + 1);
    static_cast<void>(out.Write(line));
    rest.remove_prefix(line.size());
  }
  return {};
}

std::expected<void, std::string> PrintTable(const std::vector<GetLatestData>& list,
                                            texttable::WidthContext& widths,
                                            text::StandardOutput& out, std::size_t max_bytes) {
  BufferedOutput buffered(out);
  return PrintTable(list, widths, buffered, max_bytes);
}

}  // namespace orvanel
