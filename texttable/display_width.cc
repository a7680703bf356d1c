#include "texttable/display_width.h"

#include <utility>

namespace orvanel::texttable {

WidthContext::WidthContext(EnvLookup env, WorkingDirectory cwd)
    : modes_(DecideWidthModes(env)), tab_stop_(std::move(env), std::move(cwd)) {}

WidthContext::WidthContext(WidthModes modes, int tab_stop_width)
    : modes_(modes), tab_stop_(tab_stop_width) {}

int WidthContext::DisplayWidth(std::string_view text) {
  return texttable::DisplayWidth(text, modes_, tab_stop_, memo_);
}

int WidthContext::CodePointWidth(char32_t cp) const {
  return texttable::CodePointWidth(cp, modes_, tab_stop_);
}

int WidthContext::TabStopWidth() const { return tab_stop_.Width(); }

int DisplayWidth(std::string_view text, WidthModes modes, const TabStop& tab_stop,
                 WidthMemo& memo) {
  if (const auto width = TrivialWidth(text, tab_stop)) return *width;
  if (const auto hit = memo.Find(modes.AmbiguousWide, text)) return *hit;
  const int width = MeasureDisplayWidth(text, modes, tab_stop);
  memo.Insert(modes.AmbiguousWide, text, width);
  return width;
}

WidthContext& ProcessWidthContext() {
  static auto* const context = new WidthContext(ProcessEnvironment(), ProcessWorkingDirectory());
  return *context;
}

void InitDisplayWidthModes() { ProcessWidthContext(); }

int DisplayWidth(std::string_view text) { return ProcessWidthContext().DisplayWidth(text); }

int CodePointWidth(char32_t cp) { return ProcessWidthContext().CodePointWidth(cp); }

int TabStopWidth() { return ProcessWidthContext().TabStopWidth(); }

}  // namespace orvanel::texttable
