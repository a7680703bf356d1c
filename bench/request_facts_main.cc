// request_facts: what scripts/bench.sh needs to build its references from
// the program's own code rather than from copies.
//
//   request_facts header   the quotation request's header lines, one a line,
//                          in the order and form the client puts them on the
//                          wire, which is what `curl -H @FILE` takes
//   request_facts titles   the report's column titles, one a line, in the
//                          columns' order
//
// Exits 2 with a usage line for any other argument.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "client/get_latest.h"
#include "client/service_client.h"
#include "report/print_table.h"

namespace {

int PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "header") {
    // The same request GetLatest sends; the address does not change the
    // header lines.
    const orvanel::Request request{"POST", std::string(orvanel::GetLatestURL),
                                   orvanel::GetLatestHeader()};
    return PrintLines(orvanel::WireHeaderLines(request));
  }
  if (what == "titles") return PrintLines(orvanel::ColumnTitles());
  std::fputs("usage: request_facts header|titles\n", stderr);
  return 2;
}
