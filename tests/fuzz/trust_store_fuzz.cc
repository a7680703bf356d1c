// Fuzz target: bundle bytes to a trust store, through the road the program
// takes: the store finds its roots by subject through the bundle's index, then
// one server chain is verified through VerifyServerChain.  Both ways to the
// index are taken: the store makes it at its first use (as for the test
// build's added roots), or it comes made in advance (as the compiled-in
// bundle's does), and the two stores must agree.  The chain is fixed: a leaf for localhost under
// the root below, both made once with the openssl command line, valid for a
// hundred years from 2026-12-17 and checked at a fixed moment, so that they
// never expire.  Besides crashes and leaks, the target stops on what the
// trust store must never do:
//  - trust anything but the bundle: the chain verifies only under a store
//    that holds a certificate;
//  - lose the root or invent a date: when the store holds one certificate
//    and the bundle holds the root's block, that one is the root unless a
//    date line made its date unreadable, so the chain verifies if the bundle
//    has no server-distrust-after line at all;
//  - lose a date: with the same store, the chain is refused if the root's
//    block comes right after a line that dates it before the leaf's notBefore;
//  - depend on the way to the index: both stores verify alike and hold the
//    same number of roots.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "client/root_index.h"
#include "client/trust_store.h"

namespace {

// O=Orvanel fuzzing, CN=Orvanel Fuzz Root; EC P-256, self-signed.
constexpr std::string_view kRootPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB0zCCAXmgAwIBAgIUPrLCLptmElbj2asLUvUblGCceAowCgYIKoZIzj0EAwIw\n"
    "NjEYMBYGA1UECgwPT3J2YW5lbCBmdXp6aW5nMRowGAYDVQQDDBFPcnZhbmVsIEZ1\n"
    "enogUm9vdDAgFw0yNjEyMTcwNzUwMTZaGA8yMTI2MTEyMzA3NTAxNlowNjEYMBYG\n"
    "A1UECgwPT3J2YW5lbCBmdXp6aW5nMRowGAYDVQQDDBFPcnZhbmVsIEZ1enogUm9v\n"
    "dDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABPlvbTH+NOXfQ8dzsIFSwj74zQuE\n"
    "UF0Atc+SyDcM58y5Qtz9bV2vHxBxs/18e/W1PWr3C4eAbZoHJpwgnACo9QSjYzBh\n"
    "MB0GA1UdDgQWBBTMGdWNxv7OZ+gdTph2hA1CRMiZQjAfBgNVHSMEGDAWgBTMGdWN\n"
    "xv7OZ+gdTph2hA1CRMiZQjAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB/wQEAwIB\n"
    "BjAKBggqhkjOPQQDAgNIADBFAiBekCyHNswU0HCNLpKhQ1TXwBPwYPKOyY+h5n/u\n"
    "kx/1iQIhAPR80SQfwCOPW0hFpaVhSdpYVP4N3AthXsDfpHez5X1Z\n"
    "-----END CERTIFICATE-----\n";

// O=Orvanel fuzzing, CN=localhost, issued by the root on 2026-12-17.
constexpr std::string_view kLeafPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB+jCCAaGgAwIBAgIUCU8eGWwtUS3g//jjYwgmEB4BjOEwCgYIKoZIzj0EAwIw\n"
    "NjEYMBYGA1UECgwPT3J2YW5lbCBmdXp6aW5nMRowGAYDVQQDDBFPcnZhbmVsIEZ1\n"
    "enogUm9vdDAgFw0yNjEyMTcwNzUwMTZaGA8yMTI2MTEyMzA3NTAxNlowLjEYMBYG\n"
    "A1UECgwPT3J2YW5lbCBmdXp6aW5nMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcq\n"
    "hkjOPQIBBggqhkjOPQMBBwNCAAQTw0BJOygnAdeDYRM7TmDJT7OIViwWm18sRf0Y\n"
    "2toPiMd7kEhHzmNuhD43ebKdkDpo6ZsIVnB6fJ6+47dlHS3+o4GSMIGPMAwGA1Ud\n"
    "EwEB/wQCMAAwDgYDVR0PAQH/BAQDAgeAMBMGA1UdJQQMMAoGCCsGAQUFBwMBMBoG\n"
    "A1UdEQQTMBGCCWxvY2FsaG9zdIcEfwAAATAdBgNVHQ4EFgQUzL8ZBrfCEJNVrwmS\n"
    "kSYIB/JvgiUwHwYDVR0jBBgwFoAUzBnVjcb+zmfoHU6YdoQNQkTImUIwCgYIKoZI\n"
    "zj0EAwIDRwAwRAIgXNs2tJlq0Sae5Z1uKjm2W9TACXUJ+MbFOCpH5c7WWfECIF5e\n"
    "dTE8l5AXQANsS0U9Dak5FILWpOqhs52RW0qemKcF\n"
    "-----END CERTIFICATE-----\n";

// A date long before the leaf was issued.
constexpr std::string_view kDatedBeforeTheLeaf = "## server-distrust-after: 2001-01-01T00:00:00Z\n";

// 2030-01-01T00:00:00Z, inside both certificates' validity.
constexpr std::time_t kVerifiedAt = 1893456000;

X509* Leaf() {
  static X509* const leaf = [] {
    BIO* bio = BIO_new_mem_buf(kLeafPem.data(), static_cast<int>(kLeafPem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert == nullptr) std::abort();  // the target itself is broken
    return cert;
  }();
  return leaf;
}

// Whether `piece` stands in `text` at the start of a line.
bool HasLine(std::string_view text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
}

// Whether the fixed chain verifies under the store, as in a TLS handshake.
bool Verifies(orvanel::TrustStore& trust) {
  X509_STORE* store = trust.store();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  bool verified = false;
  if (store != nullptr && ctx != nullptr && X509_STORE_CTX_init(ctx, store, Leaf(), nullptr) == 1) {
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx), kVerifiedAt);
    verified = orvanel::TrustStore::VerifyServerChain(ctx, &trust) == 1;
  }
  X509_STORE_CTX_free(ctx);
  return verified;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bundle(reinterpret_cast<const char*>(data), size);
  orvanel::TrustStore trust(bundle);
  const bool verified = Verifies(trust);
  const std::size_t roots = trust.root_count();
  const std::vector<orvanel::RootIndexEntry> index = orvanel::MakeRootIndex(bundle);
  orvanel::TrustStore pre_indexed({{bundle, index}});
  if (Verifies(pre_indexed) != verified || pre_indexed.root_count() != roots) std::abort();
  if (verified && roots == 0) std::abort();
  if (roots == 1 && HasLine(bundle, kRootPem)) {
    const bool dated = HasLine(bundle, std::string(kDatedBeforeTheLeaf) + std::string(kRootPem));
    if (dated && verified) std::abort();
    if (!verified && bundle.find("server-distrust-after") == std::string_view::npos) std::abort();
  }
  return 0;
}
