#include "texttable/display_width.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace orvanel::texttable {
namespace {

namespace fs = std::filesystem;

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr int kMaxTabStop = 32;

// ----- the process-wide state: modes, memo, tab stop width -----------------

// Both flags in one atomic so that a reader never sees half of an update
// (only tests change the modes after start-up).
constexpr unsigned kAmbiguousWideBit = 1;
constexpr unsigned kNarrowBoxDrawingBit = 2;
std::atomic<unsigned> g_modes{0};

WidthMemo& ProcessMemo() {
  static WidthMemo memo;
  return memo;
}

// ----- text helpers ----------------------------------------------------------

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <std::size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

// Lower case for comparing against the ASCII names below.  Besides A-Z only
// two code points have a simple lower-case mapping into ASCII, U+0130 (to i)
// and the Kelvin sign U+212A (to k); every other character lower-cases to a
// non-ASCII character, which can never complete an ASCII match, so it is left
// as it is.
std::string LowerForMatching(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedRune r = text::DecodeRune(text, pos);
    if (r.code_point >= 'A' && r.code_point <= 'Z') {
      out += static_cast<char>(r.code_point - 'A' + 'a');
    } else if (r.valid && r.code_point == 0x130) {
      out += 'i';
    } else if (r.valid && r.code_point == 0x212A) {
      out += 'k';
    } else {
      out.append(text.substr(pos, r.length));
    }
    pos += r.length;
  }
  return out;
}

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

// ----- modes -------------------------------------------------------------------

// Terminals whose fonts and renderers draw East Asian ambiguous characters
// narrow, whatever the locale.
constexpr std::array<std::string_view, 19> kModernTerminals = {
    "vscode",
    "visual studio code",
    "iterm.app",
    "iterm2",
    "windows terminal",
    "windowsterminal",
    "alacritty",
    "kitty",
    "hyper",
    "tabby",
    "terminus",
    "fluentterminal",
    "warp",
    "ghostty",
    "rio",
    "jetbrains-jediterm",
    "xterm-kitty",
    "xterm-ghostty",
    "wezterm",
};

bool IsSetAndNotEmpty(const EnvLookup& env, const char* name) {
  const std::optional<std::string> value = env(name);
  return value.has_value() && !value->empty();
}

bool IsModernTerminal(const EnvLookup& env) {
  if (const auto program = env("TERM_PROGRAM");
      program && IsOneOf(LowerForMatching(*program), kModernTerminals)) {
    return true;
  }
  for (const char* name : {"TERM_PROGRAM_WSL", "VTE_VERSION", "ALACRITTY_LOG"}) {
    if (IsSetAndNotEmpty(env, name)) return true;
  }
  const auto term = env("TERM");
  if (!term) return false;
  const std::string lower = LowerForMatching(*term);
  return IsOneOf(lower, kModernTerminals) ||
         (Contains(lower, "xterm") && !Contains(lower, "xterm-mono")) ||
         Contains(lower, "screen") || Contains(lower, "tmux");
}

bool IsCjkLocale(const EnvLookup& env) {
  std::optional<std::string> locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = env(name);
    if (locale && !locale->empty()) break;
    locale.reset();
  }
  if (!locale || *locale == "C" || *locale == "POSIX") return false;
  std::string_view name = *locale;
  name = name.substr(0, name.find('.'));
  name = name.substr(0, name.find('@'));
  const std::string lower = LowerForMatching(name);

  static constexpr std::array<std::string_view, 10> kLanguages = {
      "zh", "ja", "ko", "chi", "zho", "jpn", "kor", "chinese", "japanese", "korean"};
  for (const std::string_view language : kLanguages) {
    if (lower.starts_with(language)) return true;
  }
  static constexpr std::array<std::string_view, 8> kRegions = {"cn", "tw", "hk", "mo",
                                                               "jp", "kr", "kp", "sg"};
  std::string_view rest = lower;
  const std::size_t first_cut = rest.find('_');
  if (first_cut == std::string_view::npos) return false;
  rest.remove_prefix(first_cut + 1);
  while (true) {
    const std::size_t cut = rest.find('_');
    if (IsOneOf(rest.substr(0, cut), kRegions)) return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

// The value of EASTASIAN_WIDTH when it forces a mode.
std::optional<bool> ForcedAmbiguousWide(const EnvLookup& env) {
  const auto value = env("EASTASIAN_WIDTH");
  if (!value || value->empty()) return std::nullopt;
  const std::string lower = LowerForMatching(*value);
  if (IsOneOf(lower, std::array<std::string_view, 4>{"1", "on", "true", "yes"})) return true;
  if (IsOneOf(lower, std::array<std::string_view, 4>{"0", "off", "false", "no"})) return false;
  return std::nullopt;
}

// ----- tab stop width ----------------------------------------------------------

// Languages whose files a project's editor settings usually indent by tab
// width; the project probe and the .editorconfig sections both use them.
constexpr std::array<std::string_view, 6> kSourceSuffixes = {".go", ".py",   ".js",
                                                             ".ts", ".java", ".rs"};

// bufio-style line limit: a line, its line feed included, must fit in 64 KiB.
constexpr std::size_t kMaxEditorConfigLine = 64 * 1024 - 1;

bool IsCountingSection(std::string_view name) {
  if (name == "*") return true;
  return std::any_of(kSourceSuffixes.begin(), kSourceSuffixes.end(),
                     [&](std::string_view suffix) { return Contains(name, suffix); });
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

// The tab stop one .editorconfig file sets, or nullopt (no file, unreadable,
// no such line, or a line too long before one was found).
std::optional<int> ReadEditorConfig(const fs::path& file) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"),
                                                               &std::fclose);
  if (stream == nullptr) return std::nullopt;
  bool in_counting_section = false;
  std::string line;
  std::array<char, 16 * 1024> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stream.get())) > 0) {
    std::string_view chunk(buffer.data(), n);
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
  if (std::ferror(stream.get())) return std::nullopt;
  return EditorConfigLine(line, in_counting_section);
}

