#include "texttable/display_width.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanel::texttable {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr WidthModes kNarrow{.AmbiguousWide = false, .NarrowBoxDrawing = false};
constexpr WidthModes kWide{.AmbiguousWide = true, .NarrowBoxDrawing = false};
constexpr WidthModes kWideNarrowBoxes{.AmbiguousWide = true, .NarrowBoxDrawing = true};

EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string Describe(const std::map<std::string, std::string>& env) {
  std::string out;
  for (const auto& [name, value] : env) out += name + "=\"" + value + "\" ";
  return out.empty() ? "(empty environment)" : out;
}

// Restores the start-up modes (and an empty process memo) after each test.
class DisplayWidthTest : public ::testing::Test {
 protected:
  void TearDown() override { SetWidthModesForTesting(kNarrow); }
};

// ----- measuring -------------------------------------------------------------

TEST_F(DisplayWidthTest, WidthsInBothAmbiguousModes) {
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
  for (const WidthModes modes : {kNarrow, kWide}) {
    SetWidthModesForTesting(modes);
    for (const auto& c : kCases) {
      const int want = modes.AmbiguousWide ? c.wide : c.narrow;
      EXPECT_EQ(DisplayWidth(c.text), want) << c.why << ", AmbiguousWide=" << modes.AmbiguousWide;
      // The second call is answered by the memo and must agree.
      EXPECT_EQ(DisplayWidth(c.text), want) << c.why << " (memo)";
      EXPECT_EQ(MeasureDisplayWidth(c.text, modes), want) << c.why << " (no memo)";
    }
  }
}

TEST_F(DisplayWidthTest, TabsCountTheTabStopWidth) {
  const int tab = TabStopWidth();
  ASSERT_GE(tab, 1);
  ASSERT_LE(tab, 32);
  EXPECT_EQ(DisplayWidth("\t"), tab);
  EXPECT_EQ(DisplayWidth("a\tb"), 2 + tab);
  EXPECT_EQ(DisplayWidth("\t\t"), 2 * tab);
  EXPECT_EQ(CodePointWidth('\t'), tab);
}

TEST_F(DisplayWidthTest, CodePointRules) {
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
  for (const auto& c : kCases) {
    SetWidthModesForTesting(c.modes);
    EXPECT_EQ(CodePointWidth(c.cp), c.want) << std::hex << "U+" << static_cast<unsigned>(c.cp)
                                            << " AmbiguousWide=" << c.modes.AmbiguousWide
                                            << " NarrowBoxDrawing=" << c.modes.NarrowBoxDrawing;
  }
}

// ----- modes -----------------------------------------------------------------

