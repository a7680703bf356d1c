#include "app/orvanel.h"

#include <array>
#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/author.h"
#include "app/command_line.h"
#include "app/failure_log.h"
#include "app/output.h"
#include "app/relro.h"
#include "client/get_latest.h"
#include "client/root_bundle.h"
#include "client/service_client.h"
#include "report/print_table.h"
#include "texttable/display_width.h"

namespace orvanel {
namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusBadCommandLine = 2;

// Reads the command line; returns an exit status when the run ends here.
std::optional<int> StartUp(int argc, const char* const* argv, bool& author) {
  const std::string_view argv0 = argc > 0 ? argv[0] : "orvanel";
  // The words are viewed from a small array on the stack when they fit, so
  // that a run that only prints the author screen never starts the
  // allocator.
  constexpr int kInlineWords = 8;
  std::array<std::string_view, kInlineWords> inline_words;
  std::vector<std::string_view> words;
  std::span<const std::string_view> args;
  if (argc - 1 <= kInlineWords) {
    for (int i = 1; i < argc; ++i) inline_words[static_cast<std::size_t>(i - 1)] = argv[i];
    args = std::span<const std::string_view>(inline_words.data(),
                                             static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  } else {
    words.assign(argv + 1, argv + argc);
    args = words;
  }
  const CommandLine command_line = ParseCommandLine(args);
  switch (command_line.outcome) {
    case CommandLine::Outcome::kHelp:
      WriteOut(kStandardError, UsageText(argv0));
      return kStatusOk;
    case CommandLine::Outcome::kError:
      WriteOut(kStandardError, command_line.error + "\n" + UsageText(argv0));
      return kStatusBadCommandLine;
    case CommandLine::Outcome::kRun:
      break;
  }
  author = command_line.author;
  return std::nullopt;
}

}  // namespace

ServiceEndpoint CompiledInEndpoint() { return {RootBundle(), GetLatestURL}; }

int RunOrvanel(int argc, const char* const* argv, const ServiceEndpoint& endpoint) {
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
  ServiceClient.Configure(endpoint.root_bundle, endpoint.max_body_bytes);

  if (author) {
    AuthorInformation();
    return kStatusOk;
  }
  const Result<std::vector<GetLatestData>> list = GetLatest(ServiceClient, endpoint.url);
  if (!list) {
    LogFetchFailure(list.error().message);
  } else {
    PrintTable(*list);
  }
  return kStatusOk;
}

}  // namespace orvanel
