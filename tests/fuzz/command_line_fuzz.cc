// Fuzz target: argument vectors for the option parser.  The input is split
// at NUL bytes into arguments.  A refused command line always carries a
// message and the other outcomes never do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  const orvanel::CommandLine parsed = orvanel::ParseCommandLine(args);
  const bool refused = parsed.outcome == orvanel::CommandLine::Outcome::kError;
  if (refused == parsed.error.empty()) std::abort();
  if (orvanel::UsageText(args.front()).empty()) std::abort();
  return 0;
}
