#include "client/root_index.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <limits>

namespace orvanel {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";
// Every line that begins with kDistrustMark is a date line; one that dates a
// root is kDistrustPrefix and the time.
constexpr std::string_view kDistrustMark = "## server-distrust-after";
constexpr std::string_view kDistrustPrefix = "## server-distrust-after: ";

struct OpenSslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};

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

// The date a date line gives (the line without its line feed); none unless
// it reads exactly as the header says.
std::optional<std::int64_t> ParseDistrustLine(std::string_view line) {
  if (!line.starts_with(kDistrustPrefix)) return std::nullopt;
  return ParseUtcTime(line.substr(kDistrustPrefix.size()));
}

// The date of the block whose BEGIN line starts at `begin` (see the header):
// the lines before it are read back to the BEGIN line before it, or to the
// start of the bundle.  REQUIRES: `begin` starts a line.
std::optional<std::int64_t> DistrustDateOf(std::string_view bundle, std::size_t begin) {
  std::optional<std::int64_t> date;
  for (std::size_t end = begin; end > 0;) {
    // The line that ends at `end`, its line feed at end - 1; npos + 1 is 0.
    const std::size_t start = end < 2 ? 0 : bundle.rfind('\n', end - 2) + 1;
    const std::string_view line = bundle.substr(start, end - 1 - start);
    if (line.starts_with(kPemBegin)) break;
    if (line.starts_with(kDistrustMark)) {
      if (date) return kUnreadableDistrustDate;  // a second date line
      date = end == begin ? ParseDistrustLine(line).value_or(kUnreadableDistrustDate)
                          : kUnreadableDistrustDate;
    }
    end = start;
  }
  return date;
}

// Calls visit(offset, size) for each PEM block of `bundle`, in order (see the
// header): a BEGIN line inside a block drops that block and starts the next,
// so that a block that lost its END line costs only itself; a block still
// open at the end of the bundle is dropped too.
template <typename Visit>
void ForEachPemBlock(std::string_view bundle, Visit visit) {
  constexpr std::size_t kNoBlock = std::string_view::npos;
  std::size_t block_start = kNoBlock;
  for (std::size_t at = 0; at < bundle.size();) {
    const std::size_t nl = bundle.find('\n', at);
    const std::size_t next = nl == std::string_view::npos ? bundle.size() : nl + 1;
    const std::string_view line = bundle.substr(at, next - at);
    if (line.starts_with(kPemBegin)) {
      block_start = at;
    } else if (block_start != kNoBlock && line.starts_with(kPemEnd)) {
      visit(block_start, next - block_start);
      block_start = kNoBlock;
    }
    at = next;
  }
}

// The certificate one PEM block holds, as OpenSSL's PEM reader decodes it,
// and the SHA-224 digest of its encoding; none unless the block is a root.
std::optional<DecodedRoot> DecodeBlock(std::string_view block) {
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
  DecodedRoot decoded{X509Ptr(d2i_X509(nullptr, &p, size)), {}, std::nullopt};
  if (decoded.cert == nullptr || p != data + size) return std::nullopt;
  if (EVP_Digest(data, static_cast<std::size_t>(size), decoded.digest.data(), nullptr, EVP_sha224(),
                 nullptr) != 1) {
    return std::nullopt;
  }
  return decoded;
}

bool HashOrder(const RootIndexEntry& a, const RootIndexEntry& b) {
  return a.subject_hash < b.subject_hash;
}

}  // namespace

void X509Free::operator()(X509* cert) const { X509_free(cert); }

std::vector<IndexedRoot> DecodeRootBundle(std::string_view bundle) {
  constexpr std::size_t kMaxPlace = std::numeric_limits<std::uint32_t>::max();
  std::vector<IndexedRoot> roots;
  ForEachPemBlock(bundle, [&](std::size_t offset, std::size_t size) {
    if (offset + size > kMaxPlace) return;
    std::optional<DecodedRoot> root = DecodeBlock(bundle.substr(offset, size));
    if (!root) return;
    const std::optional<std::uint32_t> hash = SubjectHash(X509_get_subject_name(root->cert.get()));
    if (!hash) return;
    root->distrust_after = DistrustDateOf(bundle, offset);
    roots.push_back({{*hash, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)},
                     std::move(*root)});
  });
  // Stable: the entries of one hash stay in the bundle's order.
  std::stable_sort(roots.begin(), roots.end(), [](const IndexedRoot& a, const IndexedRoot& b) {
    return HashOrder(a.entry, b.entry);
  });
  return roots;
}

std::vector<RootIndexEntry> MakeRootIndex(std::string_view bundle) {
  std::vector<RootIndexEntry> index;
  for (const IndexedRoot& root : DecodeRootBundle(bundle)) index.push_back(root.entry);
  return index;
}

std::span<const RootIndexEntry> EntriesWithHash(std::span<const RootIndexEntry> index,
                                                std::uint32_t hash) {
  const auto [first, last] =
      std::equal_range(index.begin(), index.end(), RootIndexEntry{hash, 0, 0}, HashOrder);
  return {first, last};
}

std::optional<std::uint32_t> SubjectHash(const X509_NAME* name) {
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  if (ok != 1) return std::nullopt;
  return static_cast<std::uint32_t>(hash);
}

std::optional<DecodedRoot> DecodeRoot(std::string_view bundle, const RootIndexEntry& entry) {
  if (entry.offset > bundle.size() || entry.size > bundle.size() - entry.offset) {
    return std::nullopt;
  }
  const std::string_view block = bundle.substr(entry.offset, entry.size);
  if (!block.starts_with(kPemBegin) || (entry.offset > 0 && bundle[entry.offset - 1] != '\n')) {
    return std::nullopt;
  }
  std::optional<DecodedRoot> root = DecodeBlock(block);
  if (root) root->distrust_after = DistrustDateOf(bundle, entry.offset);
  return root;
}

std::expected<void, DistrustLineError> CheckDistrustLines(std::string_view bundle,
                                                          std::span<const RootIndexEntry> index) {
  std::vector<std::uint32_t> roots;
  roots.reserve(index.size());
  for (const RootIndexEntry& entry : index) roots.push_back(entry.offset);
  std::sort(roots.begin(), roots.end());
  std::size_t number = 0;
  for (std::size_t at = 0; at < bundle.size();) {
    const std::size_t nl = bundle.find('\n', at);
    const std::size_t next = nl == std::string_view::npos ? bundle.size() : nl + 1;
    const std::string_view line = bundle.substr(at, next - at).substr(0, nl - at);
    ++number;
    at = next;
    if (!line.starts_with(kDistrustMark)) continue;
    std::string_view reason;
    if (!ParseDistrustLine(line)) {
      reason = "date line not of the form \"## server-distrust-after: YYYY-MM-DDTHH:MM:SSZ\"";
    } else if (!bundle.substr(next).starts_with(kPemBegin)) {
      reason = "date line not right before a BEGIN line";
    } else if (!std::binary_search(roots.begin(), roots.end(), next)) {
      reason = "date line before a block that is not a root";
    } else {
      continue;
    }
    return std::unexpected(DistrustLineError{number, std::string(line), reason});
  }
  return {};
}

}  // namespace orvanel
