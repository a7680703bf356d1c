// The program: start-up and dispatch.
//
// Start-up parses the command line (a bad one ends the run with status 2, a
// request for help with status 0, before anything else).  The main routine
// then prints the author screen, or decides the display width modes from the
// environment, completes the service client, fetches the quotations and
// prints the report, or logs the failure on standard error.  Every run that
// gets that far ends with status 0.
#ifndef ORVANEL_APP_ORVANEL_H_
#define ORVANEL_APP_ORVANEL_H_

#include <string_view>

namespace orvanel {

// Where the quotations come from.  The program itself always uses the
// compiled-in bundle and address; the test build points elsewhere.
struct ServiceEndpoint {
  std::string_view root_bundle;
  std::string_view url;
};

ServiceEndpoint CompiledInEndpoint();

// Runs the program; returns the exit status.
int RunOrvanel(int argc, const char* const* argv, const ServiceEndpoint& endpoint);

}  // namespace orvanel

#endif  // ORVANEL_APP_ORVANEL_H_
