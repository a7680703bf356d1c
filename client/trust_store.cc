#include "client/trust_store.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace orvanel {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
constexpr std::string_view kDistrustPrefix = "## server-distrust-after: ";

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct OpenSslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};

using Digest = std::array<unsigned char, SHA224_DIGEST_LENGTH>;

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since the epoch; none unless the text is
// exactly that form and names a real date and time of day.
std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  bool digits = true;
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (const char c : text.substr(at, length)) {
      digits = digits && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                            day(static_cast<unsigned>(number(8, 2)))};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!digits || !date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const sys_seconds time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return time.time_since_epoch().count();
}

// The date of `line` (with its line feed, if any) when it is a
// server-distrust-after line; trailing blanks, tabs and carriage returns do
// not count.
std::optional<std::int64_t> DistrustDate(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\t' ||
                           line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (!line.starts_with(kDistrustPrefix)) return std::nullopt;
  return ParseUtcTime(line.substr(kDistrustPrefix.size()));
}

// Calls visit(block, date) for each PEM block of `bundle`, in order: `block`
// runs from a line that begins "-----BEGIN " through the next line that
// begins "-----END ", that line's line feed included; `date` comes from a
// server-distrust-after line right before the BEGIN line.  A BEGIN line
// inside a block drops that block and starts the next, so that a block that
// lost its END line costs only itself; a block still open at the end of the
// bundle is dropped too.
template <typename Visit>
void ForEachPemBlock(std::string_view bundle, Visit visit) {
  std::string_view previous;  // the line before the current one
  std::optional<std::size_t> block_start;
  std::optional<std::int64_t> date;
  for (std::size_t at = 0; at < bundle.size();) {
    const std::size_t nl = bundle.find('\n', at);
    const std::size_t next = nl == std::string_view::npos ? bundle.size() : nl + 1;
    const std::string_view line = bundle.substr(at, next - at);
    if (line.starts_with(kPemBegin)) {
      block_start = at;
      date = DistrustDate(previous);
    } else if (block_start && line.starts_with(kPemEnd)) {
      visit(bundle.substr(*block_start, next - *block_start), date);
      block_start.reset();
    }
    previous = line;
    at = next;
  }
}

// The certificate that one PEM block holds, as OpenSSL's PEM reader decodes
// it, and the SHA-224 digest of its encoding; none unless the block's type is
// exactly "CERTIFICATE", it has no header lines and its data is exactly one
// certificate.
struct Certificate {
  X509Ptr cert;
  Digest digest;
};

std::optional<Certificate> DecodeBlock(std::string_view block) {
  if (block.size() > INT_MAX) return std::nullopt;
  BIO* bio = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
  if (bio == nullptr) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long size = 0;
  const int read = PEM_read_bio(bio, &name, &header, &data, &size);
  BIO_free(bio);
  const std::unique_ptr<char, OpenSslFree> name_owner(name), header_owner(header);
  const std::unique_ptr<unsigned char, OpenSslFree> data_owner(data);
  if (read != 1 || std::string_view(name) != "CERTIFICATE" || *header != '\0') return std::nullopt;
  const unsigned char* p = data;
  Certificate decoded{X509Ptr(d2i_X509(nullptr, &p, size)), {}};
  if (decoded.cert == nullptr || p != data + size) return std::nullopt;
  if (EVP_Digest(data, static_cast<std::size_t>(size), decoded.digest.data(), nullptr, EVP_sha224(),
                 nullptr) != 1) {
    return std::nullopt;
  }
  return decoded;
}

// The DER encoding of a certificate's SubjectPublicKeyInfo; none when it
// cannot be encoded.
std::optional<std::string> KeyInfo(X509* cert) {
  const X509_PUBKEY* key = X509_get_X509_PUBKEY(cert);
  const int size = key == nullptr ? 0 : i2d_X509_PUBKEY(key, nullptr);
  if (size <= 0) return std::nullopt;
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509_PUBKEY(key, &out) != size) return std::nullopt;
  return der;
}

}  // namespace

// A dated root's subject and key: every certificate that has both carries the
// date.
struct TrustStore::DatedKey {
  X509Ptr cert;  // a root with the subject and key
  std::string key_info;
  std::int64_t date;  // seconds since the epoch

  // Whether `other`, whose SubjectPublicKeyInfo is `other_key_info`, has the
  // subject and key.  A key that could not be encoded counts as the same: the
  // date then refuses a chain rather than lets it through.
  bool Matches(X509* other, const std::optional<std::string>& other_key_info) const {
    return X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_subject_name(other)) == 0 &&
           (!other_key_info || *other_key_info == key_info);
  }
};

TrustStore::TrustStore(std::string_view pem_bundle) : pem_bundle_(pem_bundle) {}

TrustStore::~TrustStore() { X509_STORE_free(store_); }  // accepts null

X509_STORE* TrustStore::store() {
  std::call_once(built_, &TrustStore::Build, this);
  return store_;
}

void TrustStore::Build() {
  store_ = X509_STORE_new();
  if (store_ == nullptr) return;
  // Blocks that fail to decode leave errors on OpenSSL's queue; dropped here,
  // they cannot be mistaken for a fault of the TLS exchange that called us.
  ERR_set_mark();
  std::set<Digest> added;
  ForEachPemBlock(pem_bundle_, [&](std::string_view block, std::optional<std::int64_t> date) {
    std::optional<Certificate> decoded = DecodeBlock(block);
    if (!decoded) return;
    X509* cert = decoded->cert.get();
    std::optional<std::string> key_info;
    if (date) {
      // A dated root whose date cannot be kept is not trusted at all.
      key_info = KeyInfo(cert);
      if (!key_info) return;
    }
    // A duplicate is not added again, but its date counts below: dates go by
    // key, not by block.
    if (added.insert(decoded->digest).second) X509_STORE_add_cert(store_, cert);
    if (!date) return;
    for (DatedKey& dated : dated_) {
      if (dated.Matches(cert, key_info)) {
        dated.date = std::min(dated.date, *date);
        return;
      }
    }
    dated_.push_back({std::move(decoded->cert), std::move(*key_info), *date});
  });
  ERR_pop_to_mark();
}

std::size_t TrustStore::root_count() {
  X509_STORE* roots = store();
  if (roots == nullptr) return 0;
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
  const auto* self = static_cast<const TrustStore*>(trust_store);
  if (self->dated_.empty()) return 1;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  // The earliest date that applies, and the certificate that carries it; the
  // one nearest the root when several carry the same date.
  const DatedKey* earliest = nullptr;
  int earliest_depth = 0;
  for (int depth = sk_X509_num(chain) - 1; depth >= 0; --depth) {
    X509* cert = sk_X509_value(chain, depth);
    const std::optional<std::string> key_info = KeyInfo(cert);
    for (const DatedKey& dated : self->dated_) {
      if (dated.Matches(cert, key_info) && (earliest == nullptr || dated.date < earliest->date)) {
        earliest = &dated;
        earliest_depth = depth;
      }
    }
  }
  if (earliest == nullptr) return 1;
  std::time_t date = static_cast<std::time_t>(earliest->date);
  // -1: issued before or at the date; 1: later; 0: unreadable, refused too.
  if (X509_cmp_time(X509_get0_notBefore(sk_X509_value(chain, 0)), &date) < 0) return 1;
  X509_STORE_CTX_set_current_cert(ctx, sk_X509_value(chain, earliest_depth));
  X509_STORE_CTX_set_error_depth(ctx, earliest_depth);
  X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

}  // namespace orvanel
