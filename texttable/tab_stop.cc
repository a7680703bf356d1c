#include "texttable/tab_stop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace orvanel::texttable {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxTabStop = 32;

// Languages whose files a project's editor settings usually indent by tab
// width; the project probe and the .editorconfig sections both use them.
constexpr std::array<std::string_view, 6> kSourceSuffixes = {".go", ".py",   ".js",
                                                             ".ts", ".java", ".rs"};

// bufio-style line limit: a line, its line feed included, must fit in 64 KiB.
constexpr std::size_t kMaxEditorConfigLine = 64 * 1024 - 1;

// The most of an .editorconfig file read: an editor's settings take a few
// hundred bytes, and a file of many megabytes (or one that grows while it
// is read) must not hold up the table.  A file is taken to end here.
constexpr std::size_t kMaxEditorConfigBytes = 1 << 20;

// The most read of all the .editorconfig files on one walk: each file's cap
// alone would let a tree thousands of folders deep, a capped file in each,
// cost seconds.  Two files' worth, so that a file cut at its cap still
// leaves the one above it to be read.
constexpr std::size_t kMaxEditorConfigWalkBytes = 2 * kMaxEditorConfigBytes;

// Removes White_Space characters at both ends.
std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedRune r = text::DecodeRune(text, pos);
    if (!r.valid || !text::IsWhiteSpace(r.code_point)) {
      begin = std::min(begin, pos);
      end = pos + r.length;
    }
    pos += r.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// A decimal integer with an optional sign, clamped to the 32-bit range; 0
// when the text is anything else (empty, spaces, other characters).
int ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A value above 0 capped at the largest tab stop, or nullopt.
std::optional<int> PositiveTabStop(int value) {
  if (value <= 0) return std::nullopt;
  return std::min(value, kMaxTabStop);
}

std::optional<int> TabStopFromVariables(const EnvLookup& env) {
  for (const char* name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    if (const auto value = env(name)) {
      if (const auto tab = PositiveTabStop(ParseDecimal(*value))) return tab;
    }
  }
  return std::nullopt;
}

// ----- .editorconfig -----------------------------------------------------------

bool IsCountingSection(std::string_view name) {
  if (name == "*") return true;
  return std::any_of(kSourceSuffixes.begin(), kSourceSuffixes.end(),
                     [&](std::string_view suffix) { return name.contains(suffix); });
}

// Follows one line of an .editorconfig file; returns the tab stop it settles.
std::optional<int> EditorConfigLine(std::string_view raw, bool& in_counting_section) {
  const std::string_view line = TrimWhiteSpace(raw);
  if (line.empty() || line.front() == '#' || line.front() == ';') return std::nullopt;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    in_counting_section = IsCountingSection(line.substr(1, line.size() - 2));
    return std::nullopt;
  }
  const std::size_t eq = line.find('=');
  if (!in_counting_section || eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimWhiteSpace(line.substr(0, eq));
  const std::string_view value = TrimWhiteSpace(line.substr(eq + 1));
  if (key == "tab_width" || (key == "indent_size" && value != "tab")) {
    return PositiveTabStop(ParseDecimal(value));
  }
  return std::nullopt;
}

// A file descriptor, closed when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }  // negative when the open failed

 private:
  int fd_;
};

