#include "text/visible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvanel::text {
namespace {

// What a server might slip into a text to command the terminal, and what the
// two uses show of it.
TEST(VisibleTextTest, TerminalControlsAreShownEscaped) {
  static const struct {
    const char* label;
    std::string in;
    std::string cell;
    std::string log;
  } kCases[] = {
      {"clipboard write", "\x1b]52;c;aGk=\a", R"(\x1b]52;c;aGk=\a)", R"(\x1b]52;c;aGk=\a)"},
      {"title", "\x1b]0;owned\x1b\\", R"(\x1b]0;owned\x1b\)", R"(\x1b]0;owned\x1b\)"},
      {"screen clear", "\x1b[2J", R"(\x1b[2J)", R"(\x1b[2J)"},
      {"8-bit CSI",
       "\xC2\x9B"
       "2J",
       R"(\u009b2J)", R"(\u009b2J)"},
      {"right-to-left override",
       "USD\xE2\x80\xAE"
       "DSU",
       R"(USD\u202eDSU)", R"(USD\u202eDSU)"},
      {"isolates", "\xE2\x81\xA6x\xE2\x81\xA9", R"(\u2066x\u2069)", R"(\u2066x\u2069)"},
      {"embedding", "\xE2\x80\xAA", R"(\u202a)", R"(\u202a)"},
      {"bell, NUL, DEL", std::string("\a\0\x7f", 3), R"(\a\x00\x7f)", R"(\a\x00\x7f)"},
      {"lone carriage return", "2025\r1999", R"(2025\r1999)", R"(2025\r1999)"},
      {"line breaks and tabs", "a\tb\nc\r\nd", "a\tb\nc\\r\nd", "a\tb\nc\r\nd"},
      {"carriage return at the end", "a\r", R"(a\r)", R"(a\r)"},
      {"next line (C1)", "\xC2\x85", R"(\u0085)", R"(\u0085)"},
      {"lone 0x9B byte",
       "a\x9b"
       "2J",
       "a\x9b"
       "2J",
       R"(a\x9b2J)"},
      {"cut sequence", "\xE4\xB8", "\xE4\xB8", R"(\xe4\xb8)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(VisibleCellText(c.in), c.cell) << c.label;
    EXPECT_EQ(VisibleCellSize(c.in), c.cell.size()) << c.label;
    EXPECT_EQ(MeasureVisibleCell(c.in).size, c.cell.size()) << c.label;
    EXPECT_EQ(MeasureVisibleCell(c.in).line_feeds,
              static_cast<std::size_t>(std::count(c.cell.begin(), c.cell.end(), '\n')))
        << c.label;
    EXPECT_EQ(VisibleLogText(c.in), c.log) << c.label;
    std::string appended = "<";
    AppendVisibleCellText(appended, c.in);
    EXPECT_EQ(appended, "<" + c.cell) << c.label;
  }
}

// Honest texts pass byte for byte, those that quoting would escape included.
TEST(VisibleTextTest, HonestTextsPassUnchanged) {
  static const std::string kHonest[] = {
      "",
      "美元",
      "2025-11-20 10:30:00",
      "\xC2\xA0\xE3\x80\x80",              // no-break space, ideographic space
      "\xE2\x80\x8D\xC2\xAD",              // zero-width joiner, soft hyphen
      "\xE2\x80\x8E\xE2\x80\x8F",          // left-to-right and right-to-left marks
      "\xE2\x80\xA8\xEF\xBB\xBF",          // line separator, byte order mark
      "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3",  // a flag
      "\\x1b is four characters",
  };
  for (const std::string& text : kHonest) {
    EXPECT_EQ(VisibleCellText(text), text);
    EXPECT_EQ(VisibleLogText(text), text);
  }
}

// A log text within a bound is cut between characters, never inside an
// escape form or a UTF-8 sequence, and says how much of the text was left.
TEST(VisibleTextTest, LogTextIsCutBetweenCharacters) {
  static const struct {
    const char* label;
    std::string in;
    std::size_t max_bytes;
    std::string shown;
    std::size_t left_out;
  } kCases[] = {
      {"fits exactly", "abc", 3, "abc", 0},
      {"plain text cut", "abcd", 3, "abc", 1},
      {"escape form kept whole", "a\x01\x02", 6, R"(a\x01)", 1},
      {"escape form that does not fit", "a\x01", 4, "a", 1},
      {"invalid bytes", "\xff\xff\xff", 9, R"(\xff\xff)", 1},
      {"a Han character kept whole", "美元", 5, "美", 3},
      {"nothing fits", "美", 2, "", 3},
      {"line breaks stay", "a\r\nb", 3, "a\r\n", 1},
  };
  for (const auto& c : kCases) {
    std::string out = "<";
    EXPECT_EQ(AppendVisibleLogText(out, c.in, c.max_bytes), c.left_out) << c.label;
    EXPECT_EQ(out, "<" + c.shown) << c.label;
  }
}

}  // namespace
}  // namespace orvanel::text
