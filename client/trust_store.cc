#include "client/trust_store.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <new>
#include <set>
#include <utility>

namespace orvanel {
namespace {

// Keeps the errors that OpenSSL queues in its scope off the thread's queue,
// where they could be taken for a fault of the TLS exchange that called us;
// also when an allocation throws.
class ErrorMark {
 public:
  ErrorMark() { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

X509Ptr Share(X509* cert) {
  X509_up_ref(cert);
  return X509Ptr(cert);
}

}  // namespace

// A dated root's subject and key: every certificate that has both carries the
// date.
struct TrustStore::DatedKey {
  X509Ptr cert;       // the dated root
  std::int64_t date;  // seconds since the epoch

  // Whether `other` has the subject and key.  Keys are compared as keys
  // (EVP_PKEY_eq), so that one key written in two encodings (an EC point
  // compressed and uncompressed, say) is one key.  A key of either that
  // cannot be read, or two that cannot be compared, count as the same: the
  // date then refuses a chain rather than lets it through.
  bool Matches(const X509* other) const {
    if (X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_subject_name(other)) != 0) {
      return false;
    }
    const EVP_PKEY* key = X509_get0_pubkey(cert.get());
    const EVP_PKEY* other_key = X509_get0_pubkey(other);
    if (key == nullptr || other_key == nullptr) return true;
    // 1 equal, 0 and -1 (another type) different, -2 not comparable.
    const int equal = EVP_PKEY_eq(key, other_key);
    return equal == 1 || equal == -2;
  }
};

TrustStore::TrustStore(std::vector<TrustedBundle> bundles) {
  bundles_.reserve(bundles.size());
  for (const TrustedBundle& bundle : bundles) {
    bundles_.push_back(Bundle{.pem = bundle.pem,
                              .index = bundle.index.value_or(std::span<const RootIndexEntry>()),
                              .indexed = bundle.index.has_value()});
  }
}

TrustStore::TrustStore(std::string_view pem_bundle)
    : TrustStore(std::vector<TrustedBundle>{{pem_bundle, std::nullopt}}) {}

TrustStore::~TrustStore() {
  X509_STORE_free(store_);  // first: its lookup uses the method; both accept null
  X509_LOOKUP_meth_free(method_);
}

X509_STORE* TrustStore::store() {
  std::call_once(built_, &TrustStore::Build, this);
  return store_;
}

void TrustStore::Build() {
  store_ = X509_STORE_new();
  if (store_ == nullptr) return;
  {
    // Blocks that fail to decode leave errors on OpenSSL's queue.
    const ErrorMark mark;
    for (Bundle& bundle : bundles_) {
      if (bundle.indexed) continue;
      try {
        for (IndexedRoot& root : DecodeRootBundle(bundle.pem)) {
          bundle.made.push_back(root.entry);
          bundle.decoded.push_back(std::move(root.root));
        }
      } catch (const std::bad_alloc&) {
        bundle.made.clear();  // a bundle that cannot be indexed adds no root
        bundle.decoded.clear();
      }
      bundle.index = bundle.made;
    }
  }
  method_ = X509_LOOKUP_meth_new("orvanel trusted roots");
  if (method_ == nullptr ||
      X509_LOOKUP_meth_set_get_by_subject(method_, &TrustStore::LookupBySubject) != 1) {
    return;
  }
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store_, method_);
  if (lookup != nullptr) X509_LOOKUP_set_method_data(lookup, this);
}

const std::vector<X509Ptr>& TrustStore::RootsWithHash(std::uint32_t hash) {
  if (const auto found = roots_by_hash_.find(hash); found != roots_by_hash_.end()) {
    return found->second;
  }
  const ErrorMark mark;
  // Staged first: the roots to add, and the dates, are gathered with every
  // allocation that this takes, and the store gets a root only once its date
  // is recorded.  The X509_STORE has no removal: a root added while its date
  // failed to be recorded would anchor leaves issued after the date for the
  // rest of the run.  When anything here throws, nothing was added and the
  // hash stays unresolved, so the next call starts again.
  std::vector<X509Ptr> roots;
  std::vector<DatedKey> dates;
  // Equal encodings have equal subjects, so every duplicate of a root is
  // among the roots of its hash.
  std::set<std::array<unsigned char, 28>> staged;
  for (Bundle& bundle : bundles_) {
    for (const RootIndexEntry& entry : EntriesWithHash(bundle.index, hash)) {
      std::optional<DecodedRoot> decoded;
      const std::optional<DecodedRoot>* root = &decoded;
      if (bundle.indexed) {
        decoded = DecodeRoot(bundle.pem, entry);
      } else {
        root = &bundle.decoded[static_cast<std::size_t>(&entry - bundle.index.data())];
      }
      if (!*root) continue;
      X509* cert = (*root)->cert.get();
      if (const std::optional<std::int64_t> date = (*root)->distrust_after) {
        dates.push_back({Share(cert), *date});
        // Not added: a root whose date is unreadable, whose key then anchors
        // nothing through another certificate either; and a dated root whose
        // key cannot be read, whose date then goes with its subject alone.
        if (*date == kUnreadableDistrustDate || X509_get0_pubkey(cert) == nullptr) continue;
      }
      // A duplicate is not added again, but its date counts: dates go by
      // key, not by block.
      if (staged.insert((*root)->digest).second) roots.push_back(Share(cert));
    }
  }
  dated_.reserve(dated_.size() + dates.size());
  const auto found = roots_by_hash_.try_emplace(hash).first;
  // Nothing below throws: dated_ has room for the dates.
  std::move(dates.begin(), dates.end(), std::back_inserter(dated_));
  const auto refused = [&](const X509Ptr& root) {
    return X509_STORE_add_cert(store_, root.get()) != 1;  // say for want of memory
  };
  std::erase_if(roots, refused);  // applies `refused` once to each, in order
  found->second = std::move(roots);
  // The roots decoded to make the index are the store's now.
  for (Bundle& bundle : bundles_) {
    if (bundle.indexed) continue;
    for (const RootIndexEntry& entry : EntriesWithHash(bundle.index, hash)) {
      bundle.decoded[static_cast<std::size_t>(&entry - bundle.index.data())].reset();
    }
  }
  return found->second;
}

int TrustStore::LookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                                X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* self = static_cast<TrustStore*>(X509_LOOKUP_get_method_data(lookup));
  const std::optional<std::uint32_t> hash = SubjectHash(name);
  if (self == nullptr || !hash) return 0;
  try {
    const std::lock_guard<std::mutex> lock(self->mutex_);
    for (const X509Ptr& root : self->RootsWithHash(*hash)) {
      if (X509_NAME_cmp(X509_get_subject_name(root.get()), name) != 0) continue;
      if (X509_OBJECT_set1_X509(ret, root.get()) != 1) return 0;
      // The caller (OpenSSL's get-by-subject) takes a reference of its own
      // and never frees `ret`: like OpenSSL's own lookups, hand over a
      // borrowed pointer.  The store keeps the certificate alive.
      X509_free(root.get());
      return 1;
    }
  } catch (const std::bad_alloc&) {
    // No room to decode the roots: none found, so the chain fails as one to
    // an unknown authority.
  }
  return 0;
}

