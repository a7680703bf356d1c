#include "texttable/width_modes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/texttable/width_test_support.h"

namespace orvanel::texttable {
namespace {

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

}  // namespace
}  // namespace orvanel::texttable
