// request_facts: the quotation request's header lines, one a line, in the
// order and form the client puts them on the wire, which is what
// `curl -H @FILE` takes: scripts/bench.sh's curl reference sends the
// program's own header rather than a copy of it.
//
// Exits 2 with a usage line when given any argument.
#include <cstdio>
#include <string>

#include "client/client_options.h"
#include "client/get_latest.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: request_facts\n", stderr);
    return 2;
  }
  // The same request GetLatest sends; the address does not change the
  // header lines.
  const orvanel::Request request{"POST", std::string(orvanel::ClientOptions{}.get_latest_url),
                                 orvanel::GetLatestHeader()};
  for (const std::string& line : orvanel::WireHeaderLines(request)) {
    std::printf("%s\n", line.c_str());
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
