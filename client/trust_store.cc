#include "client/trust_store.h"

#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <utility>

namespace orvanel {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "\n-----END ";
constexpr std::string_view kPemEndOfLine = "-----";
constexpr std::string_view kDistrustPrefix = "## server-distrust-after: ";

// One line without its line feed and without trailing blanks, tabs and
// carriage returns; and what follows the line feed.
struct Line {
  std::string_view text;
  std::string_view rest;
};

Line GetLine(std::string_view data) {
  const std::size_t nl = data.find('\n');
  std::string_view line = data.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return {line, rest};
}

// Base64 symbol values; kSkip for the blanks and line breaks a PEM body may
// hold, kPad for "=", kBad for anything else.
constexpr signed char kSkip = -1, kPad = -2, kBad = -3;

constexpr std::array<signed char, 256> MakeBase64Table() {
  std::array<signed char, 256> table{};
  table.fill(kBad);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  for (char c : {' ', '\t', '\r', '\n'}) table[static_cast<unsigned char>(c)] = kSkip;
  table['='] = kPad;
  return table;
}
constexpr std::array<signed char, 256> kBase64 = MakeBase64Table();

// Standard base64 with padding; blanks, tabs, CR and LF are ignored.  No
// value for malformed input.
std::optional<std::string> DecodeBase64(std::string_view in) {
  std::string out(in.size() / 4 * 3 + 3, '\0');
  char* next = out.data();
  std::uint32_t group = 0;
  int symbols = 0;  // in the current group of four
  int pad = 0;
  std::size_t i = 0;
  for (; i < in.size() && pad == 0; ++i) {
    // Whole groups of four symbols, the bulk of every line, in one step: the
    // bundle is scanned on every run, the author screen's included.
    while (symbols == 0 && in.size() - i >= 4) {
      const int a = kBase64[static_cast<unsigned char>(in[i])];
      const int b = kBase64[static_cast<unsigned char>(in[i + 1])];
      const int c = kBase64[static_cast<unsigned char>(in[i + 2])];
      const int d = kBase64[static_cast<unsigned char>(in[i + 3])];
      if ((a | b | c | d) < 0) break;  // a blank, padding or a bad symbol
      const auto bits = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
      next[0] = static_cast<char>(bits >> 16);
      next[1] = static_cast<char>((bits >> 8) & 0xFF);
      next[2] = static_cast<char>(bits & 0xFF);
      next += 3;
      i += 4;
    }
    if (i == in.size()) break;
    const signed char v = kBase64[static_cast<unsigned char>(in[i])];
    if (v == kSkip) continue;
    if (v == kBad || (v == kPad && symbols < 2)) return std::nullopt;
    if (v == kPad) {
      // "xx==" or "xxx=": the rest of the group is padding too.
      pad = 4 - symbols;
      for (int needed = pad - 1; needed > 0; --needed) {
        while (++i < in.size() && kBase64[static_cast<unsigned char>(in[i])] == kSkip) {
        }
        if (i == in.size() || in[i] != '=') return std::nullopt;
      }
      group <<= 6 * pad;
      *next++ = static_cast<char>(group >> 16);
      if (pad == 1) *next++ = static_cast<char>((group >> 8) & 0xFF);
      continue;
    }
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++symbols == 4) {
      *next++ = static_cast<char>(group >> 16);
      *next++ = static_cast<char>((group >> 8) & 0xFF);
      *next++ = static_cast<char>(group & 0xFF);
      symbols = 0;
      group = 0;
    }
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  // Nothing but blanks and line breaks may follow the padding.
  for (; i < in.size(); ++i) {
    if (kBase64[static_cast<unsigned char>(in[i])] != kSkip) return std::nullopt;
  }
  if (pad == 0 && symbols != 0) return std::nullopt;
  return out;
}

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

// The date of a server-distrust-after line that is the last line of `before`
// (the text up to a block's BEGIN line).
std::optional<std::int64_t> DistrustDateBefore(std::string_view before) {
  if (!before.ends_with('\n')) return std::nullopt;
  before.remove_suffix(1);
  const std::size_t nl = before.rfind('\n');
  const std::string_view line =
      GetLine(before.substr(nl == std::string_view::npos ? 0 : nl + 1)).text;
  if (!line.starts_with(kDistrustPrefix)) return std::nullopt;
  return ParseUtcTime(line.substr(kDistrustPrefix.size()));
}

std::size_t FindBlockStart(std::string_view data) {
  if (data.starts_with(kPemBegin)) return 0;
  const std::size_t at = data.find("\n-----BEGIN ");
  return at == std::string_view::npos ? at : at + 1;
}

// One decoded PEM block.
struct PemBlock {
  std::string_view type;     // "CERTIFICATE" for "-----BEGIN CERTIFICATE-----"
  bool has_headers = false;  // "Name: value" lines before the base64
  std::string der;
  std::string_view rest;  // what follows its end line
};

// Decodes the block whose "-----BEGIN " starts `data`; no value when the
// block is malformed.
std::optional<PemBlock> DecodeBlock(std::string_view data) {
  Line type_line = GetLine(data.substr(kPemBegin.size()));
  if (!type_line.text.ends_with(kPemEndOfLine)) return std::nullopt;
  const std::string_view block_type =
      type_line.text.substr(0, type_line.text.size() - kPemEndOfLine.size());
  std::string_view body = type_line.rest;
  bool has_headers = false;
  for (;;) {
    if (body.empty()) return std::nullopt;
    const Line line = GetLine(body);
    if (line.text.find(':') == std::string_view::npos) break;
    has_headers = true;
    body = line.rest;
  }
  std::size_t end_index;
  std::size_t trailer_index;
  if (!has_headers && body.starts_with(kPemEnd.substr(1))) {
    end_index = 0;
    trailer_index = kPemEnd.size() - 1;
  } else {
    end_index = body.find(kPemEnd);
    if (end_index == std::string_view::npos) return std::nullopt;
    trailer_index = end_index + kPemEnd.size();
  }
  std::string_view trailer = body.substr(trailer_index);
  const std::size_t trailer_len = block_type.size() + kPemEndOfLine.size();
  if (trailer.size() < trailer_len) return std::nullopt;
  const std::string_view after_end_line = trailer.substr(trailer_len);
  trailer = trailer.substr(0, trailer_len);
  if (!trailer.starts_with(block_type) || !trailer.ends_with(kPemEndOfLine)) return std::nullopt;
  if (!GetLine(after_end_line).text.empty()) return std::nullopt;
  std::optional<std::string> der = DecodeBase64(body.substr(0, end_index));
  if (!der) return std::nullopt;
  return PemBlock{block_type, has_headers, std::move(*der),
                  GetLine(body.substr(end_index + kPemEnd.size() - 1)).rest};
}

// A DER element: the whole of it (tag, length, contents) and its contents.
struct DerElement {
  std::string_view whole;
  std::string_view contents;
};

// The element at the front of `der`; no value when its tag differs or it
// does not fit.
std::optional<DerElement> ReadElement(std::string_view der, int expected_tag) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != expected_tag) return std::nullopt;
  std::size_t length = static_cast<unsigned char>(der[1]);
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || der.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
    }
    header += count;
  }
  if (der.size() - header < length) return std::nullopt;
  return DerElement{der.substr(0, header + length), der.substr(header, length)};
}

