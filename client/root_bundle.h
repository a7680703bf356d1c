// RootBundle: the compiled-in bundle of trusted root certificates
// (data/roots.pem, Mozilla's CA list in its single-file PEM form), read-only
// for the whole run.
#ifndef ORVANEL_CLIENT_ROOT_BUNDLE_H_
#define ORVANEL_CLIENT_ROOT_BUNDLE_H_

#include <string_view>

extern "C" const char orvanel_root_bundle_begin[];
extern "C" const char orvanel_root_bundle_end[];

namespace orvanel {

inline std::string_view RootBundle() {
  return std::string_view(
      orvanel_root_bundle_begin,
      static_cast<std::size_t>(orvanel_root_bundle_end - orvanel_root_bundle_begin));
}

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_ROOT_BUNDLE_H_
