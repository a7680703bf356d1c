// The measure: how many terminal columns a text occupies under given modes.
//
// A plain sum over code points (no grapheme clusters): Han and other East
// Asian wide characters count 2, combining marks and format characters 0,
// East Asian ambiguous characters 1 or 2 by modes.AmbiguousWide, and a tab the
// tab stop width.  A text of one ASCII byte is 1 column (a control character
// too) or, for a tab, the tab stop width; inside longer texts controls count 0.
//
// Texts need not be valid UTF-8: a byte that does not start a valid sequence
// counts one column.  Terminal escape sequences (CSI "ESC [ ... final" and OSC
// "ESC ] ... BEL or ESC \") count nothing.
//
// Every function here depends on its arguments alone: nothing is remembered,
// and the tab stop is asked for only when a tab is met.  Nothing fails or
// reports; safe from any thread.
#ifndef ORVANEL_TEXTTABLE_WIDTH_MEASURE_H_
#define ORVANEL_TEXTTABLE_WIDTH_MEASURE_H_

#include <optional>
#include <string_view>

#include "texttable/tab_stop.h"
#include "texttable/width_modes.h"

namespace orvanel::texttable {

// Columns of one code point.
int CodePointWidth(char32_t cp, WidthModes modes, const TabStop& tab_stop);

// Columns of a text.
int MeasureDisplayWidth(std::string_view text, WidthModes modes, const TabStop& tab_stop);

// The width of the texts that are measured before anything else is looked at
// (the empty text and one ASCII byte), or nullopt for any other text.
inline std::optional<int> TrivialWidth(std::string_view text, const TabStop& tab_stop) {
  if (text.empty()) return 0;
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    return text[0] == '\t' ? tab_stop.Width() : 1;
  }
  return std::nullopt;
}

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_WIDTH_MEASURE_H_
