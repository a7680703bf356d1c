// Shared by the width tests: the three combinations of modes the program can
// decide, and fake environments (variables from a map, with a note of every
// lookup, so that a test can tell which sources were consulted).
#ifndef ORVANEL_TESTS_TEXTTABLE_WIDTH_TEST_SUPPORT_H_
#define ORVANEL_TESTS_TEXTTABLE_WIDTH_TEST_SUPPORT_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "texttable/environment.h"
#include "texttable/width_modes.h"

namespace orvanel::texttable {

inline constexpr WidthModes kNarrow{.AmbiguousWide = false, .NarrowBoxDrawing = false};
inline constexpr WidthModes kWide{.AmbiguousWide = true, .NarrowBoxDrawing = false};
inline constexpr WidthModes kWideNarrowBoxes{.AmbiguousWide = true, .NarrowBoxDrawing = true};

using Variables = std::map<std::string, std::string>;

// Looks variables up in `vars`; when `looked_up` is given, appends each name
// asked for to it (from one thread only).
inline EnvLookup FakeEnv(Variables vars, std::shared_ptr<std::vector<std::string>> looked_up = {}) {
  return [vars = std::move(vars), looked_up](const char* name) -> std::optional<std::string> {
    if (looked_up) looked_up->push_back(name);
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

inline std::string Describe(const Variables& env) {
  std::string out;
  for (const auto& [name, value] : env) out += name + "=\"" + value + "\" ";
  return out.empty() ? "(empty environment)" : out;
}

}  // namespace orvanel::texttable

#endif  // ORVANEL_TESTS_TEXTTABLE_WIDTH_TEST_SUPPORT_H_
