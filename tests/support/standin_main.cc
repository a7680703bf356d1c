// orvanel_standin: the loopback stand-in as a program, for trying the test
// build of orvanel by hand and for the scripts that run it against a static
// build (scripts/lib/standin.sh starts it).  Never installed.
//
//   orvanel_standin REPLY CA_OUT.pem [HELLO_LOG]
//
// Writes the run's test CA to CA_OUT.pem, prints the endpoint URL on one
// line of standard output and then answers every request with REPLY until
// SIGINT or SIGTERM.  REPLY is one of:
//   FILE.json           the file's bytes (status 200, Content-Type
//                       application/json)
//   --endless=gzip      a body that never ends: gzip-coded zeros (64 KiB on
//                       the wire inflate to 64 MiB)
//   --endless=plain     a body of blanks that never ends
//   --long-head=LINE,HEAD  an empty list under a head of about HEAD bytes, in
//                       filler header lines of LINE bytes each (LINE at
//                       least 32)
//   --fill=KIND,BYTES   a body of at most BYTES filled with one kind of
//                       element (tests/support/reply_fillings.h: records,
//                       empty-records, null-records, blanks, line-feeds,
//                       one-cell, wide-cell, tabs-wide-cell, del-cell,
//                       ff-date-time, ff-message, memo-flood,
//                       distinct-records)
//   --stall=head        no answer at all: the request waits until the client
//                       goes (after the TLS handshake)
//   --stall=body        the head and the first half of an empty list, then
//                       nothing until the client goes
//   --flood=FLOOD,SECONDS  TLS 1.3 post-handshake messages, records without
//                       application data, back to back for SECONDS, then an
//                       empty list; FLOOD is key-updates (KeyUpdate) or
//                       tickets (NewSessionTicket)
// With HELLO_LOG, each handshake adds a line there within a tenth of a
// second of its end, telling what the client's first ClientHello offered:
//   groups=4588,29,23 key_shares=4588,29 hello_retry=0 version=772
// (IANA code points of supported_groups and of the key_share entries, in
// order; whether a HelloRetryRequest followed; the version negotiated, 0
// when the handshake failed).
// For example:
//   orvanel_standin tests/testdata/latest_reply.json /tmp/ca.pem > /tmp/url &
//   ORVANEL_TEST_URL=$(cat /tmp/url) ORVANEL_TEST_ROOTS=/tmp/ca.pem orvanel_testbuild
//   orvanel_standin --fill=empty-records,4194304 /tmp/ca.pem
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/gzip.h"
#include "tests/support/reply_fillings.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace {

using orvanel::testing::ScriptedReply;

constexpr char kEmptyList[] = R"({"code":0,"data":[]})";
constexpr char kJson[] = "application/json;charset=UTF-8";

// The reply of "--fill=KIND,BYTES" from "KIND,BYTES"; false for an unknown
// kind or a size that is not a number.
bool FillingFor(const std::string& kind_and_bytes, ScriptedReply& reply) {
  const std::size_t comma = kind_and_bytes.find(',');
  if (comma == std::string::npos) return false;
  const std::string bytes = kind_and_bytes.substr(comma + 1);
  char* end = nullptr;
  const unsigned long long size = std::strtoull(bytes.c_str(), &end, 10);
  if (bytes.empty() || *end != '\0') return false;
  auto body = orvanel::testing::NamedFilling(kind_and_bytes.substr(0, comma), size);
  if (!body) return false;
  reply = {.headers = {{"Content-Type", kJson}}, .body = std::move(*body)};
  return true;
}

