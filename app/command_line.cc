/*
 * Turns the arguments into a CommandLine value and prints nothing; showing the error or usage text
 * is the caller's part. ParseCommandLine goes left to right and returns at the first help request
 * or bad flag, so later words are not examined.
 */
#include "app/command_line.h"

#include <array>
#include <optional>

#include "text/quote.h"

namespace orvanel {
namespace {

// Matches exact spellings only: "tRUE" or an empty value gives nullopt, which is distinct from
// false.
std::optional<bool> ParseBool(std::string_view value) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (value == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (value == f) return false;
  }
  return std::nullopt;
}

CommandLine Failure(std::string message) {
  return CommandLine{CommandLine::Outcome::kError, false, std::move(message)};
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine result;
  for (std::string_view arg : args) {
    // The size test also makes the read of arg[1] below valid.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // "---x" leaves "-x" and "-=1" leaves "=1"; both are refused.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failure("bad flag syntax: " + std::string(arg));
    }
    std::optional<std::string_view> value;
    // Splits at the first "=", so "author=a=b" has the value "a=b".
    if (const std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Tested before the value is looked at, so "-h=false" also asks for help.
    if (name == "h" || name == "help") {
      result.outcome = CommandLine::Outcome::kHelp;
      return result;
    }
    if (name != "author") {
      return Failure("flag provided but not defined: -" + std::string(name));
    }
    // "-author=" does have a value, an empty one, so it goes on to ParseBool and is an error.
    if (!value) {
      result.author = true;
      continue;
    }
    const std::optional<bool> parsed = ParseBool(*value);
    if (!parsed) {
      return Failure("invalid boolean value " + text::QuoteText(*value) + " for -" +
                     std::string(name) + ": parse error");
    }
    result.author = *parsed;
  }
  return result;
}

std::string UsageText(std::string_view argv0) {
  // The option's usage text is empty, and its default (false) is the zero
  // value, so the entry has no note after the tab.
  return "Usage of " + std::string(argv0) + ":\n  -author\n    \t\n";
}

}  // namespace orvanel
