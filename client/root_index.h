// The roots of a PEM bundle, and their index by subject.
//
// A bundle is scanned by lines.  A block runs from a line that begins
// "-----BEGIN " through the next line that begins "-----END ".  A block whose
// END line never comes does not swallow the blocks after it: a line that
// begins "-----BEGIN " inside a block ends that block as malformed and starts
// the next one.  A block is a root when OpenSSL's own PEM reader, given the
// block alone, finds the type exactly "CERTIFICATE", no header lines, and
// data that is exactly one certificate that OpenSSL parses.  Everything else
// in a bundle is passed over.
//
// Partial distrust: a root may carry a date after which it no longer anchors
// server certificates.  Every line that begins "## server-distrust-after" is a
// date line.  A date line belongs to the block whose BEGIN line is the first
// after it, and dates it only when it is the line right before that BEGIN
// line and reads exactly, with nothing after the Z but its line feed (UTC, to
// the second: four-digit year, no fraction, no leap second, no other zone):
//   ## server-distrust-after: 2024-11-30T23:59:59Z
// Other readers of a bundle pass over it as a comment.  Any other date line
// among the lines between a root's BEGIN line and the BEGIN line before it
// (or the start of the bundle) makes the root's date unreadable: one of
// another form, one parted from the BEGIN line by other lines (a blank line,
// a title), a second one.  A root whose date is unreadable carries
// kUnreadableDistrustDate, which anchors no server certificate at all: a date
// that cannot be read fails closed.  The compiled-in bundle never has one:
// tools/embed_roots fails the build on the first date line that
// CheckDistrustLines refuses.
//
// The index lists every root of a bundle with OpenSSL's canonical hash of its
// subject (X509_NAME_hash_ex: the value `openssl x509 -subject_hash` prints
// and OpenSSL's hashed-directory lookup uses) and the place of its block,
// sorted by hash and then by place.  The roots that can have a given subject
// are then the entries with that subject's hash, found without decoding any
// other root.  Entries are 32-bit, so a root that ends more than 4 GiB into a
// bundle is left out.  The compiled-in bundle's index is made at build time by
// tools/embed_roots with MakeRootIndex itself; the trust store makes the index
// of any other bundle when it first needs it.
//
// OpenSSL computes every hash and decodes every certificate: nothing here
// reads base64 or DER by hand.
#ifndef ORVANEL_CLIENT_ROOT_INDEX_H_
#define ORVANEL_CLIENT_ROOT_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's certificate and name, X509 and X509_NAME in openssl/types.h:
// declared here so that the users of the index need no OpenSSL headers.
struct x509_st;
struct X509_name_st;

namespace orvanel {

struct RootIndexEntry {
  std::uint32_t subject_hash;
  std::uint32_t offset;  // of the block's BEGIN line in the bundle
  std::uint32_t size;    // of the block, its END line's line feed included

  friend bool operator==(const RootIndexEntry&, const RootIndexEntry&) = default;
};

// One PEM bundle of roots to trust, and its index when one was made in
// advance (MakeRootIndex of exactly this bundle).
struct TrustedBundle {
  std::string_view pem;
  std::optional<std::span<const RootIndexEntry>> index = std::nullopt;
};

// Every root of `bundle`, each decoded once to hash its subject; sorted by
// hash, then by offset.  Allocation failure throws std::bad_alloc.
std::vector<RootIndexEntry> MakeRootIndex(std::string_view bundle);

// The entries of a sorted index whose subject hash is `hash`.
std::span<const RootIndexEntry> EntriesWithHash(std::span<const RootIndexEntry> index,
                                                std::uint32_t hash);

// OpenSSL's canonical hash of a name; none when OpenSSL cannot compute it.
std::optional<std::uint32_t> SubjectHash(const X509_name_st* name);

struct X509Free {
  void operator()(x509_st* cert) const;
};
using X509Ptr = std::unique_ptr<x509_st, X509Free>;

// A root as decoded from its block.
struct DecodedRoot {
  X509Ptr cert;
  // The SHA-224 digest of its encoding: equal encodings are one root.
  std::array<unsigned char, 28> digest;
  // The date of the block's date line, in seconds since the epoch;
  // kUnreadableDistrustDate when its date is unreadable, none when no date
  // line belongs to the block.
  std::optional<std::int64_t> distrust_after;
};

// The date of a root whose date line cannot be read: earlier than every
// certificate, so that the root is trusted for none.
inline constexpr std::int64_t kUnreadableDistrustDate = std::numeric_limits<std::int64_t>::min();

// A date line of a bundle that does not date a root as written: its number
// (the first line is 1), its text without the line feed, and why.
struct DistrustLineError {
  std::size_t line_number;
  std::string line;
  std::string_view reason;
};

// Whether every date line of `bundle` dates a root: reads exactly as above,
// stands right before a BEGIN line, and that block is a root of `index`
// (MakeRootIndex of exactly this bundle).  The first line that does not,
// otherwise.  Allocation failure throws std::bad_alloc.
std::expected<void, DistrustLineError> CheckDistrustLines(std::string_view bundle,
                                                          std::span<const RootIndexEntry> index);

// MakeRootIndex's entries with the roots it decoded for them, in the same
// order; for a bundle that is indexed while the program runs, whose roots
// then need no second decoding.
struct IndexedRoot {
  RootIndexEntry entry;
  DecodedRoot root;
};
std::vector<IndexedRoot> DecodeRootBundle(std::string_view bundle);

// The root that `entry` places in `bundle`, decoded by OpenSSL; none when the
// entry does not place a root at the start of a line there (an index made
// from another bundle).
// Leaves any errors of the decoding on OpenSSL's error queue.
std::optional<DecodedRoot> DecodeRoot(std::string_view bundle, const RootIndexEntry& entry);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_ROOT_INDEX_H_