// Opening without blocking and then asking the open file what it is: a FIFO
// would otherwise block the open (and a device its reads) for good, and a
// check of the path before opening could be raced by a rename.  O_NONBLOCK
// changes nothing for the reads of a regular file.
int OpenWithoutBlocking(const fs::path& file) {
  return open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The tab stop one .editorconfig file sets, or nullopt (no file, not a
// regular file, unreadable, no such line, or a line too long before one was
// found).  Only the first kMaxEditorConfigBytes are read, and no more than
// `walk_budget`, which is reduced by what is read.
std::optional<int> ReadEditorConfig(const fs::path& file, const OpenForReading& open_file,
                                    std::size_t& walk_budget) {
  const OpenFile opened(open_file(file));
  const int fd = opened.fd();
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  bool in_counting_section = false;
  std::string line;
  std::array<char, 16 * 1024> buffer;
  for (std::size_t left = std::min(kMaxEditorConfigBytes, walk_budget); left > 0;) {
    const ssize_t n = read(fd, buffer.data(), std::min(buffer.size(), left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    left -= static_cast<std::size_t>(n);
    walk_budget -= static_cast<std::size_t>(n);
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
      line.append(chunk.substr(0, lf));
      chunk.remove_prefix(lf + 1);
      if (line.size() > kMaxEditorConfigLine) return std::nullopt;
      if (const auto tab = EditorConfigLine(line, in_counting_section)) return tab;
      line.clear();
    }
    line.append(chunk);
    if (line.size() > kMaxEditorConfigLine) return std::nullopt;
  }
  return EditorConfigLine(line, in_counting_section);
}

// The nearest .editorconfig from dir upwards that sets a tab stop, within
// kMaxEditorConfigWalkBytes read in all.  The root's own file is never read:
// it belongs to no project.
std::optional<int> NearestEditorConfig(fs::path dir, const OpenForReading& open_file) {
  std::size_t walk_budget = kMaxEditorConfigWalkBytes;
  while (walk_budget > 0 && !dir.empty() && dir != dir.root_path()) {
    if (const auto tab = ReadEditorConfig(dir / ".editorconfig", open_file, walk_budget)) {
      return tab;
    }
    fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return std::nullopt;
}

// ----- the working directory and the terminal ------------------------------------

// Whether dir looks like the top of a project whose sources use 4-column tabs.
bool HasProjectFiles(const fs::path& dir) {
  static constexpr std::array<std::string_view, 15> kProjectFiles = {
      "go.mod",         "go.sum",       "package.json",     "package-lock.json", "yarn.lock",
      "pnpm-lock.yaml", "setup.py",     "pyproject.toml",   "requirements.txt",  "Pipfile",
      "pom.xml",        "build.gradle", "build.gradle.kts", "Cargo.toml",        "composer.json"};
  std::error_code ec;
  for (const std::string_view name : kProjectFiles) {
    if (fs::exists(fs::symlink_status(dir / name, ec))) return true;
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const std::string_view suffix : kSourceSuffixes) {
      if (name.ends_with(suffix)) return true;
    }
  }
  return false;
}

std::optional<int> TabStopFromFiles(const fs::path& cwd, const OpenForReading& open_file) {
  if (cwd.empty()) return std::nullopt;
  if (const auto tab = NearestEditorConfig(cwd, open_file)) return tab;
  if (HasProjectFiles(cwd)) return 4;
  return std::nullopt;
}

std::optional<int> TabStopForTerminal(const EnvLookup& env) {
  const auto term = env("TERM");
  if (!term) return std::nullopt;
  const std::string lower = LowerForMatching(*term);
  if (lower.contains("vt52")) return 2;
  for (const std::string_view name : {"xterm", "screen", "tmux", "linux", "ansi", "rxvt"}) {
    if (lower.contains(name)) return 8;
  }
  return std::nullopt;
}

}  // namespace

int ComputeTabStopWidth(const EnvLookup& env, const fs::path& cwd) {
  return ComputeTabStopWidth(env, cwd, OpenWithoutBlocking);
}

int ComputeTabStopWidth(const EnvLookup& env, const fs::path& cwd,
                        const OpenForReading& open_file) {
  if (const auto tab = TabStopFromVariables(env)) return *tab;
  if (const auto tab = TabStopFromFiles(cwd, open_file)) return *tab;
  return TabStopForTerminal(env).value_or(8);
}

TabStop::TabStop(EnvLookup env, WorkingDirectory cwd)
    : env_(std::move(env)), cwd_(std::move(cwd)) {}

TabStop::TabStop(int width) {
  std::call_once(once_, [&] { width_ = width; });
}

int TabStop::Width() const {
  std::call_once(once_, [this] { width_ = ComputeTabStopWidth(env_, cwd_()); });
  return width_;
}

}  // namespace orvanel::texttable
