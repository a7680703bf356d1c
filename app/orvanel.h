// The program: start-up and dispatch.
//
// Start-up parses the command line (a bad one ends the run with status 2, a
// request for help with status 0, before anything else), decides the display
// width modes from the environment and completes the service client.  The
// main routine then prints the author screen, or fetches the quotations and
// prints the report, or logs the failure on standard error.  Every run that
// gets that far ends with status 0, also when standard output or standard
// error is a closed pipe: a failed write is ignored like any other.
#ifndef ORVANEL_APP_ORVANEL_H_
#define ORVANEL_APP_ORVANEL_H_

#include <cstddef>
#include <string_view>

#include "client/service_client.h"

namespace orvanel {

// Where the quotations come from.  The program itself always uses the
// compiled-in bundle and address; the test build points elsewhere.
struct ServiceEndpoint {
  std::string_view root_bundle;
  std::string_view url;
  std::size_t max_body_bytes = kMaxReplyBodyBytes;
};

ServiceEndpoint CompiledInEndpoint();

// Runs the program; returns the exit status.
int RunOrvanel(int argc, const char* const* argv, const ServiceEndpoint& endpoint);

}  // namespace orvanel

#endif  // ORVANEL_APP_ORVANEL_H_
