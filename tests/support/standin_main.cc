// orvanel_standin: the loopback stand-in as a program, for trying the test
// build of orvanel by hand.  Never installed.
//
//   orvanel_standin REPLY.json CA_OUT.pem
//   orvanel_standin --endless=gzip|plain CA_OUT.pem
//
// Writes the run's test CA to CA_OUT.pem, prints the endpoint URL on one
// line of standard output and then answers every request with REPLY.json
// (status 200, Content-Type application/json) until SIGINT or SIGTERM.
// --endless answers instead with a body that never ends: gzip-coded zeros
// (64 KiB on the wire inflate to 64 MiB), or plain blanks.
// For example:
//   orvanel_standin tests/testdata/latest_reply.json /tmp/ca.pem > /tmp/url &
//   ORVANEL_TEST_URL=$(cat /tmp/url) ORVANEL_TEST_ROOTS=/tmp/ca.pem orvanel_testbuild
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/gzip.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace {

using orvanel::testing::ScriptedReply;

// The reply named by the first argument; false when it cannot be read.
bool ReplyFor(const std::string& source, ScriptedReply& reply) {
  if (source == "--endless=gzip") {
    const auto& zeros = orvanel::testing::EndlessZeros();
    reply = {.headers = {{"Content-Encoding", "gzip"}}, .body = zeros.start, .endless = zeros.repeat};
    return true;
  }
  if (source == "--endless=plain") {
    reply = {.endless = std::string(65536, ' ')};
    return true;
  }
  std::ifstream file(source, std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  reply = {.headers = {{"Content-Type", "application/json;charset=UTF-8"}}, .body = body.str()};
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: orvanel_standin REPLY.json|--endless=gzip|--endless=plain CA_OUT.pem\n",
               stderr);
    return 2;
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

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::fprintf(stderr, "orvanel_standin: %zu request(s) answered\n", standin.RequestHeads().size());
  return 0;
}