// The nearest .editorconfig from dir upwards that sets a tab stop.  The
// root's own file is never read: it belongs to no project.
std::optional<int> NearestEditorConfig(fs::path dir) {
  while (!dir.empty() && dir != dir.root_path()) {
    if (const auto tab = ReadEditorConfig(dir / ".editorconfig")) return tab;
    fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return std::nullopt;
}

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

std::optional<int> TabStopForTerminal(const EnvLookup& env) {
  const auto term = env("TERM");
  if (!term) return std::nullopt;
  const std::string lower = LowerForMatching(*term);
  if (Contains(lower, "vt52")) return 2;
  for (const std::string_view name : {"xterm", "screen", "tmux", "linux", "ansi", "rxvt"}) {
    if (Contains(lower, name)) return 8;
  }
  return std::nullopt;
}

// ----- measuring ---------------------------------------------------------------

// The end of the escape sequence starting at text[pos] (an ESC), or pos when
// none starts there: a control sequence ESC [ params* intermediates* final,
// or an operating-system command ESC ] ... ended by BEL or ESC \ on the same
// line.
std::size_t EscapeSequenceEnd(std::string_view text, std::size_t pos) {
  const auto in = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    if (i >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[i]);
    return b >= lo && b <= hi;
  };
  if (pos + 1 >= text.size()) return pos;
  std::size_t i = pos + 2;
  if (text[pos + 1] == '[') {
    while (in(i, 0x30, 0x3F)) ++i;
    while (in(i, 0x20, 0x2F)) ++i;
    return in(i, 0x40, 0x7E) ? i + 1 : pos;
  }
  if (text[pos + 1] == ']') {
    for (; i < text.size() && text[i] != '\n'; ++i) {
      if (static_cast<unsigned char>(text[i]) == kBel) return i + 1;
      if (static_cast<unsigned char>(text[i]) == kEsc && i + 1 < text.size() &&
          text[i + 1] == '\\') {
        return i + 2;
      }
    }
  }
  return pos;
}

std::string RemoveEscapeSequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t esc = text.find(static_cast<char>(kEsc), pos);
    if (esc == std::string_view::npos) break;
    const std::size_t end = EscapeSequenceEnd(text, esc);
    // An ESC that starts no sequence stays, and counts 0 like any control.
    const std::size_t keep_until = end == esc ? esc + 1 : esc;
    out.append(text.substr(pos, keep_until - pos));
    pos = end == esc ? esc + 1 : end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

int CodePointWidthIn(char32_t cp, WidthModes modes) {
  if (modes.NarrowBoxDrawing && cp >= 0x2500 && cp <= 0x257F) return 1;
  if (cp == '\t') return TabStopWidth();
  if (cp < 0x80) return cp >= 0x20 && cp <= 0x7E ? 1 : 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  switch (text::WidthClassOf(cp)) {
    case text::WidthClass::kZero:
      return 0;
    case text::WidthClass::kWide:
      return 2;
    case text::WidthClass::kAmbiguous:
      return modes.AmbiguousWide ? 2 : 1;
    case text::WidthClass::kDefault:
      break;
  }
  return 1;
}

// Texts answered without the memo: the empty text and one ASCII byte.
std::optional<int> TrivialWidth(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    return text[0] == '\t' ? TabStopWidth() : 1;
  }
  return std::nullopt;
}

int SumOfCodePoints(std::string_view text, WidthModes modes) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {  // the common case, without the decoder
      ++width;
      ++pos;
      continue;
    }
    const text::DecodedRune r = text::DecodeRune(text, pos);
    // An undecodable byte stands for U+FFFD, one column in either mode.
    width += r.valid ? CodePointWidthIn(r.code_point, modes) : 1;
    pos += r.length;
  }
  return width;
}

}  // namespace

