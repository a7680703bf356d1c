// The latest-quotation exchange with the bank's public quotation service.
//
// GetLatest sends one POST without a body, carrying the fifteen header fields
// a desktop browser sends from a page of the bank's website, reads the whole
// reply, decodes it and returns its list of quotations.  Nothing is retried;
// the reply's HTTP status is not looked at, only its JSON "code".
#ifndef ORVANEL_CLIENT_GET_LATEST_H_
#define ORVANEL_CLIENT_GET_LATEST_H_

#include <string_view>
#include <vector>

#include "client/error.h"
#include "client/records.h"
#include "client/service_client.h"

namespace orvanel {

inline constexpr std::string_view GetLatestURL = "https://papi.icbc.com.cn/exchanges/ns/getLatest";
inline constexpr std::string_view SiteOrigin = "https://www.icbc.com.cn";

// The request's header fields, set in the browser's order.
HeaderFields GetLatestHeader();

// The exchange through ServiceClient with GetLatestURL.  REQUIRES:
// ConfigureServiceClient has run.
Result<std::vector<GetLatestData>> GetLatest();

// The same exchange through another client and address (tests use a loopback
// stand-in).
Result<std::vector<GetLatestData>> GetLatest(HttpsClient& client, std::string_view url);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_GET_LATEST_H_
