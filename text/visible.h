// Texts from outside the program made harmless to print on a terminal.
//
// A server's text may hold what a terminal takes for commands: escape and
// control sequences (a clipboard write, a title, a cleared screen), the
// 8-bit CSI, a carriage return that overwrites the start of its line, or a
// bidirectional override that reorders what follows.  These functions show
// such characters in QuoteText's escape forms (\x1b, \r, \a, \u009b, \u202e)
// instead of printing them, and leave every other character as it is: no-break
// spaces, U+3000, joiners and soft hyphens included, so an honest quotation
// text comes out byte for byte as sent.  An escape form is plain ASCII, one
// column per byte.
#ifndef ORVANEL_TEXT_VISIBLE_H_
#define ORVANEL_TEXT_VISIBLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanel::text {

// Whether a terminal may act on `cp` rather than draw it: the C0 controls,
// DEL, the C1 controls U+0080-U+009F, and the bidirectional embeddings,
// overrides and isolates U+202A-U+202E and U+2066-U+2069.
bool IsTerminalControl(char32_t cp);

// For a table cell: every terminal control except the tab and the line feed,
// which the table lays out itself, in its escape form.  Bytes that are not
// valid UTF-8 pass unchanged (the table measures each as one column).
std::string VisibleCellText(std::string_view text);

// The size of VisibleCellText(text), found without making it: escapes make
// a text up to four times longer (a DEL byte is shown as "\x7f"), so a
// caller with a budget counts first.
std::size_t VisibleCellSize(std::string_view text);

// The size of VisibleCellText(text) and how many of its bytes are line
// feeds (kept as they are), found in one walk: what a table draws of a
// text is at least its size without them.
struct VisibleCellExtent {
  std::size_t size;
  std::size_t line_feeds;
};
VisibleCellExtent MeasureVisibleCell(std::string_view text);

// Appends VisibleCellText(text) to `out`.
void AppendVisibleCellText(std::string& out, std::string_view text);

// For a log line: every terminal control in its escape form, except the tab,
// the line feed and a carriage return directly followed by a line feed, so
// that line breaks stay line breaks; and every byte that is not valid UTF-8
// as \xHH (a lone 0x9B is the 8-bit CSI on some terminals).
std::string VisibleLogText(std::string_view text);

// Appends as much of VisibleLogText(text) to `out` as fits in `max_bytes`,
// cut between characters (never inside an escape form or a UTF-8
// sequence); returns how many bytes of `text` were left out (0 when it was
// shown whole).
std::size_t AppendVisibleLogText(std::string& out, std::string_view text, std::size_t max_bytes);

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_VISIBLE_H_
