// Display width: how many terminal columns a text occupies in this run.
//
// A WidthContext puts together what the measure needs besides the text: the
// width modes (width_modes.h), decided when the context is made; the tab stop
// width (tab_stop.h), decided at the first tab; and the memo of measured
// texts (width_memo.h).  Results are those of MeasureDisplayWidth
// (width_measure.h); the memo only saves work, since nothing that decides a
// result changes during a context's life.
//
// The program has one context, process-wide: ProcessWidthContext(), made at
// start-up by InitDisplayWidthModes from the process environment and working
// directory.  DisplayWidth, CodePointWidth and TabStopWidth without a context
// are that context's.  Tests and benchmarks make contexts of their own, from
// fake environments or fixed modes, and never change the process's.
//
// Nothing here fails or reports.  Thread safety: every function may be called
// from several threads; the memo has a lock of its own, and the tab stop width
// is decided once, by its first caller, while later callers wait for it.
#ifndef ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_
#define ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_

#include <string_view>

#include "text/word_bytes.h"
#include "texttable/environment.h"
#include "texttable/tab_stop.h"
#include "texttable/width_measure.h"
#include "texttable/width_memo.h"
#include "texttable/width_modes.h"

namespace orvanel::texttable {

class WidthContext {
 public:
  // Modes decided from `env` now; the tab stop from `env` and `cwd` when a
  // tab is first measured.
  WidthContext(EnvLookup env, WorkingDirectory cwd);

  // Modes and tab stop width given; nothing is read.  REQUIRES: 1 <= tab
  // stop width <= 32.
  WidthContext(WidthModes modes, int tab_stop_width);

  WidthContext(const WidthContext&) = delete;
  WidthContext& operator=(const WidthContext&) = delete;

  WidthModes Modes() const { return modes_; }

  // Columns of a text (UTF-8, not necessarily valid).  Printable ASCII,
  // one column a byte in every mode, is answered here: most cells are
  // digits, codes, dates and times.
  int DisplayWidth(std::string_view text);

  // Columns of one code point.
  int CodePointWidth(char32_t cp) const;

  // The number of columns a tab stands for, 1 to 32.
  int TabStopWidth() const;

 private:
  const WidthModes modes_;
  TabStop tab_stop_;
  WidthMemo memo_;
};

// The columns of a text as a context measures them, with the parts given:
// printable ASCII, the empty text and one ASCII byte straight away, texts of
// up to 32 bytes measured, anything else from the memo, or measured and then
// remembered under the text as given.
int DisplayWidth(std::string_view text, const WidthModes& modes, const TabStop& tab_stop,
                 WidthMemo& memo);

inline int WidthContext::DisplayWidth(std::string_view text) {
  if (text::IsPrintableAscii(text)) return static_cast<int>(text.size());
  return texttable::DisplayWidth(text, modes_, tab_stop_, memo_);
}

// The process's context.  Made at its first use, from the process
// environment and working directory; never destroyed.
WidthContext& ProcessWidthContext();

// Makes the process's context now, so that its modes are those of the
// environment at start-up.  Called once from the program's start-up, before
// anything is measured.
void InitDisplayWidthModes();

// The process context's measures, for code that has no context of its own.
int DisplayWidth(std::string_view text);
int CodePointWidth(char32_t cp);
int TabStopWidth();

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_