// The encoded subject Name of a certificate, found by walking the DER just far
// enough: Certificate -> tbsCertificate -> [version], serial, signature
// algorithm, issuer, validity, subject.  Empty when the structure is not
// that of a certificate (such a block is skipped, as a full parse would).
std::string_view SubjectOf(std::string_view der) {
  const std::optional<DerElement> cert = ReadElement(der, 0x30);
  if (!cert || cert->whole.size() != der.size()) return {};
  const std::optional<DerElement> tbs = ReadElement(cert->contents, 0x30);
  if (!tbs) return {};
  std::string_view fields = tbs->contents;
  if (const auto version = ReadElement(fields, 0xA0)) fields.remove_prefix(version->whole.size());
  for (const int tag : {0x02, 0x30, 0x30, 0x30}) {  // serial, algorithm, issuer, validity
    const std::optional<DerElement> skipped = ReadElement(fields, tag);
    if (!skipped) return {};
    fields.remove_prefix(skipped->whole.size());
  }
  const std::optional<DerElement> subject = ReadElement(fields, 0x30);
  return subject ? subject->whole : std::string_view();
}

}  // namespace

std::vector<PemCertificate> ScanPemCertificates(std::string_view pem) {
  std::vector<PemCertificate> blocks;
  for (;;) {
    const std::size_t start = FindBlockStart(pem);
    if (start == std::string_view::npos) break;
    const std::string_view at = pem.substr(start);
    std::optional<PemBlock> block = DecodeBlock(at);
    if (!block) {
      pem = at.substr(kPemBegin.size());  // look for the next block
      continue;
    }
    const std::string_view before = pem.substr(0, start);
    pem = block->rest;
    if (block->type == "CERTIFICATE" && !block->has_headers)
      blocks.push_back({std::move(block->der), DistrustDateBefore(before)});
  }
  return blocks;
}

