// Fuzz target: a whole table drawn from fuzzed cells.  A first byte below 8
// picks the settings and frame (the report's, or ones with trimming, wide
// fillers that cut cells, and rules between rows); the rest is cut into rows
// at 0x1E and into cells at 0x1F, and the first row is the header.
//
// The drawing must be the reference drawing (tests/texttable/
// reference_table.h); a limit of one byte less than its size writes nothing,
// and under the report's settings the limit of exactly its size lets it
// through.
//
// Invariant: every line of the drawn table has the same display width, and
// under the report's frame ends with "|" or "+".  It holds because every cell line is placed into
// exactly its column's width as DisplayWidth measures it, the frame characters
// are one column each, and DisplayWidth is additive over the pieces of a line
// as long as no piece depends on its context.  Only control characters do:
// a lone control byte measures 1 by itself but 0 inside a longer text, and ESC
// may start an escape sequence across pieces.  So inputs holding control
// characters other than tab and line feed (which cell preparation turns into
// spaces and line breaks) are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/texttable/reference_table.h"
#include "texttable/display_width.h"
#include "texttable/output.h"
#include "texttable/text_table.h"

namespace {

namespace tt = orvanel::texttable;

bool HasContextDependentControls(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\t' || b == '\n' || b == 0x1E || b == 0x1F) continue;
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

std::vector<std::vector<std::string>> Split(std::string_view text) {
  std::vector<std::vector<std::string>> rows(1);
  rows.back().emplace_back();
  for (const char c : text) {
    if (c == '\x1e') {
      rows.emplace_back();
      rows.back().emplace_back();
    } else if (c == '\x1f') {
      rows.back().emplace_back();
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}

}  // namespace

// A table of `rows` under the settings and frame that `choice` picks.
void Fill(tt::TextTable& table, unsigned char choice,
          const std::vector<std::vector<std::string>>& rows) {
  tt::TableSettings settings;
  tt::FrameRequest frame{.Characters = tt::AsciiFrame.Characters};
  switch (choice % 4) {
    case 0:  // the report's
      settings.BodySection.TextAlignment = "left";
      break;
    case 1:  // trimming and heading format, right-aligned with a wide filler
      settings = tt::DefaultTableSettings();
      settings.BodySection = {"right", "<<", ">", tt::SwitchOn};
      break;
    case 2:  // centred between fillers of two columns, rules between rows
      settings.HeaderSection = {"center", "", "", tt::SwitchOff};
      settings.BodySection = {"center", "\u00ab\u00ab", "\u7f8e", tt::SwitchOff};
      frame = {.RowDividers = tt::SwitchOn, .Characters = std::nullopt};
      break;
    default:  // no padding, no frame but the rules
      settings.BodySection = {"left", "", "", tt::SwitchOff};
      settings.TrimTabs = tt::SwitchOn;
      frame.LeftBorder = frame.RightBorder = frame.ColumnDividers = tt::SwitchOff;
      break;
  }
  if (choice & 4) table.ApplySettings(settings);
  table.SetHeader(rows[0]);
  table.UseFrame(frame);
  if (!(choice & 4)) table.ApplySettings(settings);
  for (std::size_t i = 1; i < rows.size(); ++i) table.AppendRow(rows[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A first byte below 8 picks the settings; any other input is drawn under
  // the report's.
  const bool chosen = size > 0 && data[0] < 8;
  const unsigned char choice = chosen ? data[0] : 0;
  const std::string_view cells = input.substr(chosen ? 1 : 0);
  if (size > 4096 || HasContextDependentControls(cells)) return 0;
  const std::vector<std::vector<std::string>> rows = Split(cells);

  // Fixed modes, so that a finding replays the same anywhere.
  static tt::WidthContext widths(tt::WidthModes{}, 8);
  tt::StringOutput out;
  tt::TextTable table(out, widths);
  Fill(table, choice, rows);
  table.Draw();
  if (out.text() != tt::ReferenceDrawing(table, widths)) std::abort();

  tt::StringOutput bounded_out;
  tt::TextTable bounded(bounded_out, widths);
  Fill(bounded, choice, rows);
  const std::size_t drawn = out.text().size();
  if (drawn > 0 && (bounded.DrawWithin(drawn - 1) || !bounded_out.text().empty())) std::abort();
  // The prepared cells count against the limit too, and under the report's
  // settings (no trimming, fillers of one column) every line is drawn whole,
  // so they never pass it first.  Under the others, cut cells and blank
  // lines left out may draw less than was prepared: the table may then be
  // refused, but still writes all or nothing.
  const bool fits = bounded.DrawWithin(drawn);
  if (fits ? bounded_out.text() != out.text() : (choice % 4 == 0 || !bounded_out.text().empty())) {
    std::abort();
  }

  std::istringstream lines(out.text());
  int width = -1;
  for (std::string line; std::getline(lines, line);) {
    if (choice % 4 == 0 && (line.empty() || (line.back() != '|' && line.back() != '+'))) {
      std::abort();
    }
    const int w = widths.DisplayWidth(line);
    if (width >= 0 && w != width) std::abort();
    width = w;
  }
  return 0;
}
