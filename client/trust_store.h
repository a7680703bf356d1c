// The trust store: the only roots the connection trusts.
//
// Built from a PEM bundle (normally the compiled-in RootBundle).  The bundle is
// scanned for PEM blocks; a block counts only when its type is exactly
// "CERTIFICATE", it carries no header lines, its base64 decodes and its bytes
// are one DER-encoded X.509 certificate.  Certificates with the same encoding
// (so the same SHA-224 digest of it) are kept once.  Anything else is skipped silently:
// building never fails, and a bundle that yields nothing gives an empty store
// under which every verification fails as "signed by unknown authority".
//
// Partial distrust: a root may be trusted only for server certificates issued
// up to a date (Mozilla withdraws trust that way from a CA that lost it for
// cause).  The bundle carries the date as one comment line right before the
// root's BEGIN line, in exactly this form (UTC, to the second):
//   ## server-distrust-after: 2024-11-30T23:59:59Z
// Other readers of the bundle pass over it as a comment; a line that is not
// exactly of that form is passed over here too, and the root is then trusted
// in full.  VerifyServerChain refuses a chain that ends at such a root when the
// leaf's notBefore is later than the date.
//
// Parsing a certificate fully (its public key goes through OpenSSL's provider
// decoders) costs about 0.1 ms each, which over the whole bundle would dominate
// the start-up of a run that may only print the author screen.  So the scan
// decodes only each certificate's first bytes, through its subject name, and
// the rest of the block is decoded and parsed only when verification asks the
// store for an issuer by that subject.  A block that then fails to decode or
// parse is skipped, exactly as if the scan had dropped it, so the trusted set
// is the same.  A lookup compares the encoded name first and parses a root's
// subject only when the encodings differ and a fingerprint says that the two
// names could still be equal under X509_NAME_cmp.
//
// Nothing else is ever consulted: the X509_STORE has no default paths, and
// the environment's SSL_CERT_FILE / SSL_CERT_DIR are never read.
//
// Thread safety: verification may run on any one thread at a time; the store
// is used by the process's single connection.
#ifndef ORVANEL_CLIENT_TRUST_STORE_H_
#define ORVANEL_CLIENT_TRUST_STORE_H_

#include <openssl/types.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel {

class TrustStore {
 public:
  // Scans the bundle.  Never fails.  REQUIRES: pem_bundle outlives the store
  // (the compiled-in bundle lives for the whole run); the store keeps views
  // into it instead of a copy.
  explicit TrustStore(std::string_view pem_bundle);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // The store to install into a TLS context (shared; the caller takes a
  // reference of its own, e.g. with SSL_CTX_set1_cert_store).  Made at the
  // first call, so that building the trust store starts nothing of OpenSSL's
  // on a run that never connects.
  X509_STORE* store();

  // Number of blocks the scan kept: distinct, and a certificate as far as
  // their first bytes show (before the deferred parse).
  std::size_t candidate_count() const { return entries_.size(); }

  // Parses every candidate now and returns how many are trusted roots.  For
  // tests and measurements; verification never needs it.
  std::size_t ParseAll();

  // OpenSSL's certificate-verification callback of a TLS context
  // (SSL_CTX_set_cert_verify_callback), with the TrustStore as `trust_store`:
  // verifies the chain with X509_verify_cert, then refuses it when it ends at
  // a root with a server distrust date and the leaf's notBefore is later than
  // that date.  For such a leaf the root anchors nothing, so the error is
  // X509_V_ERR_CERT_UNTRUSTED, the same as for a chain to no root at all.
  // Returns 1 when the chain is accepted, 0 (the error set in `ctx`) or less
  // when it is not.
  static int VerifyServerChain(X509_STORE_CTX* ctx, void* trust_store);

 private:
  struct Entry;
  static int LookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                             X509_OBJECT* ret);
  X509* Resolve(Entry& entry);
  static bool SameEncoding(const Entry& a, const Entry& b);

  std::vector<std::unique_ptr<Entry>> entries_;
  X509_LOOKUP_METHOD* method_ = nullptr;
  X509_STORE* store_ = nullptr;
};

// One PEM block of a bundle that counts as a certificate.
struct PemCertificate {
  std::string der;
  // From a well-formed server-distrust-after line right before the block, in
  // seconds since 1970-01-01T00:00:00Z; none when there is no such line.
  std::optional<std::int64_t> server_distrust_after;
};

// The blocks of a PEM text that count as certificates (type exactly
// "CERTIFICATE", no header lines, valid base64), in bundle order.  Exposed for
// tests; TrustStore uses it.
std::vector<PemCertificate> ScanPemCertificates(std::string_view pem);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_TRUST_STORE_H_
