#include "texttable/display_width.h"

#include <cstddef>
#include <utility>

#include "text/word_bytes.h"

namespace orvanel::texttable {
namespace {

// This and MakeProcessWidthContext are kept out of line so that the texts
// answered straight away (one ASCII byte) do not pay for the registers and
// stack that the memo lookup and the making of the context need: inlined,
// they made that path a fifth slower.
// Texts this short are measured again rather than looked up: measuring
// them costs less than the memo's hash, lock and list splice.
constexpr std::size_t kMeasuredDirectly = 32;

[[gnu::noinline]] int RememberedWidth(std::string_view text, const WidthModes& modes,
                                      const TabStop& tab_stop, WidthMemo& memo) {
  if (text.size() <= kMeasuredDirectly) return MeasureDisplayWidth(text, modes, tab_stop);
  if (const auto hit = memo.Find(modes.AmbiguousWide, text)) return *hit;
  const int width = MeasureDisplayWidth(text, modes, tab_stop);
  memo.Insert(modes.AmbiguousWide, text, width);
  return width;
}

[[gnu::noinline]] WidthContext* MakeProcessWidthContext() {
  return new WidthContext(ProcessEnvironment(), ProcessWorkingDirectory());
}

}  // namespace

WidthContext::WidthContext(EnvLookup env, WorkingDirectory cwd)
    : modes_(DecideWidthModes(env)), tab_stop_(std::move(env), std::move(cwd)) {}

WidthContext::WidthContext(WidthModes modes, int tab_stop_width)
    : modes_(modes), tab_stop_(tab_stop_width) {}

int WidthContext::CodePointWidth(char32_t cp) const {
  return texttable::CodePointWidth(cp, modes_, tab_stop_);
}

int WidthContext::TabStopWidth() const { return tab_stop_.Width(); }

int DisplayWidth(std::string_view text, const WidthModes& modes, const TabStop& tab_stop,
                 WidthMemo& memo) {
  // Printable ASCII is one column a byte in every mode: most cells are
  // digits, codes, dates and times.
  if (text::IsPrintableAscii(text)) return static_cast<int>(text.size());
  if (const auto width = TrivialWidth(text, tab_stop)) return *width;
  return RememberedWidth(text, modes, tab_stop, memo);
}

WidthContext& ProcessWidthContext() {
  static WidthContext* const context = MakeProcessWidthContext();
  return *context;
}

void InitDisplayWidthModes() { ProcessWidthContext(); }

int DisplayWidth(std::string_view text) { return ProcessWidthContext().DisplayWidth(text); }

int CodePointWidth(char32_t cp) { return ProcessWidthContext().CodePointWidth(cp); }

int TabStopWidth() { return ProcessWidthContext().TabStopWidth(); }

}  // namespace orvanel::texttable
