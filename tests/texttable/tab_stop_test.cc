#include "texttable/tab_stop.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/texttable/width_test_support.h"

namespace orvanel::texttable {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// `bytes` of lines of 1 KiB that set nothing.
std::string Filler(std::size_t bytes) {
  std::string lines(bytes, 'x');
  for (std::size_t lf = 1023; lf < bytes; lf += 1024) lines[lf] = '\n';
  lines.back() = '\n';
  return lines;
}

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
  constexpr std::size_t kCap = kMebibyte;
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
    Write(cwd_ / ".editorconfig", std::string(kHead) + Filler(c.filler) + std::string(kSetting));
    EXPECT_EQ(Compute(), c.want) << c.why;
  }
}

// A tree of .editorconfig files served from memory: the file `distance`
// folders above the working directory (0 is its own) is FileAt(distance),
// or none.  Each open makes a fresh in-memory regular file; a duplicate of
// its descriptor shares its offset, which tells how much of it was read.
class FakeEditorConfigs {
 public:
  using FileAt = std::optional<std::string> (*)(int distance);

  FakeEditorConfigs(fs::path cwd, FileAt file_at) : cwd_(std::move(cwd)), file_at_(file_at) {}
  ~FakeEditorConfigs() { CountLastFile(); }
  FakeEditorConfigs(const FakeEditorConfigs&) = delete;
  FakeEditorConfigs& operator=(const FakeEditorConfigs&) = delete;

  OpenForReading Opener() {
    return [this](const fs::path& file) { return Open(file); };
  }
  int files_opened() const { return files_opened_; }
  std::size_t bytes_read() {
    CountLastFile();
    return bytes_read_;
  }

 private:
  static int Depth(const fs::path& path) {
    return static_cast<int>(std::distance(path.begin(), path.end()));
  }

  int Open(const fs::path& file) {
    // The walk closes each file before it opens the next one.
    CountLastFile();
    const std::optional<std::string> text = file_at_(Depth(cwd_) - Depth(file.parent_path()));
    if (!text) {
      errno = ENOENT;
      return -1;
    }
    const int fd = memfd_create("editorconfig", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text->data(), text->size()) != static_cast<ssize_t>(text->size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
      ADD_FAILURE() << "cannot serve " << file << ": " << std::strerror(errno);
      return -1;
    }
    last_file_ = dup(fd);
    ++files_opened_;
    return fd;
  }

  void CountLastFile() {
    if (last_file_ < 0) return;
    bytes_read_ += static_cast<std::size_t>(lseek(last_file_, 0, SEEK_CUR));
    close(last_file_);
    last_file_ = -1;
  }

  fs::path cwd_;
  FileAt file_at_;
  int last_file_ = -1;
  int files_opened_ = 0;
  std::size_t bytes_read_ = 0;
};

// The walk up reads 2 MiB of .editorconfig files in all, however deep the
// tree and however large its files: the file that spends the last byte is
// taken to end there, and none above it is opened.  A tree of honest files
// is read to its top.
TEST(TabStopWalkTest, EditorConfigsAreReadWithinTwoMebibytesInAll) {
  constexpr std::size_t kBudget = 2 * kMebibyte;
  constexpr int kDeep = 1900;
  static const struct {
    const char* why;
    int depth;  // folders from the working directory to the topmost file
    FakeEditorConfigs::FileAt file_at;
    int want;
    int want_files;  // -1: not checked
  } kCases[] = {
      {"an honest deep tree is read to the file at its top", kDeep,
       [](int distance) -> std::optional<std::string> {
         if (distance == kDeep) return "[*]\ntab_width = 5\n";
         return "root = false\n[*.md]\ntab_width = 2\n";
       },
       5, kDeep + 1},
      {"a mebibyte in every folder: the walk ends after two", kDeep,
       [](int distance) -> std::optional<std::string> {
         if (distance == kDeep) return "[*]\ntab_width = 5\n";
         return Filler(kMebibyte);
       },
       8, -1},
      {"files cut short by a too long line add up to the bound", kDeep,
       [](int distance) -> std::optional<std::string> {
         if (distance == kDeep) return "[*]\ntab_width = 5\n";
         return "[*]\n" + std::string(70000, 'x') + "\ntab_width = 2\n";
       },
       8, -1},
      {"the setting ends at the walk's last byte", 3,
       [](int distance) -> std::optional<std::string> {
         if (distance == 0) return Filler(kMebibyte);
         if (distance == 1) return Filler(kMebibyte / 2);
         if (distance == 2) return "[*]\n" + Filler(kMebibyte / 2 - 4 - 13) + "tab_width = 2";
         return "[*]\ntab_width = 3\n";
       },
       2, 3},
      {"the setting ends past it, and the file above is never opened", 3,
       [](int distance) -> std::optional<std::string> {
         if (distance == 0) return Filler(kMebibyte);
         if (distance == 1) return Filler(kMebibyte / 2);
         if (distance == 2) return "[*]\n" + Filler(kMebibyte / 2 - 4 - 13 + 1) + "tab_width = 2";
         return "[*]\ntab_width = 3\n";
       },
       8, 3},
  };
  for (const auto& c : kCases) {
    // Nothing of this tree is on disk; the path only gives the walk its steps.
    fs::path cwd = "/orvanel_tab_stop_fake_tree";
    for (int i = 0; i < c.depth; ++i) cwd /= "d";
    FakeEditorConfigs files(cwd, c.file_at);
    EXPECT_EQ(ComputeTabStopWidth(FakeEnv({}), cwd, files.Opener()), c.want) << c.why;
    EXPECT_LE(files.bytes_read(), kBudget) << c.why;
    if (c.want_files >= 0) {
      EXPECT_EQ(files.files_opened(), c.want_files) << c.why;
    }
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
