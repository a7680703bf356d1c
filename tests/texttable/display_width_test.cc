// The measure and the context that owns the modes, the tab stop and the
// memo.  Every context here is the test's own; the process's is only read.
#include "texttable/display_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/texttable/width_test_support.h"

namespace orvanel::texttable {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A working directory that skips the file sources of the tab stop.
fs::path NoDirectory() { return fs::path(); }

// ----- measuring -------------------------------------------------------------

TEST(DisplayWidthTest, WidthsInBothAmbiguousModes) {
  static const struct {
    std::string text;
    int narrow;  // AmbiguousWide off
    int wide;    // AmbiguousWide on
    const char* why;
  } kCases[] = {
      {"", 0, 0, "empty text"},
      {"币种", 4, 4, "Han characters are two columns"},
      {"USD", 3, 3, "ASCII letters"},
      {"2024-05-17 09:30:00", 19, 19, "ASCII date and time"},
      {"\n", 1, 1, "one control byte alone counts 1"},
      {"\x1b", 1, 1, "one ESC alone counts 1"},
      {"\x7f", 1, 1, "one DEL alone counts 1"},
      {"a\n", 1, 1, "a control byte inside a text counts 0"},
      {"a\0b"s, 2, 2, "NUL inside a text counts 0"},
      {"\x7f\x7f", 0, 0, "DEL inside a text counts 0"},
      {"a\u0085", 1, 1, "C1 control is zero"},
      {"…", 1, 2, "ambiguous ellipsis"},
      {"·", 1, 2, "ambiguous middle dot"},
      {"\uE000", 1, 2, "private use is ambiguous"},
      {"\U000F0000", 1, 2, "plane 15 private use is ambiguous"},
      {"\uFFFD", 1, 1, "replacement character is never ambiguous"},
      {"─", 1, 2, "box drawing is ambiguous"},
      {"🇨🇳", 4, 4, "a flag is two regional indicators"},
      {"👍🏻", 4, 4, "emoji plus skin-tone modifier"},
      {"❤️", 1, 1, "U+2764 plus variation selector 16"},
      {"e\u0301", 1, 1, "combining acute accent is zero"},
      {"\u1100\u1161\u11A8", 4, 4, "conjoining jamo: wide initial, narrow vowel and final"},
      {"a\u00ADb", 2, 2, "soft hyphen is zero although ambiguous"},
      {"\u3000\u302A", 2, 2, "ideographic tone mark is zero although wide"},
      {"a\u0897", 2, 2, "mark assigned after Unicode 15.0 is not zero"},
      {"\U0001171E", 0, 0, "Ahom medial ra is zero"},
      {"a\u200Bb", 2, 2, "format character (zero width space) is zero"},
      {"a\u2028b", 2, 2, "line separator is zero"},
      {"\uFF21\uFF61", 3, 3, "full-width A is wide, half-width stop narrow"},
      {"\U0003FFFD", 2, 2, "unassigned plane 3 code point defaults to wide"},
      {"\U0002FFFE", 1, 1, "plane 2 noncharacter is outside the wide default"},
      {"\x1b[31mred\x1b[0m", 3, 3, "colour sequences count nothing"},
      {"x\x1b[1 qy", 2, 2, "control sequence with an intermediate byte"},
      {"\x1b]0;title\x07ok", 2, 2, "operating-system command ended by BEL"},
      {"\x1b]8;;http://e.x/\x1b\\link\x1b]8;;\x1b\\", 4, 4, "hyperlink ended by ESC backslash"},
      {"\x1b(B", 2, 2, "ESC starting no sequence stays: ( and B count"},
      {"\x1b[31", 3, 3, "control sequence without final byte stays"},
      {"\x1b]0;t\nab\x07", 6, 6, "command unterminated on its line stays"},
      {"\x1b\x1b[0m…", 1, 2, "lone ESC before a sequence"},
      {"\xff", 1, 1, "invalid byte alone"},
      {"a\xff\xfe\x62", 4, 4, "each invalid byte counts 1"},
      {"\xe4\xb8", 2, 2, "truncated Han sequence: two invalid bytes"},
      {"\xed\xa0\x80", 3, 3, "encoded surrogate is three invalid bytes"},
      {"\xc0\xaf", 2, 2, "overlong form is invalid"},
      {"\xe2\x80\xa6\xe2\x80", 3, 4, "ellipsis then a truncated one"},
  };
  const TabStop tab_stop(8);
  for (const WidthModes modes : {kNarrow, kWide}) {
    WidthContext context(modes, 8);
    for (const auto& c : kCases) {
      const int want = modes.AmbiguousWide ? c.wide : c.narrow;
      EXPECT_EQ(context.DisplayWidth(c.text), want)
          << c.why << ", AmbiguousWide=" << modes.AmbiguousWide;
      // The second call is answered by the memo and must agree.
      EXPECT_EQ(context.DisplayWidth(c.text), want) << c.why << " (memo)";
      EXPECT_EQ(MeasureDisplayWidth(c.text, modes, tab_stop), want) << c.why << " (no memo)";
    }
  }
}

TEST(DisplayWidthTest, TabsCountTheTabStopWidth) {
  WidthContext fixed(kNarrow, 3);
  for (WidthContext* context : {&fixed, &ProcessWidthContext()}) {
    const int tab = context->TabStopWidth();
    ASSERT_GE(tab, 1);
    ASSERT_LE(tab, 32);
    EXPECT_EQ(context->DisplayWidth("\t"), tab);
    EXPECT_EQ(context->DisplayWidth("a\tb"), 2 + tab);
    EXPECT_EQ(context->DisplayWidth("\t\t"), 2 * tab);
    EXPECT_EQ(context->DisplayWidth("币\t\x1b[1m\tx"), 3 + 2 * tab);  // among other kinds
    EXPECT_EQ(context->CodePointWidth('\t'), tab);
  }
  EXPECT_EQ(fixed.TabStopWidth(), 3);
  // Without a context, the process's.
  EXPECT_EQ(DisplayWidth("a\tb"), 2 + TabStopWidth());
  EXPECT_EQ(CodePointWidth('\t'), TabStopWidth());
}

TEST(DisplayWidthTest, CodePointRules) {
  static const struct {
    char32_t cp;
    WidthModes modes;
    int want;
  } kCases[] = {
      {0x2500, kNarrow, 1},
      {0x2500, kWide, 2},
      {0x2500, kWideNarrowBoxes, 1},
      {0x257F, kWideNarrowBoxes, 1},
      {0x2580, kWideNarrowBoxes, 2},  // block elements stay ambiguous
      {0x24FF, kWideNarrowBoxes, 2},
      {0x00B7, kWideNarrowBoxes, 2},
      {0x00, kNarrow, 0},
      {0x1F, kNarrow, 0},
      {0x20, kNarrow, 1},
      {0x7E, kNarrow, 1},
      {0x7F, kNarrow, 0},
      {0x9F, kNarrow, 0},
      {0xD800, kNarrow, 0},
      {0xDFFF, kWide, 0},
      {0x4E00, kNarrow, 2},
      {0xFFFD, kWide, 1},
      {0x1F1E6, kNarrow, 2},
      {0x110000, kWide, 1},
  };
  const TabStop tab_stop(8);
  for (const auto& c : kCases) {
    EXPECT_EQ(CodePointWidth(c.cp, c.modes, tab_stop), c.want)
        << std::hex << "U+" << static_cast<unsigned>(c.cp)
        << " AmbiguousWide=" << c.modes.AmbiguousWide
        << " NarrowBoxDrawing=" << c.modes.NarrowBoxDrawing;
  }
}

// ----- the context -------------------------------------------------------------

TEST(WidthContextTest, ModesAtOnceTabStopSourcesOnlyAtTheFirstTab) {
  const auto looked_up = std::make_shared<std::vector<std::string>>();
  int cwd_calls = 0;
  WidthContext context(
      FakeEnv({{"TERM", "vt100"}, {"LANG", "zh_CN.UTF-8"}, {"TABWIDTH", "3"}}, looked_up), [&] {
        ++cwd_calls;
        return NoDirectory();
      });
  EXPECT_EQ(context.Modes(), kWide);
  const std::vector<std::string> read_when_made = *looked_up;
  for (const char* name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    EXPECT_EQ(std::ranges::count(read_when_made, name), 0) << name << " read when made";
  }

  // Texts without a tab, however they are measured, read nothing more.
  for (const std::string text : {"币种", "…", "a\n", "\x1b[1mx\x1b[0m", "x", "\xff\xfe"}) {
    EXPECT_EQ(context.DisplayWidth(text), MeasureDisplayWidth(text, kWide, TabStop(8))) << text;
  }
  EXPECT_EQ(context.CodePointWidth(U'…'), 2);
  EXPECT_EQ(*looked_up, read_when_made);
  EXPECT_EQ(cwd_calls, 0);

  // The first tab decides the tab stop, once.
  EXPECT_EQ(context.DisplayWidth("a\tb"), 5);
  EXPECT_EQ(cwd_calls, 1);
  EXPECT_EQ(std::ranges::count(*looked_up, "TABWIDTH"), 1);
  EXPECT_EQ(context.DisplayWidth("\t"), 3);
  EXPECT_EQ(context.TabStopWidth(), 3);
  EXPECT_EQ(cwd_calls, 1);
}

TEST(WidthContextTest, MeasuresLongTextsThroughTheMemo) {
  const TabStop tab_stop(8);
  WidthMemo memo(2);
  std::string ellipses;
  for (int i = 0; i < 11; ++i) ellipses += "…";  // 33 bytes
  memo.Insert(false, ellipses, 42);
  EXPECT_EQ(DisplayWidth(ellipses, kNarrow, tab_stop, memo), 42);  // a hit is the result
  // Printable ASCII of any length, and other texts of up to 32 bytes, are
  // measured, never looked up or remembered.
  const std::string long_ascii(33, 'x');
  memo.Insert(false, long_ascii, 42);
  memo.Insert(false, "xy\x01", 42);
  EXPECT_EQ(DisplayWidth(long_ascii, kNarrow, tab_stop, memo), 33);
  EXPECT_EQ(DisplayWidth("xy\x01", kNarrow, tab_stop, memo), 2);
  EXPECT_EQ(DisplayWidth("x", kNarrow, tab_stop, memo), 1);
  EXPECT_EQ(DisplayWidth("", kNarrow, tab_stop, memo), 0);
  EXPECT_EQ(memo.size(), 2u);
  // The ellipses' entry, the least recently used, made room for the last.
  EXPECT_EQ(DisplayWidth(ellipses, kNarrow, tab_stop, memo), 11);
  EXPECT_EQ(memo.Find(false, ellipses), 11);  // stored under the text as given

  // The same memo serves the other mode without mixing results.
  EXPECT_EQ(DisplayWidth(ellipses, kWide, tab_stop, memo), 22);
  EXPECT_EQ(DisplayWidth(ellipses, kNarrow, tab_stop, memo), 11);

  // The text with its escape sequences is the key.
  const std::string styled = "\x1b[1m" + ellipses + "\x1b[0m";
  EXPECT_EQ(DisplayWidth(styled, kNarrow, tab_stop, memo), 11);
  EXPECT_EQ(memo.Find(false, styled), 11);
}

TEST(WidthContextTest, SeveralThreadsShareTheMemosAndTheTabStop) {
  // Longer than the texts that are measured without the memo.
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    texts.push_back(std::string(static_cast<std::size_t>(i % 7 + 1), 'a') + "币种…" +
                    std::string(32, 'b') + std::to_string(i));
  }
  const TabStop tab_stop(8);
  std::vector<int> want;
  for (const auto& text : texts) want.push_back(MeasureDisplayWidth(text, kNarrow, tab_stop));

  WidthMemo small_memo(16);  // far smaller than the working set: constant eviction
  // A tab stop still to be decided, which the threads race to decide.
  WidthContext context(FakeEnv({{"TABWIDTH", "5"}}), NoDirectory);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        const std::size_t i = static_cast<std::size_t>(round * 7 + t * 13) % texts.size();
        if (DisplayWidth(texts[i], kNarrow, tab_stop, small_memo) != want[i]) ++wrong;
        if (context.DisplayWidth(texts[i]) != want[i]) ++wrong;
        if (context.TabStopWidth() != context.DisplayWidth("\t")) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(small_memo.size(), 16u);
  EXPECT_EQ(context.TabStopWidth(), 5);
}

}  // namespace
}  // namespace orvanel::texttable
