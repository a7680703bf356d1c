// Heading formatting: turns an identifier-like column title into the words a
// reader expects in a table heading ("buyRate" -> "BUY RATE").
//
// The title is cut into runs of lower-case letters, upper-case letters,
// decimal digits and everything else; an upper-case letter that starts a
// lower-case word moves to that word ("PDFLoader" -> "PDF LOADER"); the runs
// are joined with single spaces, "_" and most "." become spaces, the ends are
// trimmed and every character is upper-cased by its simple mapping.  Han and
// other uncased text passes through unchanged.  A title that is not valid
// UTF-8 is taken as one run, and each invalid byte comes out as U+FFFD.
//
// A pure function; safe from any thread.
#ifndef ORVANEL_TEXTTABLE_FORMAT_HEADING_H_
#define ORVANEL_TEXTTABLE_FORMAT_HEADING_H_

#include <string>
#include <string_view>

namespace orvanel::texttable {

// The heading form of a title.  A title made only of separators gives the
// empty text ("_") or, when it held more than a lone separator run, one
// space ("__").
std::string FormatHeading(std::string_view text);

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_FORMAT_HEADING_H_
