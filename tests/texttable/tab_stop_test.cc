#include "texttable/tab_stop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/texttable/width_test_support.h"

namespace orvanel::texttable {
namespace {

namespace fs = std::filesystem;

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

// Only a regular file is read: anything else of the name is passed over as
// if absent, without blocking, and the file above decides.
TEST_F(TabStopFilesTest, EditorConfigThatIsNoRegularFileIsPassedOver) {
  Write(cwd_.parent_path() / ".editorconfig", "[*]\ntab_width = 3\n");
  static const struct {
    const char* kind;
    bool (*make)(const fs::path& file);
    int want;
  } kCases[] = {
      {"a FIFO without a writer, whose open would block",
       [](const fs::path& file) { return mkfifo(file.c_str(), 0600) == 0; }, 3},
      {"a directory", [](const fs::path& file) { return fs::create_directory(file); }, 3},
      {"a link to a regular file, which is read",
       [](const fs::path& file) {
         Write(file.parent_path() / "linked", "[*]\ntab_width = 5\n");
         fs::create_symlink("linked", file);
         return true;
       },
       5},
  };
  const fs::path file = cwd_ / ".editorconfig";
  for (const auto& c : kCases) {
    ASSERT_TRUE(c.make(file)) << c.kind;
    EXPECT_EQ(Compute(), c.want) << c.kind;
    fs::remove(file);
  }
}

// Of a file only the first 1 MiB counts, as if the file ended there; the
// file above decides when nothing in that part does.
TEST_F(TabStopFilesTest, EditorConfigIsReadUpToItsFirstMebibyte) {
  constexpr std::size_t kCap = std::size_t{1} << 20;
  // `bytes` of lines of 1 KiB that set nothing.
  const auto filler = [](std::size_t bytes) {
    std::string lines(bytes, 'x');
    for (std::size_t lf = 1023; lf < bytes; lf += 1024) lines[lf] = '\n';
    lines.back() = '\n';
    return lines;
  };
  constexpr std::string_view kHead = "[*]\n";
  constexpr std::string_view kSetting = "tab_width = 2";
  Write(cwd_.parent_path() / ".editorconfig", "[*]\ntab_width = 3\n");
  static const struct {
    std::size_t filler;
    int want;
    const char* why;
  } kCases[] = {
      {kCap - kHead.size() - kSetting.size(), 2, "the setting ends at the last byte read"},
      {kCap - kHead.size() - kSetting.size() + 1, 3, "its last byte is past the cap"},
      {2 * kCap, 3, "the setting lies far past the cap"},
  };
  for (const auto& c : kCases) {
    Write(cwd_ / ".editorconfig", std::string(kHead) + filler(c.filler) + std::string(kSetting));
    EXPECT_EQ(Compute(), c.want) << c.why;
  }
}

TEST_F(TabStopFilesTest, MissingWorkingDirectoryFallsThrough) {
  fs::remove_all(top_);
  EXPECT_EQ(Compute({{"TERM", "vt52"}}), 2);
}

TEST(TabStopTest, SourcesAreReadOnceAtTheFirstWidth) {
  const auto looked_up = std::make_shared<std::vector<std::string>>();
  int cwd_calls = 0;
  const TabStop tab_stop(FakeEnv({{"TS", "3"}, {"TERM", "vt52"}}, looked_up), [&] {
    ++cwd_calls;
    return fs::path();
  });
  EXPECT_TRUE(looked_up->empty()) << "variables read before the width was asked for";
  EXPECT_EQ(cwd_calls, 0) << "working directory read before the width was asked for";

  EXPECT_EQ(tab_stop.Width(), 3);
  EXPECT_EQ(tab_stop.Width(), 3);
  EXPECT_EQ(cwd_calls, 1);
  EXPECT_EQ(*looked_up, (std::vector<std::string>{"TABWIDTH", "TS"}));

  EXPECT_EQ(TabStop(5).Width(), 5);
}

}  // namespace
}  // namespace orvanel::texttable
