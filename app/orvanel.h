// The program: start-up and dispatch.
//
// Start-up parses the command line (a bad one ends the run with status 2, a
// request for help with status 0, before anything else), decides the display
// width modes from the environment and completes the service client.  The
// main routine then prints the author screen, or fetches the quotations and
// prints the report, or logs the failure on standard error.  A run that gets
// that far ends with status 0, a failed fetch included, unless the report or
// the author screen could not be written: then one line on standard error
// names the cause and the status is 1.  A reader that went away (a write
// failing with EPIPE) is no such failure, and a failure line that cannot be
// written is not reported.
#ifndef ORVANEL_APP_ORVANEL_H_
#define ORVANEL_APP_ORVANEL_H_

namespace orvanel {

// Runs the program; returns the exit status.  Where the quotations come from
// is the linked service data (client/service_data.h).
int RunOrvanel(int argc, const char* const* argv);

}  // namespace orvanel

#endif  // ORVANEL_APP_ORVANEL_H_
