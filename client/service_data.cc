// The shipped program's service data: the shipped options and the compiled-in
// roots alone.
#include "client/service_data.h"

#include "client/compiled_roots.h"

namespace orvanel {

ClientOptions ServiceOptions() { return {}; }

std::string_view RootBundle() { return CompiledRootBundle(); }

std::span<const RootIndexEntry> RootIndex() { return CompiledRootIndex(); }

std::string_view AddedRoots() { return {}; }

}  // namespace orvanel
