// Fuzz target: a whole table drawn from fuzzed cells, with the report's
// frame and settings.  The input is cut into rows at 0x1E and into cells at
// 0x1F; the first row is the header.
//
// Invariant: every line of the drawn table has the same display width, and
// ends with "|" or "+".  It holds because every cell line is placed into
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
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size > 4096 || HasContextDependentControls(input)) return 0;
  const std::vector<std::vector<std::string>> rows = Split(input);

  // Fixed modes, so that a finding replays the same anywhere.
  static tt::WidthContext widths(tt::WidthModes{}, 8);
  tt::StringOutput out;
  tt::TextTable table(out, widths);
  table.SetHeader(rows[0]);
  table.UseFrame(tt::FrameRequest{.Characters = tt::AsciiFrame.Characters});
  tt::TableSettings settings;
  settings.BodySection.TextAlignment = "left";
  table.ApplySettings(settings);
  for (std::size_t i = 1; i < rows.size(); ++i) table.AppendRow(rows[i]);
  table.Draw();

  // Drawing row by row writes what drawing the prepared table does, and a
  // limit of exactly its size lets it through while one byte less stops it.
  tt::StringOutput prepared;
  tt::DrawTable(prepared, table.Prepare(), table.Settings(), table.Frame(), widths);
  if (prepared.text() != out.text()) std::abort();
  tt::StringOutput bounded_out;
  tt::TextTable bounded(bounded_out, widths);
  bounded.SetHeader(rows[0]);
  bounded.UseFrame(tt::FrameRequest{.Characters = tt::AsciiFrame.Characters});
  bounded.ApplySettings(settings);
  for (std::size_t i = 1; i < rows.size(); ++i) bounded.AppendRow(rows[i]);
  const std::size_t drawn = out.text().size();
  if (drawn > 0 && (bounded.DrawWithin(drawn - 1) || !bounded_out.text().empty())) std::abort();
  if (!bounded.DrawWithin(drawn) || bounded_out.text() != out.text()) std::abort();

  std::istringstream lines(out.text());
  int width = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line.back() != '|' && line.back() != '+')) std::abort();
    const int w = widths.DisplayWidth(line);
    if (width >= 0 && w != width) std::abort();
    width = w;
  }
  return 0;
}
