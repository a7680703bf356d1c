// What an executable is built to talk to: the bundle of trusted roots, the
// quotation endpoint and the cap on a reply body.
//
// The client declares them and every executable links exactly one set of
// definitions.  The program links orvanel_service_data: the compiled-in
// bundle (data/roots.pem, Mozilla's CA list in its single-file PEM form),
// the bank's address and kMaxReplyBodyBytes.  The test build links its own
// set, taken from its environment, so that both run the very same code.
// All three are read-only for the whole run.
#ifndef ORVANEL_CLIENT_SERVICE_DATA_H_
#define ORVANEL_CLIENT_SERVICE_DATA_H_

#include <cstddef>
#include <string_view>

namespace orvanel {

// The PEM bundle the trust store is built from.
std::string_view RootBundle();

// The quotation endpoint: https, the service's host, the default port, the
// path /exchanges/ns/getLatest.
extern const std::string_view GetLatestURL;

// The largest reply body accepted, counted after decompression.
extern const std::size_t ReplyBodyCap;

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_SERVICE_DATA_H_