TEST(WidthModesTest, DecidedFromTheEnvironment) {
  static const struct {
    std::map<std::string, std::string> env;
    WidthModes want;
  } kCases[] = {
      {{}, kNarrow},
      // The variable forces either way, in any terminal and locale.
      {{{"EASTASIAN_WIDTH", "On"}}, kWide},
      {{{"EASTASIAN_WIDTH", "YES"}, {"TERM", "xterm-256color"}}, kWideNarrowBoxes},
      {{{"EASTASIAN_WIDTH", "true"}, {"TERM_PROGRAM_WSL", "1"}}, kWideNarrowBoxes},
      {{{"EASTASIAN_WIDTH", "1"}, {"TERM", "vt100"}}, kWide},
      {{{"EASTASIAN_WIDTH", "off"}, {"TERM", "vt100"}, {"LANG", "zh_CN.UTF-8"}}, kNarrow},
      {{{"EASTASIAN_WIDTH", "No"}, {"TERM", "vt100"}, {"LANG", "ja_JP"}}, kNarrow},
      // Other values, an empty value and untrimmed values are passed over.
      {{{"EASTASIAN_WIDTH", "2"}, {"TERM", "vt100"}, {"LANG", "zh_CN.UTF-8"}}, kWide},
      {{{"EASTASIAN_WIDTH", "2"}, {"TERM", "vt100"}}, kNarrow},
      {{{"EASTASIAN_WIDTH", ""}, {"TERM", "vt100"}, {"LANG", "zh_CN.UTF-8"}}, kWide},
      {{{"EASTASIAN_WIDTH", " on"}}, kNarrow},
      // A modern terminal keeps ambiguous characters narrow in a CJK locale.
      {{{"TERM", "xterm-256color"}, {"LANG", "zh_CN.UTF-8"}}, kNarrow},
      {{{"TERM", "vt100"}, {"LANG", "zh_CN.UTF-8"}}, kWide},
      {{{"TERM", "vt100"}, {"LANG", "en_SG.UTF-8"}}, kWide},
      {{{"TERM", "xterm-mono"}, {"LANG", "ja_JP.UTF-8"}}, kWide},
      {{{"TERM", "tmux-256color"}, {"LANG", "ko_KR"}}, kNarrow},
      {{{"TERM", "screen"}, {"LANG", "ko_KR"}}, kNarrow},
      {{{"TERM", "WezTerm"}, {"LANG", "ko_KR"}}, kNarrow},
      {{{"TERM", "\u212Aitty"}, {"LANG", "ko_KR"}}, kNarrow},  // Kelvin sign lower-cases to k
      {{{"TERM", "linux"}, {"LANG", "ko_KR"}}, kWide},
      {{{"TERM_PROGRAM", "iTerm.app"}, {"LANG", "zh_TW"}}, kNarrow},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"LANG", "zh_TW"}}, kWide},
      {{{"TERM_PROGRAM", "xterm"}, {"LANG", "zh_TW"}}, kWide},  // only TERM is searched
      {{{"VTE_VERSION", "7200"}, {"LANG", "ja_JP.UTF-8"}}, kNarrow},
      {{{"VTE_VERSION", ""}, {"LANG", "ja_JP.UTF-8"}}, kWide},
      {{{"ALACRITTY_LOG", "/tmp/a.log"}, {"LANG", "zh"}}, kNarrow},
      // Locale: first non-empty of LC_ALL, LC_CTYPE, LANG.
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LANG", "zh_CN.UTF-8"}}, kNarrow},
      {{{"LC_ALL", "POSIX"}, {"LANG", "zh_CN.UTF-8"}}, kNarrow},
      {{{"LC_ALL", "ja_JP"}, {"LANG", "en_US.UTF-8"}}, kWide},
      {{{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, kNarrow},
      {{{"LANG", "C.UTF-8"}}, kNarrow},
      {{{"LANG", "en_US.zh_CN"}}, kNarrow},  // cut at the first dot
      {{{"LANG", "en_US@zh_CN"}}, kNarrow},  // cut at the first at sign
      {{{"LANG", "Chinese"}}, kWide},
      {{{"LANG", "Japanese_Japan.932"}}, kWide},
      {{{"LANG", "kor"}}, kWide},
      {{{"LANG", "zhx"}}, kWide},  // a plain prefix test
      {{{"LANG", "en_GB_HK"}}, kWide},
      {{{"LANG", "_cn"}}, kWide},
      {{{"LANG", "cn"}}, kNarrow},  // a region needs a language before it
      {{{"LANG", "en_CNX"}}, kNarrow},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecideWidthModes(FakeEnv(c.env)), c.want) << Describe(c.env);
  }
}

// ----- tab stop width --------------------------------------------------------

TEST(TabStopWidthTest, FromVariablesAndTerminal) {
  static const struct {
    std::map<std::string, std::string> env;
    int want;
  } kCases[] = {
      {{}, 8},
      {{{"TERM", "vt52"}}, 2},
      {{{"TERM", "VT52"}}, 2},
      {{{"TERM", "xterm-256color"}}, 8},
      {{{"TERM", "dumb"}}, 8},
      {{{"TABWIDTH", "4"}, {"TERM", "vt52"}}, 4},
      {{{"TABWIDTH", "40"}}, 32},
      {{{"TABWIDTH", "99999999999"}}, 32},
      {{{"TABWIDTH", "+7"}}, 7},
      {{{"TABWIDTH", " 7"}, {"TERM", "vt52"}}, 2},
      {{{"TABWIDTH", "four"}, {"TERM", "vt52"}}, 2},
      {{{"TABWIDTH", "0"}, {"TS", "3"}}, 3},
      {{{"TABWIDTH", "-5"}, {"VIM_TABSTOP", "6"}}, 6},
      {{{"TABWIDTH", "5"}, {"TS", "2"}, {"VIM_TABSTOP", "3"}}, 5},
      {{{"TS", "-99999999999"}, {"VIM_TABSTOP", "3"}}, 3},
      {{{"TS", ""}, {"VIM_TABSTOP", "1"}}, 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ComputeTabStopWidth(FakeEnv(c.env), fs::path()), c.want) << Describe(c.env);
  }
}

