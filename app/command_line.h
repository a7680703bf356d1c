// The command line: one boolean option, `author`, read the way the usual
// single-dash option parsers read it.
//
// Arguments after argument 0 are read one at a time.  Parsing stops, without
// error, at "--" (consumed), at a lone "-", and at any argument that does not
// begin with "-"; the rest is ignored.  "-name" and "--name" are the same;
// "-name=value" gives a value, and a following argument is never a value.
// "-h" and "-help" ask for the usage text.  The last occurrence decides.
#ifndef ORVANEL_APP_COMMAND_LINE_H_
#define ORVANEL_APP_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>

namespace orvanel {

struct CommandLine {
  enum class Outcome { kRun, kHelp, kError };
  Outcome outcome = Outcome::kRun;
  bool author = false;
  std::string error;  // the parser's message when outcome is kError
};

// Parses the arguments that follow argument 0.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// The usage text, naming argument 0 as the operating system passed it.
std::string UsageText(std::string_view argv0);

}  // namespace orvanel

#endif  // ORVANEL_APP_COMMAND_LINE_H_
