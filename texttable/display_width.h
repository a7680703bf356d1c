// Display width: how many terminal columns a text occupies.
//
// The measure is a plain sum over code points (no grapheme clusters): Han and
// other East Asian wide characters count 2, combining marks and format
// characters 0, and East Asian ambiguous characters 1 or 2 depending on the
// AmbiguousWide mode.  Both modes are decided once at start-up from the
// environment (InitDisplayWidthModes) and never change afterwards.
//
// Thread safety: every function may be called from several threads once the
// modes are decided.  The memo of DisplayWidth has a lock of its own, and the
// tab stop width is computed once, by its first caller.
#ifndef ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_
#define ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_

#include <string_view>

namespace orvanel::texttable {

// The two width modes.
struct WidthModes {
  bool AmbiguousWide = false;     // ambiguous code points count 2 columns
  bool NarrowBoxDrawing = false;  // U+2500..U+257F count 1 column
};

// Decides the modes from the process environment and installs them.  Called
// once from the program's start-up, before anything is measured.
void InitDisplayWidthModes();

// The modes currently installed.
WidthModes CurrentWidthModes();

// Columns of one code point under the current modes.
int CodePointWidth(char32_t cp);

// Columns of a text (UTF-8, not necessarily valid).  Never fails.
int DisplayWidth(std::string_view text);

// The number of columns a tab stands for, 1 to 32.  Decided at the first call.
int TabStopWidth();

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_
