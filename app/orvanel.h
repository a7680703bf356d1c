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

namespace orvanel {

// Runs the program; returns the exit status.  Where the quotations come from
// is the linked service data (client/service_data.h).
int RunOrvanel(int argc, const char* const* argv);

}  // namespace orvanel

#endif  // ORVANEL_APP_ORVANEL_H_
