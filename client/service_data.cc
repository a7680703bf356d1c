// The shipped program's service data: the compiled-in roots alone.
#include "client/service_data.h"

#include "client/compiled_roots.h"
#include "client/service_client.h"

namespace orvanel {

std::string_view RootBundle() { return CompiledRootBundle(); }

std::span<const RootIndexEntry> RootIndex() { return CompiledRootIndex(); }

std::string_view AddedRoots() { return {}; }

const std::string_view GetLatestURL = "https://papi.icbc.com.cn/exchanges/ns/getLatest";

const std::size_t ReplyBodyCap = kMaxReplyBodyBytes;

}  // namespace orvanel
