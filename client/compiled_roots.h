// The compiled-in roots: data/roots.pem's bytes and its index by subject
// (client/root_index.h), made together at build time from one reading of the
// bundle, in read-only data for the whole run.  Linked from the
// orvanel_compiled_roots static archive.
#ifndef ORVANEL_CLIENT_COMPILED_ROOTS_H_
#define ORVANEL_CLIENT_COMPILED_ROOTS_H_

#include <span>
#include <string_view>

#include "client/root_index.h"

namespace orvanel {

std::string_view CompiledRootBundle();
std::span<const RootIndexEntry> CompiledRootIndex();

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_COMPILED_ROOTS_H_
