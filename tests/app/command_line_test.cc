/*
 * Checks command line parsing and the usage text by calling both functions directly, without
 * starting a process. A table pairs argument lists with the outcome expected of each, and one loop
 * parses every row and compares the fields that its outcome gives meaning to. The usage text is
 * compared whole, in a test of its own.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel {
namespace {

using Outcome = CommandLine::Outcome;

// The lists leave out argument 0, so the empty one stands for a run without options. An option
// without "=" does not take the next word as its value: {"-author", "false"} expects true, while
// {"-author=false"} would set it to false.
TEST(ParseCommandLineTest, Cases) {
  static const struct {
    std::vector<std::string_view> args;
    Outcome outcome;
    bool author;        // when the outcome is kRun
    // The expected text holds escapes spelled out: "\\t" here is a backslash and a t, two
    // characters, where the argument's "\t" is a single tab byte.
    const char* error;  // when the outcome is kError
  } kCases[] = {
      {{}, Outcome::kRun, false, ""},
      // Values, with one or two dashes.
      {{"-author"}, Outcome::kRun, true, ""},
      {{"--author"}, Outcome::kRun, true, ""},
      {{"-author=true"}, Outcome::kRun, true, ""},
      {{"-author=1"}, Outcome::kRun, true, ""},
      {{"-author=T"}, Outcome::kRun, true, ""},
      {{"-author=TRUE"}, Outcome::kRun, true, ""},
      {{"-author=True"}, Outcome::kRun, true, ""},
      {{"-author=t"}, Outcome::kRun, true, ""},
      {{"--author=false"}, Outcome::kRun, false, ""},
      {{"-author=0"}, Outcome::kRun, false, ""},
      {{"-author=F"}, Outcome::kRun, false, ""},
      {{"-author=FALSE"}, Outcome::kRun, false, ""},
      {{"-author=False"}, Outcome::kRun, false, ""},
      {{"-author=f"}, Outcome::kRun, false, ""},
      // Bad values, quoted with escapes.
      {{"-author=yes"},
       Outcome::kError,
       false,
       "invalid boolean value \"yes\" for -author: parse error"},
      {{"-author="}, Outcome::kError, false, "invalid boolean value \"\" for -author: parse error"},
      {{"-author=\t"},
       Outcome::kError,
       false,
       "invalid boolean value \"\\t\" for -author: parse error"},
      {{"-author=tRUE"},
       Outcome::kError,
       false,
       "invalid boolean value \"tRUE\" for -author: parse error"},
      {{"-author=a=b"},
       Outcome::kError,
       false,
       "invalid boolean value \"a=b\" for -author: parse error"},
      {{"-author=\"\\"},
       Outcome::kError,
       false,
       "invalid boolean value \"\\\"\\\\\" for -author: parse error"},
      {{"-author=\xff"},
       Outcome::kError,
       false,
       "invalid boolean value \"\\xff\" for -author: parse error"},
      // Where parsing ends.
      {{"-author", "false"}, Outcome::kRun, true, ""},
      {{"word", "-author"}, Outcome::kRun, false, ""},
      {{"--", "-author"}, Outcome::kRun, false, ""},
      {{"-", "-author"}, Outcome::kRun, false, ""},
      {{"-author", "--", "-x"}, Outcome::kRun, true, ""},
      // The last occurrence decides; an error after a good option still fails.
      {{"-author=0", "-author"}, Outcome::kRun, true, ""},
      {{"-author", "-author=false"}, Outcome::kRun, false, ""},
      {{"-author", "-x"}, Outcome::kError, false, "flag provided but not defined: -x"},
      // Unknown names and bad syntax.
      {{"-x"}, Outcome::kError, false, "flag provided but not defined: -x"},
      {{"-Author"}, Outcome::kError, false, "flag provided but not defined: -Author"},
      {{"-x=1"}, Outcome::kError, false, "flag provided but not defined: -x"},
      {{"---author"}, Outcome::kError, false, "bad flag syntax: ---author"},
      {{"-=1"}, Outcome::kError, false, "bad flag syntax: -=1"},
      {{"--=1"}, Outcome::kError, false, "bad flag syntax: --=1"},
      // Help, whatever its value, and before anything after it is looked at.
      {{"-h"}, Outcome::kHelp, false, ""},
      {{"-help"}, Outcome::kHelp, false, ""},
      {{"--h"}, Outcome::kHelp, false, ""},
      {{"--help"}, Outcome::kHelp, false, ""},
      {{"-help=nonsense"}, Outcome::kHelp, false, ""},
      {{"-h", "-x"}, Outcome::kHelp, false, ""},
  };
  for (const auto& c : kCases) {
    std::string label;
    // Rows have no names, so a failure is identified by its arguments. The brackets keep word
    // boundaries visible: {"-author", "false"} becomes "[-author][false]". The empty list gives an
    // empty label.
    for (std::string_view a : c.args) label.append("[").append(a).append("]");
    const CommandLine parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome) << label;
    // In rows with another outcome the table's false only fills the column, so nothing is asserted
    // about the option there, even after a good -author as in {"-author", "-x"}.
    if (c.outcome == Outcome::kRun) {
      EXPECT_EQ(parsed.author, c.author) << label;
    }
    if (c.outcome == Outcome::kError) {
      EXPECT_EQ(parsed.error, c.error) << label;
    }
  }
}

TEST(UsageTextTest, NamesArgumentZeroAndTheOneOption) {
  // Argument 0 appears as given, with its "./" kept. The option's second line is four spaces and a
  // tab with nothing after them, and that trailing blank is part of the expected text.
  EXPECT_EQ(UsageText("./orvanel"), "Usage of ./orvanel:\n  -author\n    \t\n");
}

}  // namespace
}  // namespace orvanel