// ----- modes -------------------------------------------------------------------

EnvLookup ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

WidthModes DecideWidthModes(const EnvLookup& env) {
  const bool modern = IsModernTerminal(env);
  const std::optional<bool> forced = ForcedAmbiguousWide(env);
  WidthModes modes;
  if (forced) {
    modes.AmbiguousWide = *forced;
  } else {
    modes.AmbiguousWide = !modern && IsCjkLocale(env);
  }
  modes.NarrowBoxDrawing = modes.AmbiguousWide && modern;
  return modes;
}

void InitDisplayWidthModes() {
  const WidthModes modes = DecideWidthModes(ProcessEnvironment());
  g_modes.store((modes.AmbiguousWide ? kAmbiguousWideBit : 0) |
                    (modes.NarrowBoxDrawing ? kNarrowBoxDrawingBit : 0),
                std::memory_order_relaxed);
}

void SetWidthModesForTesting(WidthModes modes) {
  g_modes.store((modes.AmbiguousWide ? kAmbiguousWideBit : 0) |
                    (modes.NarrowBoxDrawing ? kNarrowBoxDrawingBit : 0),
                std::memory_order_relaxed);
  ProcessMemo().Clear();
}

WidthModes CurrentWidthModes() {
  const unsigned bits = g_modes.load(std::memory_order_relaxed);
  return {(bits & kAmbiguousWideBit) != 0, (bits & kNarrowBoxDrawingBit) != 0};
}

// ----- tab stop width ----------------------------------------------------------

int ComputeTabStopWidth(const EnvLookup& env, const fs::path& cwd) {
  for (const char* name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    if (const auto value = env(name)) {
      if (const auto tab = PositiveTabStop(ParseDecimal(*value))) return *tab;
    }
  }
  if (!cwd.empty()) {
    if (const auto tab = NearestEditorConfig(cwd)) return *tab;
    if (HasProjectFiles(cwd)) return 4;
  }
  return TabStopForTerminal(env).value_or(8);
}

int TabStopWidth() {
  static std::once_flag once;
  static int width = 8;
  std::call_once(once, [] {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) cwd.clear();
    width = ComputeTabStopWidth(ProcessEnvironment(), cwd);
  });
  return width;
}

// ----- measuring ---------------------------------------------------------------

int CodePointWidth(char32_t cp) { return CodePointWidthIn(cp, CurrentWidthModes()); }

int MeasureDisplayWidth(std::string_view text, WidthModes modes) {
  if (const auto width = TrivialWidth(text)) return *width;
  if (text.find(static_cast<char>(kEsc)) == std::string_view::npos) {
    return SumOfCodePoints(text, modes);
  }
  return SumOfCodePoints(RemoveEscapeSequences(text), modes);
}

int DisplayWidth(std::string_view text, WidthMemo& memo) {
  if (const auto width = TrivialWidth(text)) return *width;
  const WidthModes modes = CurrentWidthModes();
  if (const auto hit = memo.Find(modes.AmbiguousWide, text)) return *hit;
  const int width = MeasureDisplayWidth(text, modes);
  memo.Insert(modes.AmbiguousWide, text, width);
  return width;
}

int DisplayWidth(std::string_view text) { return DisplayWidth(text, ProcessMemo()); }

// ----- memo --------------------------------------------------------------------

std::size_t WidthMemo::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::string_view>{}(key.text) ^ static_cast<std::size_t>(key.ambiguous_wide);
}

WidthMemo::WidthMemo(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  index_.reserve(capacity_ + 1);
}

std::optional<int> WidthMemo::Find(bool ambiguous_wide, std::string_view text) {
  const std::lock_guard lock(mu_);
  const auto it = index_.find(Key{ambiguous_wide, text});
  if (it == index_.end()) return std::nullopt;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->width;
}

void WidthMemo::Insert(bool ambiguous_wide, std::string_view text, int width) {
  const std::lock_guard lock(mu_);
  if (const auto it = index_.find(Key{ambiguous_wide, text}); it != index_.end()) {
    it->second->width = width;
    entries_.splice(entries_.begin(), entries_, it->second);
    return;
  }
  entries_.push_front(Entry{ambiguous_wide, std::string(text), width});
  index_.emplace(Key{ambiguous_wide, entries_.front().text}, entries_.begin());
  if (entries_.size() > capacity_) {
    const Entry& oldest = entries_.back();
    index_.erase(Key{oldest.ambiguous_wide, oldest.text});
    entries_.pop_back();
  }
}

void WidthMemo::Clear() {
  const std::lock_guard lock(mu_);
  index_.clear();
  entries_.clear();
}

std::size_t WidthMemo::size() const {
  const std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace orvanel::texttable
