#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::text {
namespace {

TEST(QuoteTextTest, EscapesWhatIsNotPrintable) {
  static const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"", R"("")"},
      {"yes", R"("yes")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"'single'", R"("'single'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"工商银行 ünïcode", "\"工商银行 ünïcode\""},
      {"\xC2\x85\xC2\xA0\xC2\xAD", R"("\u0085\u00a0\u00ad")"},  // NEL, no-break space, soft hyphen
      {"\xE2\x80\xA8", R"("\u2028")"},                          // line separator
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},                  // language tag (Cf)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},             // emoji are symbols
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                     // U+FFFD itself is printable
      {"a\xff"
       "b",
       R"("a\xffb")"},                        // invalid byte shows as itself
      {"\xE4\xB8", R"("\xe4\xb8")"},          // cut sequence: byte by byte
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate is invalid
      {"\xC0\xAF", R"("\xc0\xaf")"},          // overlong form is invalid
  };
  for (const auto& c : kCases) EXPECT_EQ(QuoteText(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace orvanel::text
