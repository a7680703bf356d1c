#include "app/orvanel.h"

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/author.h"
#include "app/command_line.h"
#include "app/failure_log.h"
#include "app/relro.h"
#include "client/get_latest.h"
#include "client/service_client.h"
#include "report/print_table.h"
#include "text/standard_streams.h"
#include "texttable/display_width.h"

namespace orvanel {
namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusUnwritten = 1;
constexpr int kStatusBadCommandLine = 2;

// Reads the command line; returns an exit status when the run ends here.
std::optional<int> StartUp(int argc, const char* const* argv, bool& author) {
  const std::string_view argv0 = argc > 0 ? argv[0] : "orvanel";
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  const CommandLine command_line = ParseCommandLine(words);
  switch (command_line.outcome) {
    case CommandLine::Outcome::kHelp:
      text::WriteOut(text::kStandardError, UsageText(argv0));
      return kStatusOk;
    case CommandLine::Outcome::kError:
      text::WriteOut(text::kStandardError, command_line.error + "\n" + UsageText(argv0));
      return kStatusBadCommandLine;
    case CommandLine::Outcome::kRun:
      break;
  }
  author = command_line.author;
  return std::nullopt;
}

// The status of a run that printed to `out`: a report or screen that could
// not be written fails the run, with one line naming the cause.  A reader
// that went away (`orvanel | head -1`) is not a failure: it took what it
// wanted.
int StatusAfter(const text::StandardOutput& out) {
  const std::error_code& cause = out.error();
  if (!cause || cause == std::errc::broken_pipe) return kStatusOk;
  LogWriteFailure(cause);
  return kStatusUnwritten;
}

}  // namespace

int RunOrvanel(int argc, const char* const* argv) {
  text::ClaimStandardDescriptors();
  // A reader that went away (`orvanel | head -1`) makes writes fail with
  // EPIPE instead of ending the process, so the exit status stays ours.
  std::signal(SIGPIPE, SIG_IGN);
  ProtectRelocatedData();
  bool author = false;
  if (const std::optional<int> status = StartUp(argc, argv, author)) return *status;
  // The width modes and the client are set up on every run that gets past
  // the command line, the author screen's included, so that both roads start
  // the same way.
  texttable::InitDisplayWidthModes();
  ConfigureServiceClient();

  text::StandardOutput out;
  if (author) {
    AuthorInformation(out);
    return StatusAfter(out);
  }
  // The failure line may quote the whole reply body: it is held to the
  // report's bound too.
  const std::size_t max_report_bytes = MaxReportBytes(ServiceClient.options().max_body_bytes);
  const Result<std::vector<GetLatestData>> list = GetLatest();
  if (!list) {
    LogFetchFailure(list.error().message, max_report_bytes);
    return kStatusOk;
  }
  // A report too large to print is a failed fetch like any other.
  if (auto printed = PrintTable(*list, texttable::ProcessWidthContext(), out, max_report_bytes);
      !printed) {
    LogFetchFailure(printed.error(), max_report_bytes);
  }
  return StatusAfter(out);
}

}  // namespace orvanel