// A fresh directory tree top/parent/cwd under the system's temporary folder.
class TabStopFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = fs::temp_directory_path() /
           ("orvanel_tab_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(top_);
    cwd_ = top_ / "parent" / "cwd";
    fs::create_directories(cwd_);
    if (ComputeTabStopWidth(FakeEnv({}), cwd_) != 8) {
      GTEST_SKIP() << "a file above " << top_ << " already sets a tab width";
    }
  }
  void TearDown() override { fs::remove_all(top_); }

  static void Write(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  int Compute(std::map<std::string, std::string> env = {}) {
    return ComputeTabStopWidth(FakeEnv(std::move(env)), cwd_);
  }

  fs::path top_;
  fs::path cwd_;
};

TEST_F(TabStopFilesTest, EditorConfigContents) {
  static const struct {
    std::string text;
    int want;
    const char* why;
  } kCases[] = {
      {"tab_width = 2\n[*]\n", 8, "lines before the first section never count"},
      {"[*]\ntab_width = 2\n", 2, "section *"},
      {"[*]\ntab_width=2", 2, "last line without line feed"},
      {"  [*]  \r\n\t tab_width = 2 \r\n", 2, "white space and CRLF trimmed"},
      {"[*.md]\ntab_width = 2\n", 8, "section for other files"},
      {"[*.go]\ntab_width = 3\n", 3, "section naming a source suffix"},
      {"[{Makefile,*.py}]\ntab_width = 3\n", 3, "suffix anywhere in the name"},
      {"[*.{go,py}]\ntab_width = 3\n", 8, "brace list names no .go"},
      {"[*]\n[*.md]\ntab_width = 3\n", 8, "a later section stops counting"},
      {"[*.md]\n[*]\ntab_width = 3\n", 3, "a later section starts counting"},
      {"[*]\nindent_size = 4\n", 4, "indent_size"},
      {"[*]\nindent_size = tab\n", 8, "indent_size tab gives nothing"},
      {"[*]\nindent_size = tab\ntab_width = 3\n", 3, "then tab_width decides"},
      {"[*]\nTab_Width = 3\n", 8, "keys are case-sensitive"},
      {"[*]\ntab_width = x\ntab_width = 0\ntab_width = 5\n", 5, "non-positive values skipped"},
      {"[*]\ntab_width = 64\n", 32, "capped at 32"},
      {"[*]\ntab_width 3\n", 8, "line without equals sign"},
      {"[*]\n# tab_width = 3\n; tab_width = 3\n", 8, "comments"},
      {"[*]\ntab_width = 3 # three\n", 8, "no inline comments: value does not parse"},
      {"root = true\n[*]\ntab_width = 6\n", 6, "root declaration is just a line"},
      {"[*]\n" + std::string(65535, 'x') + "\ntab_width = 2\n", 2, "longest allowed line"},
      {"[*]\n" + std::string(65536, 'x') + "\ntab_width = 2\n", 8, "too long a line ends the file"},
  };
  for (const auto& c : kCases) {
    Write(cwd_ / ".editorconfig", c.text);
    EXPECT_EQ(Compute(), c.want) << c.why;
  }
}

TEST_F(TabStopFilesTest, SourcesInOrder) {
  const fs::path parent = cwd_.parent_path();
  // Nothing yet: the terminal decides.
  EXPECT_EQ(Compute({{"TERM", "vt52"}}), 2);

  // Project files only count in the working directory itself.
  Write(parent / "go.mod", "module x\n");
  EXPECT_EQ(Compute(), 8);
  fs::create_directory(cwd_ / "src");
  Write(cwd_ / "README", "");
  EXPECT_EQ(Compute(), 8);
  fs::create_directory(cwd_ / "Cargo.toml");  // of any type
  EXPECT_EQ(Compute({{"TERM", "vt52"}}), 4);
  fs::remove(cwd_ / "Cargo.toml");
  Write(cwd_ / "main.rs", "");
  EXPECT_EQ(Compute(), 4);

  // An .editorconfig above the working directory beats the project files,
  // and one that sets nothing is passed over on the way up.
  Write(top_ / ".editorconfig", "[*]\ntab_width = 5\n");
  EXPECT_EQ(Compute(), 5);
  Write(cwd_ / ".editorconfig", "root = true\n[*.md]\ntab_width = 2\n");
  EXPECT_EQ(Compute(), 5);
  Write(parent / ".editorconfig", "[*]\nindent_size = 3\n");
  EXPECT_EQ(Compute(), 3);
  Write(cwd_ / ".editorconfig", "[*]\ntab_width = 6\n");
  EXPECT_EQ(Compute(), 6);

  // The variables beat every file.
  EXPECT_EQ(Compute({{"VIM_TABSTOP", "7"}}), 7);
}

