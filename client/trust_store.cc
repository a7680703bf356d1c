#include "client/trust_store.h"

#include <openssl/x509.h>

#include <algorithm>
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
constexpr std::string_view kNextBlock = "\n-----BEGIN ";
constexpr std::string_view kDashLine = "\n-----";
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

// For the symbol at one place of a group of four: its six bits where they go
// in the group's 24, or kNotASymbol for anything but a symbol.
constexpr std::uint32_t kNotASymbol = 0x80000000;

constexpr std::array<std::uint32_t, 256> MakePlacedTable(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = kBase64[c] >= 0 ? static_cast<std::uint32_t>(kBase64[c]) << shift : kNotASymbol;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kPlaced0 = MakePlacedTable(18);
constexpr std::array<std::uint32_t, 256> kPlaced1 = MakePlacedTable(12);
constexpr std::array<std::uint32_t, 256> kPlaced2 = MakePlacedTable(6);
constexpr std::array<std::uint32_t, 256> kPlaced3 = MakePlacedTable(0);

// Standard base64 with padding; blanks, tabs, CR and LF are ignored.  No
// value for malformed input.  With a `limit`, decoding stops once that many
// bytes or a few more are out, and only the text read so far is judged.
std::optional<std::string> DecodeBase64(std::string_view in,
                                        std::size_t limit = std::string_view::npos) {
  std::string out(std::min(in.size() / 4 * 3, limit) + 3, '\0');
  char* next = out.data();
  char* const stop = out.data() + (out.size() - 3);
  std::uint32_t group = 0;
  int symbols = 0;  // in the current group of four
  int pad = 0;
  std::size_t i = 0;
  const auto* const text = reinterpret_cast<const unsigned char*>(in.data());
  for (; i < in.size() && pad == 0; ++i) {
    if (limit != std::string_view::npos && next >= stop) {
      out.resize(static_cast<std::size_t>(next - out.data()));
      return out;
    }
    // Whole groups of four symbols, the bulk of every line, in one step: the
    // bundle is scanned on every run, the author screen's included.
    while (symbols == 0 && in.size() - i >= 4 && next < stop) {
      const std::uint32_t bits =
          kPlaced0[text[i]] | kPlaced1[text[i + 1]] | kPlaced2[text[i + 2]] | kPlaced3[text[i + 3]];
      if (bits & kNotASymbol) break;  // a blank, padding or a bad symbol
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
  const std::size_t at = data.find(kNextBlock);
  return at == std::string_view::npos ? at : at + 1;
}

// One PEM block, located but not decoded.
struct PemBlock {
  std::string_view type;     // "CERTIFICATE" for "-----BEGIN CERTIFICATE-----"
  bool has_headers = false;  // "Name: value" lines before the base64
  std::string_view base64;   // the body
  std::string_view rest;     // what follows its end line
};

// Locates the block whose "-----BEGIN " starts `data`; no value when the
// block is malformed (its base64 is judged when it is decoded).
std::optional<PemBlock> LocateBlock(std::string_view data) {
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
    // The first line that starts with five dashes after the type line must
    // be the END line.  Another block's BEGIN line before it makes this
    // block's base64 malformed: the scan then goes on right after this
    // block's BEGIN line, so that the other block still counts.  (Any other
    // fault of the base64 is found when it is decoded; the scan goes on
    // after the END line then, which is the same place.)
    const std::size_t body_offset = static_cast<std::size_t>(body.data() - data.data());
    std::size_t at = data.find(kDashLine, kPemBegin.size());
    while (at != std::string_view::npos && !data.substr(at).starts_with(kPemEnd)) {
      if (data.substr(at).starts_with(kNextBlock)) return std::nullopt;
      at = data.find(kDashLine, at + 1);
    }
    if (at == std::string_view::npos || at < body_offset) return std::nullopt;
    end_index = at - body_offset;
    trailer_index = end_index + kPemEnd.size();
  }
  std::string_view trailer = body.substr(trailer_index);
  const std::size_t trailer_len = block_type.size() + kPemEndOfLine.size();
  if (trailer.size() < trailer_len) return std::nullopt;
  const std::string_view after_end_line = trailer.substr(trailer_len);
  trailer = trailer.substr(0, trailer_len);
  if (!trailer.starts_with(block_type) || !trailer.ends_with(kPemEndOfLine)) return std::nullopt;
  if (!GetLine(after_end_line).text.empty()) return std::nullopt;
  return PemBlock{block_type, has_headers, body.substr(0, end_index),
                  GetLine(body.substr(end_index + kPemEnd.size() - 1)).rest};
}

// Calls visit(base64, server_distrust_after) for every well-formed block of
// type exactly "CERTIFICATE" without header lines, in bundle order.
template <typename Visit>
void ForEachCertificateBlock(std::string_view pem, Visit visit) {
  for (;;) {
    const std::size_t start = FindBlockStart(pem);
    if (start == std::string_view::npos) break;
    const std::string_view at = pem.substr(start);
    const std::optional<PemBlock> block = LocateBlock(at);
    if (!block) {
      pem = at.substr(kPemBegin.size());  // look for the next block
      continue;
    }
    const std::string_view before = pem.substr(0, start);
    pem = block->rest;
    if (block->type == "CERTIFICATE" && !block->has_headers)
      visit(block->base64, DistrustDateBefore(before));
  }
}

// A DER element: the whole of it (tag, length, contents) and its contents.
struct DerElement {
  std::string_view whole;
  std::string_view contents;
};

constexpr int kAnyTag = -1;

// The element at the front of `der`; no value when its tag differs from
// `expected_tag` (unless that is kAnyTag) or it does not fit.
std::optional<DerElement> ReadElement(std::string_view der, int expected_tag) {
  if (der.size() < 2 ||
      (expected_tag != kAnyTag && static_cast<unsigned char>(der[0]) != expected_tag))
    return std::nullopt;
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

// The size of the header (tag and length) of the element at the front of
// `der` and the size of its contents, whether or not they fit in `der`.
std::optional<std::pair<std::size_t, std::size_t>> ReadHeader(std::string_view der, int tag) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != tag) return std::nullopt;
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
  return std::pair{header, length};
}

// Where the subject Name of a certificate stands in its first bytes, found by
// walking the DER just far enough: Certificate -> tbsCertificate ->
// [version], serial, signature algorithm, issuer, validity, subject.
struct SubjectSearch {
  enum { kFound, kNeedMore, kNotACertificate } outcome;
  std::string_view subject = {};  // into the bytes searched, when found
};

SubjectSearch FindSubject(std::string_view prefix) {
  const auto cert = ReadHeader(prefix, 0x30);
  const auto tbs = cert ? ReadHeader(prefix.substr(cert->first), 0x30) : std::nullopt;
  if (!tbs) {
    // Too few bytes to tell, or not a certificate.
    return {prefix.size() < 12 ? SubjectSearch::kNeedMore : SubjectSearch::kNotACertificate};
  }
  // The tbsCertificate lies inside the certificate, and its fields are read
  // within it.
  if (tbs->first + tbs->second > cert->second) return {SubjectSearch::kNotACertificate};
  std::string_view fields = prefix.substr(cert->first + tbs->first);
  const bool truncated = fields.size() < tbs->second;
  fields = fields.substr(0, tbs->second);
  const auto failed = [truncated] {
    return SubjectSearch{truncated ? SubjectSearch::kNeedMore : SubjectSearch::kNotACertificate};
  };
  if (const auto version = ReadElement(fields, 0xA0)) fields.remove_prefix(version->whole.size());
  for (const int tag : {0x02, 0x30, 0x30, 0x30}) {  // serial, algorithm, issuer, validity
    const std::optional<DerElement> skipped = ReadElement(fields, tag);
    if (!skipped) return failed();
    fields.remove_prefix(skipped->whole.size());
  }
  const std::optional<DerElement> subject = ReadElement(fields, 0x30);
  if (!subject) return failed();
  return {SubjectSearch::kFound, subject->whole};
}

// ASN.1 string types whose values X509_NAME_cmp compares in a canonical form.
enum StringTag : unsigned char {
  kUtf8String = 0x0C,
  kPrintableString = 0x13,
  kT61String = 0x14,
  kIa5String = 0x16,
  kUniversalString = 0x1C,
  kVisibleString = 0x1A,
  kBmpString = 0x1E,
};

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

void Mix(std::uint64_t& hash, std::uint32_t value) { hash = (hash ^ value) * kFnvPrime; }

// One byte of a value's UTF-8 form, folded as the canonical form folds it:
// ASCII letters lowered; ASCII blanks dropped (the canonical form only
// collapses them, so this is coarser).
void MixFolded(std::uint64_t& hash, unsigned char byte) {
  if (byte == ' ' || (byte >= '\t' && byte <= '\r')) return;
  Mix(hash, byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
}

// A code point of a value, as the bytes of its UTF-8 form.
void MixCodePoint(std::uint64_t& hash, std::uint32_t c) {
  if (c < 0x80) return MixFolded(hash, static_cast<unsigned char>(c));
  unsigned char bytes[4];
  int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  for (int i = n - 1; i > 0; --i, c >>= 6) bytes[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  bytes[0] = static_cast<unsigned char>((0xF00 >> n) | c);
  for (int i = 0; i < n; ++i) Mix(hash, bytes[i]);
}

// Mixes a value of one of the canonical string types by the UTF-8 text it
// stands for; false when it cannot stand for any.
bool MixText(std::uint64_t& hash, unsigned char tag, std::string_view value) {
  const auto* b = reinterpret_cast<const unsigned char*>(value.data());
  const std::size_t size = value.size();
  switch (tag) {
    case kUtf8String:
      for (std::size_t i = 0; i < size; ++i) MixFolded(hash, b[i]);
      return true;
    case kBmpString:
      if (size % 2 != 0) return false;
      for (std::size_t i = 0; i < size; i += 2) MixCodePoint(hash, b[i] << 8 | b[i + 1]);
      return true;
    case kUniversalString:
      if (size % 4 != 0) return false;
      for (std::size_t i = 0; i < size; i += 4) {
        const std::uint32_t c =
            std::uint32_t{b[i]} << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
        if (c > 0x10FFFF) return false;
        MixCodePoint(hash, c);
      }
      return true;
    default:  // one byte a character
      for (std::size_t i = 0; i < size; ++i) MixCodePoint(hash, b[i]);
      return true;
  }
}

bool IsCanonicalStringTag(unsigned char tag) {
  switch (tag) {
    case kUtf8String:
    case kPrintableString:
    case kT61String:
    case kIa5String:
    case kUniversalString:
    case kVisibleString:
    case kBmpString:
      return true;
    default:
      return false;
  }
}

// A fingerprint of an encoded Name that two names equal under X509_NAME_cmp
// always share, so that a root whose subject is encoded differently from the
// name looked up need not be parsed unless it could match.  X509_NAME_cmp
// compares canonical forms: the same attributes (object identifiers) in the
// same order, every value of a text type turned into UTF-8 with its ASCII
// letters lowered and its runs of ASCII blanks made one blank (none at either
// end), values of other types as they stand.  The fingerprint ignores the
// order of the attributes and every ASCII blank, so it is coarser: equal
// canonical forms give equal fingerprints, and X509_NAME_cmp settles the rare
// unequal forms that share one.  No value when the bytes are not shaped as a
// Name or a text value cannot be turned into UTF-8; such a name is compared
// by X509_NAME_cmp alone.
std::optional<std::uint64_t> NameFingerprint(std::string_view der) {
  const std::optional<DerElement> name = ReadElement(der, 0x30);
  if (!name || name->whole.size() != der.size()) return std::nullopt;
  std::uint64_t total = 0;
  for (std::string_view rdns = name->contents; !rdns.empty();) {
    const std::optional<DerElement> rdn = ReadElement(rdns, 0x31);
    if (!rdn) return std::nullopt;
    rdns.remove_prefix(rdn->whole.size());
    for (std::string_view attributes = rdn->contents; !attributes.empty();) {
      const std::optional<DerElement> attribute = ReadElement(attributes, 0x30);
      if (!attribute) return std::nullopt;
      attributes.remove_prefix(attribute->whole.size());
      const std::optional<DerElement> type = ReadElement(attribute->contents, 0x06);
      if (!type) return std::nullopt;
      const std::optional<DerElement> value =
          ReadElement(attribute->contents.substr(type->whole.size()), kAnyTag);
      if (!value) return std::nullopt;
      std::uint64_t hash = kFnvOffset;
      for (const char c : type->whole) Mix(hash, static_cast<unsigned char>(c));
      const auto tag = static_cast<unsigned char>(value->whole[0]);
      if (IsCanonicalStringTag(tag)) {
        Mix(hash, 0x100);
        if (!MixText(hash, tag, value->contents)) return std::nullopt;
      } else {
        Mix(hash, 0x200 | tag);
        for (const char c : value->contents) Mix(hash, static_cast<unsigned char>(c));
      }
      total += hash;  // a sum, so that the order does not count
    }
  }
  return total;
}

}  // namespace

std::vector<PemCertificate> ScanPemCertificates(std::string_view pem) {
  std::vector<PemCertificate> blocks;
  ForEachCertificateBlock(pem, [&](std::string_view base64, std::optional<std::int64_t> date) {
    if (std::optional<std::string> der = DecodeBase64(base64)) blocks.push_back({*der, date});
  });
  return blocks;
}

struct TrustStore::Entry {
  std::string_view base64;   // the block's body, into the bundle
  std::string head;          // the first bytes of its DER, through the subject
  std::string_view subject;  // into head
  std::optional<std::uint64_t> subject_fingerprint;
  bool fingerprinted = false;
  X509_NAME* subject_name = nullptr;  // parsed when the fingerprints agree
  X509* cert = nullptr;               // parsed when a lookup matches
  bool parse_failed = false;
  std::optional<std::int64_t> server_distrust_after;

  ~Entry() {
    X509_NAME_free(subject_name);
    X509_free(cert);
  }

  // Whether the subject equals `name` under X509_NAME_cmp; `name_der` and
  // `name_fingerprint` are its encoding and NameFingerprint.
  bool SubjectMatches(const X509_NAME* name, std::string_view name_der,
                      std::optional<std::uint64_t> name_fingerprint) {
    if (subject == name_der) return true;  // the same encoding, the same name
    if (!fingerprinted) {
      subject_fingerprint = NameFingerprint(subject);
      fingerprinted = true;
    }
    if (subject_fingerprint && name_fingerprint && *subject_fingerprint != *name_fingerprint)
      return false;
    if (subject_name == nullptr) {
      const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
      subject_name = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
      if (subject_name == nullptr) return false;
    }
    return X509_NAME_cmp(subject_name, name) == 0;
  }
};

// Whether two entries whose first bytes agree are the same certificate.  A
// block whose base64 fails to decode is not the same as any.
bool TrustStore::SameEncoding(const Entry& a, const Entry& b) {
  const std::optional<std::string> der_a = DecodeBase64(a.base64);
  const std::optional<std::string> der_b = DecodeBase64(b.base64);
  return der_a && der_b && *der_a == *der_b;
}

TrustStore::TrustStore(std::string_view pem_bundle) {
  // Only the first bytes of each certificate are decoded here, through its
  // subject: the lookup needs no more, and the author screen not even that.
  // The rest is decoded when a lookup matches the certificate.  A
  // certificate whose encoding was seen before is kept once: the bytes
  // through the subject (serial number, issuer, validity, subject) tell
  // certificates apart, and where they agree the whole encodings are
  // compared, so the set kept is the one that comparing whole encodings (or
  // their SHA-224 digests) keeps.
  std::unordered_set<std::string_view> by_head;  // keys point into kept entries
  ForEachCertificateBlock(
      pem_bundle, [&](std::string_view base64, std::optional<std::int64_t> date) {
        std::optional<std::string> head;
        SubjectSearch search{SubjectSearch::kNeedMore};
        for (std::size_t size = 384; search.outcome == SubjectSearch::kNeedMore; size *= 4) {
          head = DecodeBase64(base64, size);
          if (!head) return;
          search = FindSubject(*head);
          if (search.outcome == SubjectSearch::kNeedMore && head->size() < size)
            return;  // all of it
        }
        if (search.outcome != SubjectSearch::kFound) return;
        auto entry = std::make_unique<Entry>();
        entry->base64 = base64;
        const std::size_t offset = static_cast<std::size_t>(search.subject.data() - head->data());
        head->resize(offset + search.subject.size());
        entry->head = std::move(*head);
        entry->subject = std::string_view(entry->head).substr(offset);
        entry->server_distrust_after = date;
        if (!by_head.insert(entry->head).second) {
          for (const auto& kept : entries_) {
            if (kept->head == entry->head && SameEncoding(*kept, *entry)) return;
          }
        }
        entries_.push_back(std::move(entry));
      });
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
    // The whole block must be base64 of exactly one certificate.
    const std::optional<std::string> der = DecodeBase64(entry.base64);
    const std::optional<DerElement> whole = der ? ReadElement(*der, 0x30) : std::nullopt;
    if (whole && whole->whole.size() == der->size()) {
      const auto* p = reinterpret_cast<const unsigned char*>(der->data());
      entry.cert = d2i_X509(nullptr, &p, static_cast<long>(der->size()));
    }
    entry.parse_failed = entry.cert == nullptr;
    if (entry.cert != nullptr) X509_STORE_add_cert(store(), entry.cert);
  }
  return entry.cert;
}

int TrustStore::LookupBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                                X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* self = static_cast<TrustStore*>(X509_LOOKUP_get_method_data(lookup));
  // The name's own encoding: most roots are looked up by exactly the bytes of
  // their subject, and the rest are told apart by fingerprint.
  const unsigned char* der = nullptr;
  std::size_t der_size = 0;
  std::string_view name_der;
  std::optional<std::uint64_t> fingerprint;
  if (X509_NAME_get0_der(name, &der, &der_size) == 1) {
    name_der = std::string_view(reinterpret_cast<const char*>(der), der_size);
    fingerprint = NameFingerprint(name_der);
  }
  X509* found = nullptr;
  // Every match goes into the store, so that verification can choose among
  // several roots with the same subject (for example a renewed root).
  for (auto& entry : self->entries_) {
    if (!entry->SubjectMatches(name, name_der, fingerprint)) continue;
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