// The reply named by the first argument; false when it cannot be read.
bool ReplyFor(const std::string& source, ScriptedReply& reply) {
  if (source == "--endless=gzip") {
    const auto& zeros = orvanel::testing::EndlessZeros();
    reply = {
        .headers = {{"Content-Encoding", "gzip"}}, .body = zeros.start, .endless = zeros.repeat};
    return true;
  }
  if (source == "--endless=plain") {
    reply = {.endless = std::string(65536, ' ')};
    return true;
  }
  if (source == "--stall=head" || source == "--stall=body") {
    reply = {.body = kEmptyList,
             .stall = source == "--stall=head" ? ScriptedReply::Stall::kBeforeHead
                                               : ScriptedReply::Stall::kAfterHead};
    return true;
  }
  if (source.starts_with("--fill=")) return FillingFor(source.substr(7), reply);
  char kind[16] = "";
  unsigned seconds = 0;
  if (std::sscanf(source.c_str(), "--flood=%15[a-z-],%u", kind, &seconds) == 2) {
    const std::string_view named = kind;
    if (named != "key-updates" && named != "tickets") return false;
    reply = {.body = kEmptyList,
             .flood = named == "tickets" ? ScriptedReply::Flood::kSessionTickets
                                         : ScriptedReply::Flood::kKeyUpdates,
             .flood_for = std::chrono::seconds(seconds)};
    return true;
  }
  std::size_t line_bytes = 0;
  std::size_t head_bytes = 0;
  if (std::sscanf(source.c_str(), "--long-head=%zu,%zu", &line_bytes, &head_bytes) == 2) {
    if (line_bytes < 32) return false;
    reply = {.headers = orvanel::testing::FillerFields(line_bytes, head_bytes), .body = kEmptyList};
    return true;
  }
  std::ifstream file(source, std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  reply = {.headers = {{"Content-Type", kJson}}, .body = body.str()};
  return static_cast<bool>(file);
}

std::string JoinNumbers(const std::vector<int>& numbers) {
  std::string out;
  for (const int n : numbers) {
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

// Appends the handshakes from `from` on to the log; returns the new count.
std::size_t LogHandshakes(const orvanel::testing::TlsStandin& standin, std::size_t from,
                          std::FILE* log) {
  const auto& handshakes = standin.Handshakes();
  for (std::size_t i = from; i < handshakes.size(); ++i) {
    const auto& hello = handshakes[i];
    std::fprintf(log, "groups=%s key_shares=%s hello_retry=%d version=%d\n",
                 JoinNumbers(hello.groups).c_str(), JoinNumbers(hello.key_shares).c_str(),
                 hello.hello_retry ? 1 : 0, hello.version);
  }
  std::fflush(log);
  return handshakes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: orvanel_standin"
                 " REPLY.json|--endless=gzip|--endless=plain|--long-head=LINE,HEAD"
                 "|--fill=KIND,BYTES|--stall=head|--stall=body"
                 "|--flood=FLOOD,SECONDS CA_OUT.pem [HELLO_LOG]\n"
                 "  KIND: %.*s\n"
                 "  FLOOD: key-updates, tickets\n",
                 static_cast<int>(orvanel::testing::FillingKinds().size()),
                 orvanel::testing::FillingKinds().data());
    return 2;
  }
  std::FILE* hello_log = nullptr;
  if (argc == 4 && (hello_log = std::fopen(argv[3], "w")) == nullptr) {
    std::fprintf(stderr, "orvanel_standin: cannot write %s\n", argv[3]);
    return 1;
  }
  ScriptedReply reply;
  if (!ReplyFor(argv[1], reply)) {
    std::fprintf(stderr, "orvanel_standin: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ofstream ca_file(argv[2], std::ios::binary);
  ca_file << orvanel::testing::TestPki::Get().ca_pem;
  ca_file.close();
  if (!ca_file) {
    std::fprintf(stderr, "orvanel_standin: cannot write %s\n", argv[2]);
    return 1;
  }

  // Blocked before the server threads start, so they inherit the mask and
  // the signals reach sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  orvanel::testing::TlsStandin standin;
  standin.Enqueue(std::move(reply));
  std::printf("%s\n", standin.Url().c_str());
  std::fflush(stdout);

  // Waits for the signal, writing the handshake log as it grows.
  const timespec tick = {.tv_sec = 0, .tv_nsec = 100'000'000};
  std::size_t logged = 0;
  while (sigtimedwait(&stop, nullptr, &tick) < 0) {
    if (hello_log != nullptr) logged = LogHandshakes(standin, logged, hello_log);
  }
  if (hello_log != nullptr) {
    LogHandshakes(standin, logged, hello_log);
    std::fclose(hello_log);
  }
  std::fprintf(stderr, "orvanel_standin: %zu request(s) answered\n", standin.RequestHeads().size());
  return 0;
}
