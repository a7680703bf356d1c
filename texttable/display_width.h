// Display width: how many terminal columns a text occupies.
//
// The measure is a plain sum over code points (no grapheme clusters): Han and
// other East Asian wide characters count 2, combining marks and format
// characters 0, and East Asian ambiguous characters 1 or 2 depending on the
// AmbiguousWide mode.  Both modes are decided once at start-up from the
// environment (InitDisplayWidthModes) and never change afterwards.
//
// Texts need not be valid UTF-8: a byte that does not start a valid sequence
// counts one column.  Terminal escape sequences (CSI "ESC [ ... final" and OSC
// "ESC ] ... BEL or ESC \") count nothing.  Nothing here fails or reports.
//
// Thread safety: every function may be called from several threads once the
// modes are decided.  The memo of DisplayWidth has a lock of its own, and the
// tab stop width is computed once, by its first caller, while later callers
// wait for it.
#ifndef ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_
#define ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvanel::texttable {

// The two width modes.
struct WidthModes {
  bool AmbiguousWide = false;     // ambiguous code points count 2 columns
  bool NarrowBoxDrawing = false;  // U+2500..U+257F count 1 column

  bool operator==(const WidthModes&) const = default;
};

// Decides the modes from the process environment and installs them.  Called
// once from the program's start-up, before anything is measured.
void InitDisplayWidthModes();

// The modes currently installed.
WidthModes CurrentWidthModes();

// Columns of one code point under the current modes.
int CodePointWidth(char32_t cp);

// Columns of a text (UTF-8, not necessarily valid).  Never fails.  A text of
// one ASCII byte is 1 column (a control character too) or, for a tab, the tab
// stop width; inside longer texts controls count 0 and tabs the tab stop width.
int DisplayWidth(std::string_view text);

// The number of columns a tab stands for, 1 to 32.  Decided at the first call
// from the environment, the nearest .editorconfig, the project files in the
// working directory and the terminal type (see ComputeTabStopWidth).
int TabStopWidth();

// ---------------------------------------------------------------------------
// The parts below are exposed so that they can be exercised without touching
// the process environment, the working directory or the process-wide memo.

// Reads one environment variable: nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The lookup backed by the process environment.
EnvLookup ProcessEnvironment();

// The modes for an environment:
//  - EASTASIAN_WIDTH, when set to one of 1/on/true/yes or 0/off/false/no in
//    any case, forces AmbiguousWide; other values are passed over;
//  - otherwise a modern terminal (TERM_PROGRAM, TERM, VTE_VERSION, ...) keeps
//    it off, and elsewhere a CJK locale (LC_ALL, LC_CTYPE, LANG) turns it on;
//  - NarrowBoxDrawing holds when AmbiguousWide is on in a modern terminal,
//    whose fonts draw box drawing narrow whatever the ambiguous width.
WidthModes DecideWidthModes(const EnvLookup& env);

// The tab stop width, first source that yields one: TABWIDTH, TS, VIM_TABSTOP
// (a positive integer); the nearest .editorconfig from cwd upwards, the root's
// own file excepted (tab_width, or indent_size other than "tab", in a section
// "*" or one naming a .go/.py/.js/.ts/.java/.rs pattern); 4 when cwd holds a
// common project file or a source file of those languages; TERM (2 for vt52,
// 8 for xterm, screen, tmux, linux, ansi, rxvt); else 8.  Always 1 to 32.
// An empty cwd skips the two file sources.
int ComputeTabStopWidth(const EnvLookup& env, const std::filesystem::path& cwd);

// Installs modes in place of InitDisplayWidthModes and empties the process
// memo, whose entries are only valid under the modes they were measured in.
// For tests; the program itself never changes the modes after start-up.
void SetWidthModesForTesting(WidthModes modes);

// Columns of a text under the given modes, without any memo.
int MeasureDisplayWidth(std::string_view text, WidthModes modes);

// A bounded memo of measured widths, keyed by (AmbiguousWide, text), that
// drops the least recently used entry when a new one would exceed its
// capacity.  Lookups and insertions are O(1) and take the memo's own lock.
class WidthMemo {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  // REQUIRES: capacity > 0.
  explicit WidthMemo(std::size_t capacity = kDefaultCapacity);
  WidthMemo(const WidthMemo&) = delete;
  WidthMemo& operator=(const WidthMemo&) = delete;

  // The remembered width; a hit makes the entry the most recently used.
  std::optional<int> Find(bool ambiguous_wide, std::string_view text);

  // Remembers a width (a present key is refreshed and made most recent).
  void Insert(bool ambiguous_wide, std::string_view text, int width);

  void Clear();
  std::size_t size() const;

 private:
  struct Entry {
    bool ambiguous_wide;
    std::string text;
    int width;
  };
  // Views into the entries' own strings, which list nodes never move.
  struct Key {
    bool ambiguous_wide;
    std::string_view text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

// DisplayWidth with a memo of the caller's instead of the process memo.
int DisplayWidth(std::string_view text, WidthMemo& memo);

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_DISPLAY_WIDTH_H_
