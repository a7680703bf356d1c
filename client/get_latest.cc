/*
 * Sends the request built from GetLatestHeader through the shared ServiceClient and passes the
 * reply's body to QuotationsFromBody, which decodes it and checks the code inside. The first
 * failure on that path is returned in place of a list.
 */
#include "client/get_latest.h"

#include <string>

#include "client/reply_decoder.h"

namespace orvanel {

HeaderFields GetLatestHeader() {
  HeaderFields header;
  header.Set("Accept", "*/*");
  header.Set("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6");
  header.Set("Connection", "keep-alive");
  header.Set("Content-Length", "0");  // never written: the client writes its own by method
  header.Set("DNT", "1");
  header.Set("Origin", std::string(SiteOrigin));
  header.Set("Referer", std::string(SiteOrigin) + "/");
  header.Set("Sec-Fetch-Dest", "empty");
  header.Set("Sec-Fetch-Mode", "cors");
  header.Set("Sec-Fetch-Site", "same-site");
  header.Set("User-Agent",
             "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
             "Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76");
  // A raw string, so the quotes need no escapes; the ")" in the second brand does not end it, as
  // no quote follows.
  header.Set("sec-ch-ua", R"("Chromium";v="116", "Not)A;Brand";v="24", "Microsoft Edge";v="116")");
  header.Set("sec-ch-ua-mobile", "?0");
  header.Set("sec-ch-ua-platform", R"("Windows")");
  header.Set("Content-Type", "application/json");
  return header;
}

Result<std::vector<GetLatestData>> GetLatest() {
  Result<Reply> reply = ServiceClient.Do(
      Request{"POST", std::string(ServiceClient.options().get_latest_url), GetLatestHeader()});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return QuotationsFromBody(reply->body);
}

Result<std::vector<GetLatestData>> QuotationsFromBody(std::string_view body) {
  Result<GetLatestBody> decoded =
      DecodeGetLatestBody(body, ServiceClient.options().max_reply_records());
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // A body without a code, such as {}, leaves Code at 0 and passes with an empty list.
  if (decoded->Code != 0) {
    return Fail("resp code is " + std::to_string(decoded->Code) + ", body is " + std::string(body));
  }
  // Moved explicitly: a member of a local would otherwise be copied.
  return std::move(decoded->Data);
}

}  // namespace orvanel
