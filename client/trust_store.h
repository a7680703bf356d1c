// The trust store: the only roots the connection trusts.
//
// Made from a PEM bundle (normally the compiled-in RootBundle).  Making the
// store object does no certificate work at all: it keeps a view of the bundle,
// and the X509_STORE is built at the first call of store(), which is the first
// TLS exchange.  A run that only shows the author screen constructs a trust
// store but never connects, so it decodes no certificate and starts nothing
// of OpenSSL's.
//
// Building scans the bundle by lines.  A block runs from a line that begins
// "-----BEGIN " through the next line that begins "-----END ".  A block whose
// END line never comes does not swallow the blocks after it: a line that
// begins "-----BEGIN " inside a block ends that block as malformed and starts
// the next one.  OpenSSL's own PEM reader decodes each block on its own, and
// the block counts only when its type is exactly "CERTIFICATE", it carries no
// header lines and its data is exactly one certificate that OpenSSL parses.
// Certificates with the same encoding (by its SHA-224 digest) are added once.
// Anything else is skipped silently: building never fails.  A bundle that
// yields nothing, or a build cut short (say by a failed allocation), leaves
// the store with whatever was added, possibly nothing: a chain to a root that
// is missing fails verification as signed by an unknown authority.
//
// Partial distrust: a root may be trusted only for server certificates issued
// up to a date (Mozilla withdraws trust that way from a CA that lost it for
// cause).  The bundle carries the date as one comment line right before the
// root's BEGIN line, in exactly this form (UTC, to the second):
//   ## server-distrust-after: 2024-11-30T23:59:59Z
// Other readers of the bundle pass over it as a comment; a line that is not
// exactly of that form is passed over here too, and the root is then trusted
// in full.  A date belongs to the root's key, not to one encoding of it: it
// applies to every certificate of a verified chain with the dated root's
// subject (equal under X509_NAME_cmp) and public key (the same
// SubjectPublicKeyInfo).  So it reaches a cross-signed copy of the CA under
// another root, another copy of the root in the bundle whether dated or not,
// and a duplicate that was dropped keeps its date.  When several dates
// apply, the earliest counts.  VerifyServerChain refuses the chain when the
// leaf's notBefore is later than that date.
//
// Nothing else is ever consulted: the X509_STORE has no default paths and no
// file or directory lookup, and the environment's SSL_CERT_FILE /
// SSL_CERT_DIR are never read.
//
// Thread safety: store() builds exactly once, also when first called from
// several threads at the same time.  After that the store is only read:
// VerifyServerChain may run on any number of threads at once.
#ifndef ORVANEL_CLIENT_TRUST_STORE_H_
#define ORVANEL_CLIENT_TRUST_STORE_H_

#include <openssl/types.h>

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

namespace orvanel {

class TrustStore {
 public:
  // Keeps the bundle's view; decodes nothing.  REQUIRES: pem_bundle outlives
  // the store (the compiled-in bundle lives for the whole run).
  explicit TrustStore(std::string_view pem_bundle);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // The store to install into a TLS context (shared; the caller takes a
  // reference of its own, e.g. with SSL_CTX_set1_cert_store).  Built at the
  // first call.  Null only when OpenSSL could not allocate an X509_STORE; the
  // caller then has no roots to verify against and must fail its set-up.
  X509_STORE* store();

  // Builds the store if need be and returns how many certificates it holds
  // (the distinct blocks that are one certificate each).  For tests and
  // measurements; verification never needs it.
  std::size_t root_count();

  // OpenSSL's certificate-verification callback of a TLS context
  // (SSL_CTX_set_cert_verify_callback), with the TrustStore whose store() the
  // context verifies against as `trust_store`: verifies the chain with
  // X509_verify_cert, then refuses it when a certificate of the chain carries
  // a server distrust date (see above) and the leaf's notBefore is later than
  // the earliest such date.  For such a leaf the dated CA anchors nothing, so
  // the error is X509_V_ERR_CERT_UNTRUSTED, the same as for a chain to no root
  // at all, reported at the dated certificate and its depth.  Returns 1 when
  // the chain is accepted, 0 (the error set in `ctx`) or less when it is not.
  static int VerifyServerChain(X509_STORE_CTX* ctx, void* trust_store);

 private:
  struct DatedKey;

  void Build();

  std::string_view pem_bundle_;
  std::once_flag built_;
  X509_STORE* store_ = nullptr;
  // The dated roots, one entry per subject and key with its earliest date.
  std::vector<DatedKey> dated_;
};

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_TRUST_STORE_H_
