#include "texttable/format_heading.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::texttable {
namespace {

TEST(FormatHeadingTest, Cases) {
  static const struct {
    const char* input;
    const char* want;
  } kCases[] = {
      // Word boundaries from case changes, and the capital moving to its word.
      {"ForeignBuy", "FOREIGN BUY"},
      {"foreignBuy", "FOREIGN BUY"},
      {"buyRate", "BUY RATE"},  // the empty run left behind is dropped
      {"PDFLoader", "PDF LOADER"},
      {"XMLParser2Json", "XML PARSER 2 JSON"},
      {"Id2", "ID 2"},
      {"ABC", "ABC"},
      // Separators: "_" runs dropped or turned into spaces, white space runs
      // collapse to one space, other symbols become words of their own.
      {"currency_code", "CURRENCY CODE"},
      {"CNY/USD", "CNY / USD"},
      {"a  \t b", "A B"},
      {"  code ", "CODE"},
      {"_", ""},
      {"__", " "},  // not a lone "_": survives as spaces, then one space
      // "." is kept between digits or spaces, otherwise it becomes a space.
      {"1.5", "1 . 5"},
      {"file.name", "FILE . NAME"},
      {"a-.b", "A -  B"},
      {"..", " "},
      // Non-ASCII: Han unchanged, simple (not full) upper-case mapping,
      // title-case letters are "other".
      {"币种", "币种"},
      {"现汇买入价", "现汇买入价"},
      {"äbcDef", "ÄBC DEF"},
      {"straße", "STRAßE"},  // ß has no simple upper-case mapping
      {"ǅab", "Ǆ AB"},       // ǅ is Lt: a word of its own, upper-cased to Ǆ
      // Invalid UTF-8: one run, no word splitting, the bad byte becomes U+FFFD.
      {"ab\377Cd", "AB\357\277\275CD"},
      {"\xFF.x", "\xEF\xBF\xBD X"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatHeading(c.input), c.want) << "input: \"" << c.input << "\"";
  }
}

}  // namespace
}  // namespace orvanel::texttable
