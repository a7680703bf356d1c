// The trust store: the only roots the connection trusts.
//
// Made from one or more PEM bundles of roots (TrustedBundle; root_index.h
// tells what a root of a bundle is), each with its index by subject when one
// was made in advance: the compiled-in bundle comes with the index that the build made
// from it.  Making the store object does no certificate work at all: it keeps
// views of the bundles.  The X509_STORE is made at the first call of
// store(), which is the first TLS exchange; that call also makes the index of
// each bundle that came without one, which decodes every root of that bundle
// once.  A run that only shows the author screen constructs a trust store
// but never connects, so it decodes no certificate and starts nothing of
// OpenSSL's.
//
// Roots are decoded when verification asks for them, not before.  The
// X509_STORE gets them through a lookup by subject, as OpenSSL's
// hashed-directory lookup does: when OpenSSL asks for the issuer of a
// certificate, the lookup hashes the issuer's name, decodes the roots whose
// subject has that hash, and adds to the X509_STORE every one of them that
// decodes (certificates with the same encoding, by SHA-224 digest, once), so
// that OpenSSL can choose among several roots of one subject, say a renewed
// one.  It hands over one whose subject is equal under X509_NAME_cmp.  A root
// decoded once stays in the store for the rest of the run.  A fetch that
// verifies one chain so decodes only the roots with its issuers' subjects,
// usually one.  Anything that is not a root is skipped silently: nothing of
// this ever fails the store.  A root that cannot be decoded or added (say for
// want of memory) is simply not there: a chain to a root that is missing fails
// verification as signed by an unknown authority.
//
// The store gets a root only once the root's date (below) is recorded: the
// roots of a hash are decoded and their dates recorded before any of them is
// added, since the X509_STORE has no removal and a root in it without its
// date would anchor leaves issued after the date for the rest of the run.
// When that fails for want of memory, no root of that hash is added and the
// next lookup of the hash starts again.
//
// Partial distrust: a root may be trusted only for server certificates issued
// up to a date (Mozilla withdraws trust that way from a CA that lost it for
// cause); the bundle carries the date on the line before the root
// (root_index.h).  A date belongs to the root's key, not to one encoding of
// it: it applies to every certificate of a verified chain with the dated
// root's subject (equal under X509_NAME_cmp) and public key (equal as a key
// under EVP_PKEY_eq, however it is encoded: an EC point written compressed is
// the same key as written uncompressed).  So it reaches a cross-signed copy
// of the CA under another root, another copy of the root in the bundles
// whether dated or not, and a duplicate that was not added again keeps its
// date.  When several dates apply, the earliest counts.  Where a key cannot
// be read or two keys cannot be compared, the date goes with the subject
// alone: a dated root whose key cannot be read is not added, and its date
// reaches every certificate of its subject.  A root whose date line cannot
// be read (root_index.h) is not added, and its date refuses every leaf:
// through another certificate of its subject and key it anchors nothing
// either.  VerifyServerChain refuses the chain when the
// leaf's notBefore is later than the earliest date.  It decodes the roots
// with the subject hash of each certificate of the chain for this, so that a
// dated root is decoded only when a certificate of the chain may have its
// subject.
//
// Nothing else is ever consulted: the X509_STORE has no default paths and no
// file or directory lookup, and the environment's SSL_CERT_FILE /
// SSL_CERT_DIR are never read.
//
// Lifetime: the X509_STORE asks this object for roots, so it must not be
// used once the TrustStore is gone (a TLS context that holds a reference
// must end first).
//
// Thread safety: store() makes the store exactly once, also when first
// called from several threads at the same time.  The lookup and
// VerifyServerChain may then run on any number of threads at once: the
// decoded roots and dates are kept under a lock of the store's own.
#ifndef ORVANEL_CLIENT_TRUST_STORE_H_
#define ORVANEL_CLIENT_TRUST_STORE_H_

#include <openssl/types.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/root_index.h"

namespace orvanel {

class TrustStore {
 public:
  // Keeps views of the bundles and their indexes; decodes nothing.
  // REQUIRES: the bundles and indexes outlive the store (the compiled-in
  // ones live for the whole run).
  explicit TrustStore(std::vector<TrustedBundle> bundles);
  // One bundle without an index.
  explicit TrustStore(std::string_view pem_bundle);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // The store to install into a TLS context (shared; the caller takes a
  // reference of its own, e.g. with SSL_CTX_set1_cert_store).  Made at the
  // first call.  Null only when OpenSSL could not allocate an X509_STORE;
  // the caller then has no roots to verify against and must fail its set-up.
  X509_STORE* store();

  // Decodes every root of the bundles into the store and returns how many
  // certificates the store holds (the distinct roots; those with an
  // unreadable date, and dated roots whose key cannot be read, left out).
  // For tests and measurements: verification never needs it, and a fetch
  // decodes only what its chain asks for.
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
  struct Bundle {
    std::string_view pem;
    std::span<const RootIndexEntry> index;
    bool indexed;  // false: `made` and `decoded` are made at Build
    std::vector<RootIndexEntry> made = {};
    // The roots decoded to make the index, by place in it, each until the
    // lookup of its hash has resolved.
    std::vector<std::optional<DecodedRoot>> decoded = {};
  };
  struct DatedKey;

  void Build();
  // The roots of every bundle whose subject has `hash`, decoded and added to
  // the store, with their dates recorded, at the first call for that hash
  // that does not throw.  REQUIRES: mutex_ is held.
  const std::vector<X509Ptr>& RootsWithHash(std::uint32_t hash);
  // The lookup's get_by_subject (X509_LOOKUP_meth_set_get_by_subject).
  static int LookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                             X509_OBJECT* ret);

  std::vector<Bundle> bundles_;
  std::once_flag built_;
  X509_STORE* store_ = nullptr;
  X509_LOOKUP_METHOD* method_ = nullptr;
  std::mutex mutex_;  // guards what follows
  std::map<std::uint32_t, std::vector<X509Ptr>> roots_by_hash_;
  // The dated roots decoded so far, each with its date; those of one
  // subject and key may be several, and the earliest counts.
  std::vector<DatedKey> dated_;
};

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_TRUST_STORE_H_
