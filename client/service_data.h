// What an executable is built to talk to: its client options and the roots
// it trusts.
//
// The client declares them and every executable links exactly one set of
// definitions.  The program links orvanel_service_data: the shipped options
// (a default ClientOptions) and the compiled-in bundle (data/roots.pem,
// Mozilla's CA list in its single-file PEM form) with its index and no added
// roots.  The test build links its own set, taken from its environment, so
// that both run the very same code.  All of them are read-only for the whole
// run.
#ifndef ORVANEL_CLIENT_SERVICE_DATA_H_
#define ORVANEL_CLIENT_SERVICE_DATA_H_

#include <span>
#include <string_view>

#include "client/client_options.h"
#include "client/root_index.h"

namespace orvanel {

// The client options ServiceClient is configured with.
ClientOptions ServiceOptions();

// The PEM bundle the trust store is built from.
std::string_view RootBundle();

// RootBundle's index by subject (client/root_index.h), made with it at build
// time.
std::span<const RootIndexEntry> RootIndex();

// Roots trusted beside RootBundle, a PEM bundle without an index (the trust
// store makes one at the first exchange): none in the program.
std::string_view AddedRoots();

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_SERVICE_DATA_H_
