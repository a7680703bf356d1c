// Fuzz target: bundle bytes to a trust store.  The lazy store and the full
// parse must agree on nothing worse than skipping: every candidate the scan
// keeps either parses or is dropped, and nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/trust_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pem(reinterpret_cast<const char*>(data), size);
  orvanel::TrustStore store(pem);
  if (store.ParseAll() > store.candidate_count()) std::abort();
  if (orvanel::ScanPemCertificates(pem).size() < store.candidate_count()) std::abort();
  return 0;
}
