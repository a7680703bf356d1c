// The symbols come from root_bundle.S, which tools/embed_roots writes in the
// build folder.
#include "client/compiled_roots.h"

#include <cstddef>

extern "C" const char orvanel_root_bundle_begin[];
extern "C" const char orvanel_root_bundle_end[];
extern "C" const orvanel::RootIndexEntry orvanel_root_index_begin[];
extern "C" const orvanel::RootIndexEntry orvanel_root_index_end[];

namespace orvanel {

std::string_view CompiledRootBundle() {
  return std::string_view(
      orvanel_root_bundle_begin,
      static_cast<std::size_t>(orvanel_root_bundle_end - orvanel_root_bundle_begin));
}

std::span<const RootIndexEntry> CompiledRootIndex() {
  return std::span<const RootIndexEntry>(orvanel_root_index_begin, orvanel_root_index_end);
}

}  // namespace orvanel