std::size_t TrustStore::root_count() {
  X509_STORE* roots = store();
  if (roots == nullptr) return 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Bundle& bundle : bundles_) {
      for (const RootIndexEntry& entry : bundle.index) RootsWithHash(entry.subject_hash);
    }
  }
  std::size_t count = 0;
  const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(roots);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++count;
  }
  return count;
}

int TrustStore::VerifyServerChain(X509_STORE_CTX* ctx, void* trust_store) {
  const int verified = X509_verify_cert(ctx);
  if (verified <= 0) return verified;
  auto* self = static_cast<TrustStore*>(trust_store);
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int length = sk_X509_num(chain);
  try {
    const std::lock_guard<std::mutex> lock(self->mutex_);
    // The dated roots that a certificate of the chain may match are among
    // those with its subject's hash: decode them first.
    for (int depth = 0; depth < length; ++depth) {
      const std::optional<std::uint32_t> hash =
          SubjectHash(X509_get_subject_name(sk_X509_value(chain, depth)));
      if (!hash) {
        // Which dates apply cannot be told: refused rather than let through.
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
        return 0;
      }
      self->RootsWithHash(*hash);
    }
    if (self->dated_.empty()) return 1;
    // The earliest date that applies, and the certificate that carries it;
    // the one nearest the root when several carry the same date.
    const DatedKey* earliest = nullptr;
    int earliest_depth = 0;
    const ErrorMark mark;
    for (int depth = length - 1; depth >= 0; --depth) {
      X509* cert = sk_X509_value(chain, depth);
      for (const DatedKey& dated : self->dated_) {
        if (dated.Matches(cert) && (earliest == nullptr || dated.date < earliest->date)) {
          earliest = &dated;
          earliest_depth = depth;
        }
      }
    }
    if (earliest == nullptr) return 1;
    std::time_t date = static_cast<std::time_t>(earliest->date);
    // -1: issued before or at the date; 1: later; 0: unreadable, refused too.
    if (earliest->date != kUnreadableDistrustDate &&
        X509_cmp_time(X509_get0_notBefore(sk_X509_value(chain, 0)), &date) < 0) {
      return 1;
    }
    X509_STORE_CTX_set_current_cert(ctx, sk_X509_value(chain, earliest_depth));
    X509_STORE_CTX_set_error_depth(ctx, earliest_depth);
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
    return 0;
  } catch (const std::bad_alloc&) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_OUT_OF_MEM);
    return 0;
  }
}

}  // namespace orvanel
