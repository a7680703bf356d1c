// The shipped program's service data.  The bundle's bytes come from
// root_bundle.S, which embeds data/roots.pem with the assembler, so that the
// build needs no generator and the bytes land in read-only data.
#include "client/service_data.h"

#include "client/service_client.h"

extern "C" const char orvanel_root_bundle_begin[];
extern "C" const char orvanel_root_bundle_end[];

namespace orvanel {

std::string_view RootBundle() {
  return std::string_view(
      orvanel_root_bundle_begin,
      static_cast<std::size_t>(orvanel_root_bundle_end - orvanel_root_bundle_begin));
}

const std::string_view GetLatestURL = "https://papi.icbc.com.cn/exchanges/ns/getLatest";

const std::size_t ReplyBodyCap = kMaxReplyBodyBytes;

}  // namespace orvanel
