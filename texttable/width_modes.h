// Width modes: how wide the terminal draws East Asian ambiguous characters
// and box-drawing characters, decided from an environment handed in.
//
// AmbiguousWide makes East Asian ambiguous code points count 2 columns;
// NarrowBoxDrawing makes U+2500..U+257F count 1 whatever else holds.  The
// program decides both once, at start-up, and never changes them; the tab stop
// width, the third setting of the measure, is decided later (tab_stop.h).
//
// Deciding reads only the variables named below through the lookup given,
// never the process environment itself, and never fails: a value that means
// nothing is passed over.  Pure and safe from any thread.
#ifndef ORVANEL_TEXTTABLE_WIDTH_MODES_H_
#define ORVANEL_TEXTTABLE_WIDTH_MODES_H_

#include "texttable/environment.h"

namespace orvanel::texttable {

struct WidthModes {
  bool AmbiguousWide = false;     // ambiguous code points count 2 columns
  bool NarrowBoxDrawing = false;  // U+2500..U+257F count 1 column

  bool operator==(const WidthModes&) const = default;
};

// The modes for an environment:
//  - EASTASIAN_WIDTH, when set to one of 1/on/true/yes or 0/off/false/no in
//    any case, forces AmbiguousWide; other values are passed over;
//  - otherwise a modern terminal (TERM_PROGRAM, TERM, VTE_VERSION, ...) keeps
//    it off, and elsewhere a CJK locale (LC_ALL, LC_CTYPE, LANG) turns it on;
//  - NarrowBoxDrawing holds when AmbiguousWide is on in a modern terminal,
//    whose fonts draw box drawing narrow whatever the ambiguous width.
WidthModes DecideWidthModes(const EnvLookup& env);

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_WIDTH_MODES_H_
