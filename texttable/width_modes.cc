/*
 * Turns environment variables into the two width modes. Terminal detection and the forced value
 * are read first; the locale is consulted only when nothing is forced and the terminal is not a
 * modern one. Names are passed through LowerForMatching before they are compared with the
 * lowercase tables.
 */
#include "texttable/width_modes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::texttable {
namespace {

template <std::size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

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

// Listed names must match whole, while the other tests accept a part: "xterm-256color" passes
// through "xterm", but "xterm-mono" does not.
bool IsModernTerminalType(std::string_view term) {
  const std::string lower = LowerForMatching(term);
  return IsOneOf(lower, kModernTerminals) ||
         (lower.contains("xterm") && !lower.contains("xterm-mono")) || lower.contains("screen") ||
         lower.contains("tmux");
}

bool IsModernTerminal(const EnvLookup& env) {
  if (const auto program = env("TERM_PROGRAM");
      program && IsOneOf(LowerForMatching(*program), kModernTerminals)) {
    return true;
  }
  // For these variables any non-empty value is enough; what it says is not looked at.
  for (const char* name : {"TERM_PROGRAM_WSL", "VTE_VERSION", "ALACRITTY_LOG"}) {
    if (IsSetAndNotEmpty(env, name)) return true;
  }
  const auto term = env("TERM");
  return term && IsModernTerminalType(*term);
}

// The first non-empty of LC_ALL, LC_CTYPE and LANG.
std::optional<std::string> LocaleName(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<std::string> locale = env(name);
    // The first non-empty variable decides alone: with LC_ALL "en_US" and LANG "ja_JP", the
    // Japanese locale is never seen.
    if (locale && !locale->empty()) return locale;
  }
  return std::nullopt;
}

// Whether a part of the locale after its language names a CJK region.
bool HasCjkRegion(std::string_view lower) {
  static constexpr std::array<std::string_view, 8> kRegions = {"cn", "tw", "hk", "mo",
                                                               "jp", "kr", "kp", "sg"};
  const std::size_t first_cut = lower.find('_');
  if (first_cut == std::string_view::npos) return false;
  std::string_view rest = lower.substr(first_cut + 1);
  // Tests each part between underscores, the last one included: "en_us_hk" tries "us", then "hk",
  // and returns true.
  while (true) {
    const std::size_t cut = rest.find('_');
    if (IsOneOf(rest.substr(0, cut), kRegions)) return true;
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

bool IsCjkLocale(const EnvLookup& env) {
  const std::optional<std::string> locale = LocaleName(env);
  if (!locale || *locale == "C" || *locale == "POSIX") return false;
  std::string_view name = *locale;
  // Codeset and modifier are cut off so that the last region part compares whole: "en_SG.UTF-8"
  // becomes "en_sg", matches no language and is accepted for "sg". "C.UTF-8" is reduced to "C",
  // which matches neither table.
  name = name.substr(0, name.find('.'));
  name = name.substr(0, name.find('@'));
  const std::string lower = LowerForMatching(name);

  static constexpr std::array<std::string_view, 10> kLanguages = {
      "zh", "ja", "ko", "chi", "zho", "jpn", "kor", "chinese", "japanese", "korean"};
  for (const std::string_view language : kLanguages) {
    if (lower.starts_with(language)) return true;
  }
  return HasCjkRegion(lower);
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

}  // namespace

WidthModes DecideWidthModes(const EnvLookup& env) {
  const bool modern = IsModernTerminal(env);
  const std::optional<bool> forced = ForcedAmbiguousWide(env);
  WidthModes modes;
  if (forced) {
    modes.AmbiguousWide = *forced;
  } else {
    modes.AmbiguousWide = !modern && IsCjkLocale(env);
  }
  // Without a forced value a modern terminal has already turned AmbiguousWide off, so this becomes
  // true only when EASTASIAN_WIDTH forces wide characters there.
  modes.NarrowBoxDrawing = modes.AmbiguousWide && modern;
  return modes;
}

}  // namespace orvanel::texttable
