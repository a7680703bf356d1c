// Fuzz target: bundle bytes to a trust store.  The lazy store, which decodes
// only each block's first bytes until a lookup needs the rest, must trust
// exactly what a full scan yields: the distinct blocks that decode to exactly
// one parseable certificate.  Nothing may crash or leak.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "client/trust_store.h"

namespace {

// Whether `der` is exactly one certificate that OpenSSL parses.
bool IsOneCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  const bool whole =
      cert != nullptr && p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  X509_free(cert);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pem(reinterpret_cast<const char*>(data), size);
  orvanel::TrustStore store(pem);
  const std::size_t trusted = store.ParseAll();
  if (trusted > store.candidate_count()) std::abort();
  std::set<std::string> certificates;
  for (const orvanel::PemCertificate& block : orvanel::ScanPemCertificates(pem)) {
    if (IsOneCertificate(block.der)) certificates.insert(block.der);
  }
  if (trusted != certificates.size()) std::abort();
  return 0;
}