TEST_F(TabStopFilesTest, UnreadableEditorConfigIsPassedOver) {
  fs::create_directory(cwd_ / ".editorconfig");  // a directory cannot be read as a file
  Write(cwd_.parent_path() / ".editorconfig", "[*]\ntab_width = 3\n");
  EXPECT_EQ(Compute(), 3);
}

TEST_F(TabStopFilesTest, MissingWorkingDirectoryFallsThrough) {
  fs::remove_all(top_);
  EXPECT_EQ(Compute({{"TERM", "vt52"}}), 2);
}

// ----- memo ------------------------------------------------------------------

TEST(WidthMemoTest, DropsTheLeastRecentlyUsed) {
  WidthMemo memo(3);
  memo.Insert(false, "a", 1);
  memo.Insert(false, "b", 2);
  memo.Insert(false, "c", 3);
  EXPECT_EQ(memo.Find(false, "a"), 1);  // a is now the most recent
  memo.Insert(false, "d", 4);           // drops b
  EXPECT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo.Find(false, "b"), std::nullopt);
  memo.Insert(false, "c", 30);  // refreshes c: order c, d, a
  memo.Insert(false, "e", 5);   // drops a
  EXPECT_EQ(memo.Find(false, "a"), std::nullopt);
  EXPECT_EQ(memo.Find(false, "d"), 4);
  EXPECT_EQ(memo.Find(false, "c"), 30);
  EXPECT_EQ(memo.Find(false, "e"), 5);
  EXPECT_EQ(memo.size(), 3u);
}

TEST(WidthMemoTest, KeyedByAmbiguousMode) {
  WidthMemo memo(4);
  memo.Insert(false, "…x", 2);
  EXPECT_EQ(memo.Find(true, "…x"), std::nullopt);
  memo.Insert(true, "…x", 3);
  EXPECT_EQ(memo.Find(false, "…x"), 2);
  EXPECT_EQ(memo.Find(true, "…x"), 3);
}

TEST_F(DisplayWidthTest, MeasuresThroughTheMemo) {
  WidthMemo memo(2);
  memo.Insert(false, "xyz", 42);
  EXPECT_EQ(DisplayWidth("xyz", memo), 42);  // a hit is the result
  EXPECT_EQ(DisplayWidth("x", memo), 1);     // one ASCII byte bypasses the memo
  EXPECT_EQ(DisplayWidth("", memo), 0);
  EXPECT_EQ(memo.size(), 1u);
  EXPECT_EQ(DisplayWidth("…", memo), 1);
  EXPECT_EQ(memo.Find(false, "…"), 1);  // stored under the text as given

  // The same memo serves the other mode without mixing results.
  SetWidthModesForTesting(kWide);
  EXPECT_EQ(DisplayWidth("…", memo), 2);
  SetWidthModesForTesting(kNarrow);
  EXPECT_EQ(DisplayWidth("…", memo), 1);

  // The text with its escape sequences is the key.
  EXPECT_EQ(DisplayWidth("\x1b[1m…\x1b[0m", memo), 1);
  EXPECT_EQ(memo.Find(false, "\x1b[1m…\x1b[0m"), 1);
}

TEST_F(DisplayWidthTest, SeveralThreadsShareTheMemos) {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    texts.push_back(std::string(static_cast<std::size_t>(i % 7 + 1), 'a') + "币种…" +
                    std::to_string(i));
  }
  std::vector<int> want;
  for (const auto& text : texts) want.push_back(MeasureDisplayWidth(text, kNarrow));

  WidthMemo small_memo(16);  // far smaller than the working set: constant eviction
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        const std::size_t i = static_cast<std::size_t>(round * 7 + t * 13) % texts.size();
        if (DisplayWidth(texts[i], small_memo) != want[i]) ++wrong;
        if (DisplayWidth(texts[i]) != want[i]) ++wrong;
        if (TabStopWidth() != DisplayWidth("\t")) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(small_memo.size(), 16u);
}

}  // namespace
}  // namespace orvanel::texttable