struct TrustStore::Entry {
  std::string der;
  std::string_view subject;           // into der
  X509_NAME* subject_name = nullptr;  // parsed on first lookup
  X509* cert = nullptr;               // parsed when a lookup matches
  bool parse_failed = false;
  std::optional<std::int64_t> server_distrust_after;

  ~Entry() {
    X509_NAME_free(subject_name);
    X509_free(cert);
  }

  bool SubjectMatches(const X509_NAME* name) {
    if (subject_name == nullptr) {
      const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
      subject_name = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
      if (subject_name == nullptr) return false;
    }
    return X509_NAME_cmp(subject_name, name) == 0;
  }
};

TrustStore::TrustStore(std::string_view pem_bundle) {
  // A certificate whose encoding was seen before is kept once.  Comparing the
  // DER bytes keeps exactly the set that comparing their SHA-224 digests
  // keeps, without starting OpenSSL's digest providers on every start-up
  // (the author screen never needs them).
  std::unordered_set<std::string_view> seen;
  for (PemCertificate& block : ScanPemCertificates(pem_bundle)) {
    const std::string_view subject = SubjectOf(block.der);
    if (subject.empty()) continue;
    auto entry = std::make_unique<Entry>();
    const std::size_t offset = static_cast<std::size_t>(subject.data() - block.der.data());
    entry->der = std::move(block.der);
    if (!seen.insert(entry->der).second) continue;  // keys point into kept entries only
    entry->subject = std::string_view(entry->der).substr(offset, subject.size());
    entry->server_distrust_after = block.server_distrust_after;
    entries_.push_back(std::move(entry));
  }
}

X509_STORE* TrustStore::store() {
  if (store_ == nullptr) {
    store_ = X509_STORE_new();
    method_ = X509_LOOKUP_meth_new("orvanel root bundle");
    X509_LOOKUP_meth_set_get_by_subject(method_, &TrustStore::LookupBySubject);
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store_, method_);
    X509_LOOKUP_set_method_data(lookup, this);
  }
  return store_;
}

TrustStore::~TrustStore() {
  X509_STORE_free(store_);  // both accept null
  X509_LOOKUP_meth_free(method_);
}

X509* TrustStore::Resolve(Entry& entry) {
  if (entry.cert == nullptr && !entry.parse_failed) {
    const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data());
    entry.cert = d2i_X509(nullptr, &p, static_cast<long>(entry.der.size()));
    entry.parse_failed = entry.cert == nullptr;
    if (entry.cert != nullptr) X509_STORE_add_cert(store(), entry.cert);
  }
  return entry.cert;
}

int TrustStore::LookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                                X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* self = static_cast<TrustStore*>(X509_LOOKUP_get_method_data(lookup));
  X509* found = nullptr;
  // Every match goes into the store, so that verification can choose among
  // several roots with the same subject (for example a renewed root).
  for (auto& entry : self->entries_) {
    if (!entry->SubjectMatches(name)) continue;
    if (X509* cert = self->Resolve(*entry); cert != nullptr && found == nullptr) found = cert;
  }
  if (found == nullptr || X509_OBJECT_set1_X509(ret, found) != 1) return 0;
  // The caller (X509_STORE_CTX_get_by_subject) takes a reference of its own
  // and never frees `ret`: like OpenSSL's own lookups, hand over a borrowed
  // pointer.  The entry and the store keep the certificate alive.
  X509_free(found);
  return 1;
}

int TrustStore::VerifyServerChain(X509_STORE_CTX* ctx, void* trust_store) {
  const int verified = X509_verify_cert(ctx);
  if (verified <= 0) return verified;
  const auto* self = static_cast<const TrustStore*>(trust_store);
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  const int length = sk_X509_num(chain);
  X509* leaf = sk_X509_value(chain, 0);
  X509* root = sk_X509_value(chain, length - 1);
  for (const auto& entry : self->entries_) {
    if (!entry->server_distrust_after || entry->cert == nullptr) continue;
    if (X509_cmp(entry->cert, root) != 0) continue;
    std::time_t date = static_cast<std::time_t>(*entry->server_distrust_after);
    // -1: issued before or at the date; 1: later; 0: unreadable, refused too.
    if (X509_cmp_time(X509_get0_notBefore(leaf), &date) < 0) return 1;
    X509_STORE_CTX_set_current_cert(ctx, root);
    X509_STORE_CTX_set_error_depth(ctx, length - 1);
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
    return 0;
  }
  return 1;
}

std::size_t TrustStore::ParseAll() {
  std::size_t trusted = 0;
  for (auto& entry : entries_) trusted += Resolve(*entry) != nullptr ? 1 : 0;
  return trusted;
}

}  // namespace orvanel
