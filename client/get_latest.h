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

inline constexpr std::string_view SiteOrigin = "https://www.icbc.com.cn";

// The request's header fields: those a desktop browser sends from the bank's
// page.  They go out in the order WireHeaderLines writes (User-Agent first,
// then by canonical name), whatever the order they are set in here.
HeaderFields GetLatestHeader();

// The exchange through ServiceClient with the get_latest_url of its options.
// REQUIRES: ConfigureServiceClient has run.
Result<std::vector<GetLatestData>> GetLatest();

// The list a reply body holds: the decoded "data" array when its "code" is
// 0; otherwise the decoder's error (at most the max_reply_records of
// ServiceClient's options), or "resp code is N, body is BODY".
Result<std::vector<GetLatestData>> QuotationsFromBody(std::string_view body);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_GET_LATEST_H_
