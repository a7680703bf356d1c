// Quoting of texts for messages: the text in double quotes, with a backslash
// before each double quote and backslash, the C escapes \a \b \f \n \r \t \v,
// \xHH for other ASCII controls and for every byte that is not valid UTF-8,
// and \uHHHH or \UHHHHHHHH for other unprintable code points.  Printable
// characters of any script pass unchanged, so a Chinese text stays readable.
//
// Shared by the option parser's messages and the connection's error texts,
// so that a value always looks the same wherever it is reported.
#ifndef ORVANEL_TEXT_QUOTE_H_
#define ORVANEL_TEXT_QUOTE_H_

#include <string>
#include <string_view>

namespace orvanel::text {

// Returns `text` quoted as above.  Never fails; any byte string is accepted.
std::string QuoteText(std::string_view text);

// Appends the escaped form of one code point, without surrounding quotes;
// `quote` is the quote character that must be escaped ('"' or '\'').
void AppendEscapedRune(std::string& out, char32_t cp, char quote);

}  // namespace orvanel::text

#endif  // ORVANEL_TEXT_QUOTE_H_
