#include "client/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/compiled_roots.h"
#include "client/root_index.h"
#include "client/service_data.h"
#include "tests/support/test_pki.h"

// Allocation failure on demand, for the whole test binary: operator new is
// malloc, except that once armed, the allocation after the next `n` throws
// std::bad_alloc, once.  OpenSSL allocates with malloc and never fails here.
namespace {

std::atomic<long> allocations_before_failure{-1};  // -1: disarmed
std::atomic<bool> allocation_failed{false};

void FailAllocationAfter(long n) {
  allocation_failed = false;
  allocations_before_failure = n;
}

// Disarms the failure; whether it came.
bool DisarmAllocationFailure() {
  allocations_before_failure = -1;
  return allocation_failed;
}

}  // namespace

namespace {

// The block for operator new, or nullptr where the armed failure comes.
void* Allocate(std::size_t size) noexcept {
  if (allocations_before_failure.load() >= 0 && allocations_before_failure.fetch_sub(1) == 0) {
    allocation_failed = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every form of new and delete that is not over-aligned is replaced, so
// that each block is malloc's and freed by free (AddressSanitizer checks
// the pairing).
void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

// GCC inlines these where a block of operator new is deleted, and then takes
// free() for a mismatch with it: these are the pair, malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace orvanel {
namespace {

using Credentials = testing::TestPki::Credentials;
using NameEntry = testing::TestPki::NameEntry;

constexpr std::int64_t kDay = 24 * 60 * 60;

std::string Block(std::string_view type, std::string_view body, std::string_view headers = "") {
  return "-----BEGIN " + std::string(type) + "-----\n" + std::string(headers) + std::string(body) +
         "\n-----END " + std::string(type) + "-----\n";
}

// The base64 text inside the first PEM block of `pem`.
std::string Base64Of(std::string_view pem) {
  const std::size_t begin = pem.find('\n') + 1;
  return std::string(pem.substr(begin, pem.find("\n-----END") - begin));
}

// A PEM block written by OpenSSL around `data`, whatever the bytes are.
std::string PemOf(std::string_view type, const std::string& data) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio(bio, std::string(type).c_str(), "",
                reinterpret_cast<const unsigned char*>(data.data()),
                static_cast<long>(data.size()));
  char* text = nullptr;
  const long size = BIO_get_mem_data(bio, &text);
  std::string pem(text, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string DerOf(const std::string& cert_pem) {
  BIO* bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

// The DER of the SubjectPublicKeyInfo of the certificate in `cert_pem`.
std::string KeyInfoOf(const std::string& cert_pem) {
  BIO* bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

std::size_t RootsIn(std::string_view bundle) { return TrustStore(bundle).root_count(); }

// A store of `bundle` with its index made in advance, as the build makes the
// compiled-in one: each root is decoded from the bundle when a chain asks for
// it.  A store given the bundle alone (TrustStore(bundle)) makes the index
// itself and keeps the roots it decoded for it.  The index lives as long as
// the store.
struct PreIndexed {
  explicit PreIndexed(std::string_view bundle)
      : index(MakeRootIndex(bundle)), store({{bundle, index}}) {}
  std::vector<RootIndexEntry> index;
  TrustStore store;
};

// How many certificates the X509_STORE holds now, without decoding more.
std::size_t DecodedIn(TrustStore& store) {
  const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.store());
  return static_cast<std::size_t>(sk_X509_OBJECT_num(objects));
}

// "## server-distrust-after: <date>\n" for a moment given in seconds since
// the epoch.
std::string DistrustLine(std::int64_t date) {
  const std::time_t time = static_cast<std::time_t>(date);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char line[64];
  std::strftime(line, sizeof line, "## server-distrust-after: %Y-%m-%dT%H:%M:%SZ\n", &tm);
  return line;
}

struct Verdict {
  int error;         // X509_V_OK when accepted
  int depth;         // of the certificate the error names; -1 when accepted
  int chain_length;  // of the chain OpenSSL built
};

// Verifies a leaf, sent with `intermediates`, against the store alone through
// VerifyServerChain, as the TLS client does.  With intermediates the chain is
// built from them before the store is searched, so that a cross-signed copy
// of a root in the store stays in the chain.
Verdict Verify(TrustStore& store, const std::string& leaf_pem,
               const std::vector<std::string>& intermediates = {}) {
  const auto read = [](const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return cert;
  };
  X509* leaf = read(leaf_pem);
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (const std::string& pem : intermediates) sk_X509_push(untrusted, read(pem));
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  Verdict verdict{-1, -1, 0};
  if (leaf != nullptr && ctx != nullptr &&
      X509_STORE_CTX_init(ctx, store.store(), leaf, untrusted) == 1) {
    if (!intermediates.empty()) {
      X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_TRUSTED_FIRST);
    }
    TrustStore::VerifyServerChain(ctx, &store);
    const int error = X509_STORE_CTX_get_error(ctx);
    verdict = {error, error == X509_V_OK ? -1 : X509_STORE_CTX_get_error_depth(ctx),
               sk_X509_num(X509_STORE_CTX_get0_chain(ctx))};
  }
  X509_STORE_CTX_free(ctx);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(leaf);
  return verdict;
}

// Each malformed block is skipped on its own: the well-formed block after it
// still counts.
TEST(TrustStoreTest, KeepsOnlyCertificateBlocksWithoutHeaders) {
  const std::string body = Base64Of(testing::TestPki::Get().ca_pem);
  const std::string der = DerOf(testing::TestPki::Get().ca_pem);
  const struct {
    const char* what;
    std::string text;  // ahead of another CA's well-formed block
    std::size_t roots;
  } kCases[] = {
      {"comment lines", std::string("## comment line\nTitle\n=====\n") + Block("CERTIFICATE", body),
       1},
      {"other type", Block("TRUSTED CERTIFICATE", body), 0},
      {"header lines", Block("CERTIFICATE", body, "Proc-Type: 4,ENCRYPTED\n\n"), 0},
      {"bad base64", Block("CERTIFICATE", "!!!not base64!!!"), 0},
      {"END line with junk",
       "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----junk\n", 0},
      {"no END line before the next block", "-----BEGIN CERTIFICATE-----\n" + body + "\n", 0},
      {"BEGIN line not at the start of a line", std::string(" ") + Block("CERTIFICATE", body), 0},
      {"base64 fine, not a certificate", Block("CERTIFICATE", "AAAA"), 0},
      {"a certificate and more bytes", PemOf("CERTIFICATE", der + std::string("\x05\x00", 2)), 0},
      {"two certificates in one block", PemOf("CERTIFICATE", der + der), 0},
      {"a duplicate", Block("CERTIFICATE", body) + Block("CERTIFICATE", body), 1},
      {"nothing", "", 0},
  };
  const testing::TestPki& pki = testing::TestPki::Get();
  const std::string& next_leaf = pki.leaf(testing::TestPki::Leaf::kOtherCa).cert_pem;
  for (const auto& c : kCases) {
    const std::string bundle = c.text + pki.other_ca_pem;
    TrustStore store(bundle);
    PreIndexed pre_indexed(bundle);
    for (TrustStore* road : {&store, &pre_indexed.store}) {
      EXPECT_EQ(Verify(*road, next_leaf).error, X509_V_OK) << c.what;
      EXPECT_EQ(road->root_count(), c.roots + 1) << c.what;
    }
  }
  // A block still open at the end of the bundle is dropped.
  EXPECT_EQ(RootsIn(pki.other_ca_pem + "-----BEGIN CERTIFICATE-----\n" + body + "\n"), 1u);
}

// How the base64 of a block may be laid out: a block counts when OpenSSL's
// PEM reader decodes it to exactly one certificate, and only then.
TEST(TrustStoreTest, CountsBase64LayoutsThatOpenSslReads) {
  // A root whose base64 ends in "==", for the cases about padding.
  std::string padded;
  const std::string_view bundle = RootBundle();
  for (std::size_t at = bundle.find("-----BEGIN "); at != std::string_view::npos && padded.empty();
       at = bundle.find("-----BEGIN ", at + 1)) {
    const std::string body = Base64Of(bundle.substr(at));
    if (body.ends_with("==")) padded = body;
  }
  ASSERT_FALSE(padded.empty());
  std::string flat = padded;
  std::erase(flat, '\n');
  const auto wrapped = [&](std::size_t width, std::string_view line_end) {
    std::string out;
    for (std::size_t i = 0; i < flat.size(); i += width) {
      if (i > 0) out += line_end;
      out += flat.substr(i, width);
    }
    return out;
  };
  const std::size_t n = flat.size();
  const struct {
    const char* what;
    std::string block;
    bool counts;
  } kCases[] = {
      {"76 columns", Block("CERTIFICATE", padded), true},
      {"64 columns", Block("CERTIFICATE", wrapped(64, "\n")), true},
      {"one line", Block("CERTIFICATE", flat), true},
      {"no final line feed", "-----BEGIN CERTIFICATE-----\n" + flat + "\n-----END CERTIFICATE-----",
       true},
      {"CR LF line ends",
       std::string("-----BEGIN CERTIFICATE-----\r\n") + wrapped(64, "\r\n") +
           "\r\n-----END CERTIFICATE-----\r\n",
       true},
      {"blanks and tabs inside lines",
       Block("CERTIFICATE",
             flat.substr(0, 10) + " " + flat.substr(10, 10) + "\t" + flat.substr(20)),
       true},
      {"padding split by a line break", Block("CERTIFICATE", flat.substr(0, n - 1) + "\n="), true},
      {"padding missing", Block("CERTIFICATE", flat.substr(0, n - 2)), false},
      {"padding short", Block("CERTIFICATE", flat.substr(0, n - 1)), false},
      {"padding long", Block("CERTIFICATE", flat + "="), false},
      {"data after the padding", Block("CERTIFICATE", flat + "QUJD"), false},
      {"a symbol outside the alphabet",
       Block("CERTIFICATE", flat.substr(0, 10) + "*" + flat.substr(11)), false},
      {"a symbol missing", Block("CERTIFICATE", flat.substr(0, 10) + flat.substr(11)), false},
      {"an empty line inside",
       Block("CERTIFICATE", flat.substr(0, 64) + "\n\n" + wrapped(64, "\n").substr(65)), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RootsIn(c.block), c.counts ? 1u : 0u) << c.what;
  }
}

// The date line dates a root only in its exact form and only as the line
// right before the block; any other line that begins as a date line among
// the lines since the previous block makes the date unreadable, and the root
// is then trusted for no leaf.  A leaf issued at the date is accepted, one
// issued a second later refused.
TEST(TrustStoreTest, DistrustDateComesFromTheLineBeforeTheBlock) {
  enum Date { kNone, kDated, kUnreadable };
  static const struct {
    std::string_view before;  // the text ahead of the BEGIN line
    Date kind;
    std::int64_t date = 0;  // seconds since the epoch, when dated
  } kCases[] = {
      {"Title\n=====\n## server-distrust-after: 2024-11-30T23:59:59Z\n", kDated, 1733011199},
      {"## server-distrust-after: 2024-02-29T00:00:00Z\n", kDated, 1709164800},  // a leap day
      {"## server-distrust-after: 1970-01-01T00:00:00Z\n", kDated, 0},
      {"Title\n=====\n", kNone},
      {"# server-distrust-after: 2024-11-30T23:59:59Z\n", kNone},  // not a date line
      {"## A \"## server-distrust-after:\" line dates a root\n", kNone},
      // Not right before the block: its title, a blank line or a second
      // date line comes between.
      {"## server-distrust-after: 2024-11-30T23:59:59Z\nTitle\n=====\n", kUnreadable},
      {"## server-distrust-after: 2024-11-30T23:59:59Z\n\n", kUnreadable},
      {"## server-distrust-after: 2024-11-30T23:59:59Z\n"
       "## server-distrust-after: 2024-11-30T23:59:59Z\n",
       kUnreadable},
      // Another form.
      {"## server-distrust-after: 2023-02-29T00:00:00Z\n", kUnreadable},  // no such day
      {"## server-distrust-after: 2024-11-30T24:00:00Z\n", kUnreadable},
      {"## server-distrust-after: 2016-12-31T23:59:60Z\n", kUnreadable},  // a leap second
      {"## server-distrust-after: 2024-11-30T23:59:59.5Z\n", kUnreadable},
      {"## server-distrust-after: 2024-11-30T23:59:59\n", kUnreadable},  // no Z
      {"## server-distrust-after: 2024-11-30T23:59:59+00:00\n", kUnreadable},
      {"## server-distrust-after: 2024-11-30 23:59:59Z\n", kUnreadable},
      {"## server-distrust-after: 2024-1I-30T23:59:59Z\n", kUnreadable},
      {"## server-distrust-after:  2024-11-30T23:59:59Z\n", kUnreadable},
      {"## server-distrust-after: 2024-11-30T23:59:59Z \n", kUnreadable},
      {"## server-distrust-after: 2024-11-30T23:59:59Z\r\n", kUnreadable},
      {"## server-distrust-after: 24-11-30T23:59:59Z\n", kUnreadable},
      {"## server-distrust-after:2024-11-30T23:59:59Z\n", kUnreadable},
      {"## server-distrust-afterwards: 2024-11-30T23:59:59Z\n", kUnreadable},
      {"## server-distrust-after\n", kUnreadable},
  };
  // The dated root follows an undated one, whose leaves show that the date
  // belongs to the second block only.
  const Credentials first = testing::TestPki::MakeCa({{"CN", "Orvanel First", V_ASN1_UTF8STRING}});
  const Credentials dated = testing::TestPki::MakeCa({{"CN", "Orvanel Dated", V_ASN1_UTF8STRING}});
  const std::string late_first = testing::TestPki::MakeLeafIssuedAt(first, 1733011200).cert_pem;
  for (const auto& c : kCases) {
    const std::string bundle = first.cert_pem + std::string(c.before) + dated.cert_pem;
    TrustStore store(bundle);
    PreIndexed pre_indexed(bundle);
    const std::int64_t date = c.kind == kDated ? c.date : 1733011199;
    const std::string at_date = testing::TestPki::MakeLeafIssuedAt(dated, date).cert_pem;
    const std::string after = testing::TestPki::MakeLeafIssuedAt(dated, date + 1).cert_pem;
    for (TrustStore* road : {&store, &pre_indexed.store}) {
      EXPECT_EQ(Verify(*road, late_first).error, X509_V_OK) << c.before;
      if (c.kind == kUnreadable) {
        EXPECT_NE(Verify(*road, at_date).error, X509_V_OK) << c.before;
        EXPECT_EQ(road->root_count(), 1u) << c.before;
        continue;
      }
      EXPECT_EQ(Verify(*road, at_date).error, X509_V_OK) << c.before;
      EXPECT_EQ(Verify(*road, after).error,
                c.kind == kDated ? X509_V_ERR_CERT_UNTRUSTED : X509_V_OK)
          << c.before;
    }
  }
}

// The build refuses a bundle with a date line that dates no root as written,
// naming the first such line; the store would trust that root for no leaf,
// or a line that dates nothing would be lost.
TEST(TrustStoreTest, CheckDistrustLinesNamesTheFirstLineThatDatesNoRoot) {
  constexpr std::string_view kForm =
      "date line not of the form \"## server-distrust-after: YYYY-MM-DDTHH:MM:SSZ\"";
  constexpr std::string_view kNotBefore = "date line not right before a BEGIN line";
  constexpr std::string_view kNotARoot = "date line before a block that is not a root";
  const std::string root = testing::TestPki::Get().ca_pem;
  const std::string other = testing::TestPki::Get().other_ca_pem;
  const std::string good = "## server-distrust-after: 2024-11-30T23:59:59Z";
  const struct {
    std::string bundle;
    std::size_t line_number;  // 0: accepted
    std::string line;
    std::string_view reason;
  } kCases[] = {
      {"##\nTitle\n=====\n" + good + "\n" + root + "\n" + good + "\n" + other, 0, "", ""},
      {root + other, 0, "", ""},
      {"##\nTitle\n=====\n" + good + "Z\n" + root, 4, good + "Z", kForm},
      {good + "\r\n" + root, 1, good + "\r", kForm},
      {good + "\n\n" + root, 1, good, kNotBefore},
      {good + "\nTitle\n=====\n" + root, 1, good, kNotBefore},
      {good + "\n" + good + "\n" + root, 1, good, kNotBefore},
      {good, 1, good, kNotBefore},
      {"## server-distrust-after: soon\n" + good, 1, "## server-distrust-after: soon", kForm},
      {good + "\n-----BEGIN TRUSTED CERTIFICATE-----\n" + Base64Of(root) +
           "\n-----END TRUSTED CERTIFICATE-----\n" + root,
       1, good, kNotARoot},
  };
  for (const auto& c : kCases) {
    const std::expected<void, DistrustLineError> checked =
        CheckDistrustLines(c.bundle, MakeRootIndex(c.bundle));
    if (c.line_number == 0) {
      EXPECT_TRUE(checked.has_value()) << c.bundle;
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << c.bundle;
    EXPECT_EQ(checked.error().line_number, c.line_number) << c.bundle;
    EXPECT_EQ(checked.error().line, c.line) << c.bundle;
    EXPECT_EQ(checked.error().reason, c.reason) << c.bundle;
  }
}

// A date belongs to the root's subject and key, not to one block: another
// certificate of the same root in the bundle carries it too, dated or not,
// and so does a duplicate that is dropped.
TEST(TrustStoreTest, DistrustDateGoesWithTheSubjectAndKey) {
  const Credentials root = testing::TestPki::MakeCa({{"CN", "Orvanel Keyed", V_ASN1_UTF8STRING}});
  const Credentials renewed = testing::TestPki::Renew(root);
  // TestPki's leaves were issued a day ago.
  const std::string dated = DistrustLine(std::time(nullptr) - 2 * kDay);
  const std::string leaf = testing::TestPki::MakeLeaf(root).cert_pem;
  const struct {
    const char* what;
    std::string bundle;
    int error;
  } kCases[] = {
      {"dated root, undated renewal", dated + root.cert_pem + renewed.cert_pem,
       X509_V_ERR_CERT_UNTRUSTED},
      {"undated renewal, dated root", renewed.cert_pem + dated + root.cert_pem,
       X509_V_ERR_CERT_UNTRUSTED},
      {"undated root, dated renewal", root.cert_pem + dated + renewed.cert_pem,
       X509_V_ERR_CERT_UNTRUSTED},
      {"undated root, dated duplicate", root.cert_pem + dated + root.cert_pem,
       X509_V_ERR_CERT_UNTRUSTED},
      {"dated root, undated duplicate", dated + root.cert_pem + root.cert_pem,
       X509_V_ERR_CERT_UNTRUSTED},
      {"unreadable date on the root, undated renewal",
       "## server-distrust-after: soon\n" + root.cert_pem + renewed.cert_pem,
       X509_V_ERR_CERT_UNTRUSTED},
      {"undated only", root.cert_pem + renewed.cert_pem, X509_V_OK},
  };
  for (const auto& c : kCases) {
    TrustStore store(c.bundle);
    PreIndexed pre_indexed(c.bundle);
    for (TrustStore* road : {&store, &pre_indexed.store}) {
      const Verdict verdict = Verify(*road, leaf);
      EXPECT_EQ(verdict.error, c.error) << c.what;
      EXPECT_EQ(verdict.depth, c.error == X509_V_OK ? -1 : 1) << c.what;  // the root
    }
  }
}

// A cross-signed copy of a dated CA, sent as an intermediate under another
// root, carries the CA's date; when dates of several certificates of the
// chain apply, the earliest decides.
TEST(TrustStoreTest, DistrustDateReachesCrossSignedCopies) {
  const Credentials ca = testing::TestPki::MakeCa({{"CN", "Orvanel Crossed", V_ASN1_UTF8STRING}});
  const Credentials other = testing::TestPki::MakeCa({{"CN", "Orvanel Other", V_ASN1_UTF8STRING}});
  const std::string cross = testing::TestPki::CrossSign(ca, other).cert_pem;
  const std::string leaf = testing::TestPki::MakeLeaf(ca).cert_pem;  // issued a day ago
  const std::int64_t now = std::time(nullptr);
  const std::string before_leaf = DistrustLine(now - 2 * kDay);
  const std::string after_leaf = DistrustLine(now);
  const struct {
    const char* what;
    std::string ca_line;     // ahead of the CA's own block
    std::string other_line;  // ahead of the other root's
    int error;
    int depth;  // of the dated certificate that refuses; -1 when accepted
  } kCases[] = {
      {"CA dated before the leaf", before_leaf, "", X509_V_ERR_CERT_UNTRUSTED, 1},
      {"CA dated after the leaf", after_leaf, "", X509_V_OK, -1},
      {"root earlier than the CA", after_leaf, before_leaf, X509_V_ERR_CERT_UNTRUSTED, 2},
      {"CA earlier than the root", before_leaf, after_leaf, X509_V_ERR_CERT_UNTRUSTED, 1},
      {"neither dated", "", "", X509_V_OK, -1},
  };
  for (const auto& c : kCases) {
    const std::string bundle = c.other_line + other.cert_pem + c.ca_line + ca.cert_pem;
    TrustStore store(bundle);
    PreIndexed pre_indexed(bundle);
    for (TrustStore* road : {&store, &pre_indexed.store}) {
      const Verdict verdict = Verify(*road, leaf, {cross});
      EXPECT_EQ(verdict.chain_length, 3) << c.what << ": the chain must run through the copy";
      EXPECT_EQ(verdict.error, c.error) << c.what;
      EXPECT_EQ(verdict.depth, c.depth) << c.what;
    }
  }
}

// A date goes with the key, not with how a certificate writes it: an EC
// point written compressed in one certificate and uncompressed in another is
// one key, and the date of either reaches the other.
TEST(TrustStoreTest, DistrustDateGoesWithTheKeyInEitherEncoding) {
  using PointForm = testing::TestPki::PointForm;
  const Credentials root = testing::TestPki::MakeCa({{"CN", "Orvanel Points", V_ASN1_UTF8STRING}});
  const Credentials other =
      testing::TestPki::MakeCa({{"CN", "Orvanel Other Points", V_ASN1_UTF8STRING}});
  const Credentials compressed = testing::TestPki::Renew(root, PointForm::kCompressed);
  const Credentials cross = testing::TestPki::CrossSign(root, other, PointForm::kCompressed);
  // The encodings differ, or the cases below prove nothing.
  ASSERT_NE(KeyInfoOf(compressed.cert_pem), KeyInfoOf(root.cert_pem));
  ASSERT_NE(KeyInfoOf(cross.cert_pem), KeyInfoOf(root.cert_pem));
  // Each leaf names its issuer's key identifier, which differs with the
  // encoding, so that the chain runs through the certificate meant.
  const std::string dated = DistrustLine(std::time(nullptr) - 2 * kDay);  // before the leaves
  const struct {
    const char* what;
    std::string bundle;
    std::string leaf;
    std::vector<std::string> intermediates;
    int error;
  } kCases[] = {
      {"dated root, undated renewal written compressed",
       dated + root.cert_pem + compressed.cert_pem,
       testing::TestPki::MakeLeaf(compressed).cert_pem,
       {},
       X509_V_ERR_CERT_UNTRUSTED},
      {"undated root, dated renewal written compressed",
       root.cert_pem + dated + compressed.cert_pem,
       testing::TestPki::MakeLeaf(root).cert_pem,
       {},
       X509_V_ERR_CERT_UNTRUSTED},
      {"dated root, cross-signed copy written compressed",
       other.cert_pem + dated + root.cert_pem,
       testing::TestPki::MakeLeaf(cross).cert_pem,
       {cross.cert_pem},
       X509_V_ERR_CERT_UNTRUSTED},
      {"undated, both encodings",
       root.cert_pem + compressed.cert_pem,
       testing::TestPki::MakeLeaf(compressed).cert_pem,
       {},
       X509_V_OK},
  };
  for (const auto& c : kCases) {
    TrustStore store(c.bundle);
    PreIndexed pre_indexed(c.bundle);
    for (TrustStore* road : {&store, &pre_indexed.store}) {
      const Verdict verdict = Verify(*road, c.leaf, c.intermediates);
      EXPECT_EQ(verdict.error, c.error) << c.what;
      EXPECT_EQ(verdict.depth, c.error == X509_V_OK ? -1 : 1) << c.what;
    }
  }
}

// Allocation failures while the store takes in a dated root never leave the
// root in the X509_STORE without its date: OpenSSL's store has no removal,
// so a root added before its date was recorded would anchor later leaves for
// the rest of the run (as the next hop of a redirect verifies again).  Every
// allocation of the first verification fails in turn; neither it nor any
// verification after it accepts a leaf issued after the date, and the store
// still anchors the leaves issued before it.
TEST(TrustStoreTest, FailedAllocationsNeverLeaveARootWithoutItsDate) {
  const Credentials root = testing::TestPki::MakeCa({{"CN", "Orvanel Scarce", V_ASN1_UTF8STRING}});
  const Credentials renewed = testing::TestPki::Renew(root);
  const std::int64_t now = std::time(nullptr);
  // A duplicate and an undated renewal of the dated root: each must get the
  // date before it anchors anything.
  const std::string bundle =
      DistrustLine(now - 2 * kDay) + root.cert_pem + root.cert_pem + renewed.cert_pem;
  const std::string late = testing::TestPki::MakeLeaf(root).cert_pem;  // issued a day ago
  const std::string early = testing::TestPki::MakeLeafIssuedAt(root, now - 3 * kDay).cert_pem;
  for (const bool indexed : {false, true}) {
    bool fired = true;
    for (long n = 0; fired; ++n) {
      ASSERT_LT(n, 1000) << "allocations never end";
      TrustStore store(bundle);
      PreIndexed pre_indexed(bundle);
      TrustStore& road = indexed ? pre_indexed.store : store;
      ASSERT_NE(road.store(), nullptr);
      FailAllocationAfter(n);
      const int armed = Verify(road, late).error;
      fired = DisarmAllocationFailure();
      EXPECT_NE(armed, X509_V_OK) << "allocation " << n << (indexed ? ", indexed" : "");
      EXPECT_EQ(Verify(road, late).error, X509_V_ERR_CERT_UNTRUSTED)
          << "allocation " << n << (indexed ? ", indexed" : "");
      EXPECT_EQ(Verify(road, early).error, X509_V_OK)
          << "allocation " << n << (indexed ? ", indexed" : "");
    }
  }
}

// A renewed root keeps its predecessor's subject with a new key: both are
// offered for that name, whichever comes first in the bundle.
TEST(TrustStoreLookupTest, EveryRootWithTheIssuersNameIsOffered) {
  const std::vector<NameEntry> name = {{"O", "Orvanel tests", V_ASN1_UTF8STRING},
                                       {"CN", "Orvanel Renewed Root", V_ASN1_UTF8STRING}};
  const Credentials old_root = testing::TestPki::MakeCa(name);
  const Credentials new_root = testing::TestPki::MakeCa(name);
  const std::string leaf = testing::TestPki::MakeLeaf(new_root).cert_pem;
  const std::string old_first_bundle =
      std::string(RootBundle()) + old_root.cert_pem + new_root.cert_pem;
  TrustStore old_first(old_first_bundle);
  EXPECT_EQ(Verify(old_first, leaf).error, X509_V_OK);
  const std::string new_first_bundle =
      new_root.cert_pem + old_root.cert_pem + std::string(RootBundle());
  TrustStore new_first(new_first_bundle);
  EXPECT_EQ(Verify(new_first, leaf).error, X509_V_OK);
  const std::string old_only_bundle = std::string(RootBundle()) + old_root.cert_pem;
  TrustStore old_only(old_only_bundle);
  EXPECT_NE(Verify(old_only, leaf).error, X509_V_OK);
}

// A leaf's issuer field finds its root when the two names are equal under
// OpenSSL's canonical rule (string types, letter case and runs of blanks do
// not count), also when their encodings differ, and only then.
TEST(TrustStoreLookupTest, IssuerNamesMatchUnderOpenSslsCanonicalRule) {
  const Credentials root = testing::TestPki::MakeCa(
      {{"O", "Orvanel tests", V_ASN1_UTF8STRING}, {"CN", "Orvanel Case Root", V_ASN1_UTF8STRING}});
  const std::string bundle = std::string(RootBundle()) + root.cert_pem;
  TrustStore store(bundle);
  static const struct {
    const char* what;
    std::vector<NameEntry> issuer;
    bool accepted;
  } kCases[] = {
      {"the same encoding",
       {{"O", "Orvanel tests", V_ASN1_UTF8STRING}, {"CN", "Orvanel Case Root", V_ASN1_UTF8STRING}},
       true},
      {"printable, upper case, blanks",
       {{"O", " ORVANEL   TESTS", V_ASN1_PRINTABLESTRING},
        {"CN", "orvanel case\troot ", V_ASN1_PRINTABLESTRING}},
       true},
      {"T.61 and IA5",
       {{"O", "orvanel Tests", V_ASN1_T61STRING}, {"CN", "Orvanel CASE Root", V_ASN1_IA5STRING}},
       true},
      {"another word",
       {{"O", "Orvanel tests", V_ASN1_UTF8STRING}, {"CN", "Orvanel Case Roots", V_ASN1_UTF8STRING}},
       false},
      {"blanks inside a word",
       {{"O", "Orvanel tests", V_ASN1_UTF8STRING}, {"CN", "Orvanel Ca se Root", V_ASN1_UTF8STRING}},
       false},
      {"attributes in another order",
       {{"CN", "Orvanel Case Root", V_ASN1_UTF8STRING}, {"O", "Orvanel tests", V_ASN1_UTF8STRING}},
       false},
      {"another attribute",
       {{"OU", "Orvanel tests", V_ASN1_UTF8STRING}, {"CN", "Orvanel Case Root", V_ASN1_UTF8STRING}},
       false},
  };
  for (const auto& c : kCases) {
    const std::string leaf = testing::TestPki::MakeLeaf(root, c.issuer).cert_pem;
    const int result = Verify(store, leaf).error;
    if (c.accepted) {
      EXPECT_EQ(result, X509_V_OK) << c.what << ": " << X509_verify_cert_error_string(result);
    } else {
      EXPECT_NE(result, X509_V_OK) << c.what;
    }
  }
}

// The compiled-in index is the one MakeRootIndex makes from the compiled-in
// bundle now, and that bundle is data/roots.pem as it stands: both come from
// one reading of the file, made again whenever it changes, so an index made
// from another bundle cannot be built in.
TEST(TrustStoreTest, CompiledIndexIsTheBundlesOwn) {
  std::ifstream file(ORVANEL_SOURCE_DIR "/data/roots.pem", std::ios::binary);
  const std::string on_disk{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(CompiledRootBundle() == on_disk) << "the build did not follow data/roots.pem";
  const std::span<const RootIndexEntry> compiled = CompiledRootIndex();
  EXPECT_EQ(std::vector<RootIndexEntry>(compiled.begin(), compiled.end()),
            MakeRootIndex(CompiledRootBundle()));
  EXPECT_GT(compiled.size(), 100u);
}

// Verification decodes the roots with the subjects that the chain names, and
// no others: the stand-in's CA beside the whole compiled-in bundle costs one
// certificate, and a chain to no root of either none.  Every root is still
// there when asked for.
TEST(TrustStoreLookupTest, AChainDecodesOnlyTheRootsItNames) {
  const testing::TestPki& pki = testing::TestPki::Get();
  TrustStore store({{CompiledRootBundle(), CompiledRootIndex()}, {pki.ca_pem}});
  EXPECT_EQ(DecodedIn(store), 0u);
  const Credentials stranger =
      testing::TestPki::MakeCa({{"CN", "Orvanel Stranger", V_ASN1_UTF8STRING}});
  EXPECT_EQ(Verify(store, testing::TestPki::MakeLeaf(stranger).cert_pem).error,
            X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_EQ(DecodedIn(store), 0u);
  EXPECT_EQ(Verify(store, pki.leaf(testing::TestPki::Leaf::kGood).cert_pem).error, X509_V_OK);
  EXPECT_EQ(DecodedIn(store), 1u);
  EXPECT_EQ(store.root_count(), CompiledRootIndex().size() + 1);
}

TEST(TrustStoreTest, CompiledInBundleYieldsEveryRoot) {
  const std::string_view bundle = RootBundle();
  ASSERT_TRUE(bundle.starts_with("##"));
  std::size_t blocks = 0;
  for (std::size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(RootsIn(bundle), blocks);
  EXPECT_GT(blocks, 100u);
  // Every date line dates its root: the build refuses any other.
  EXPECT_TRUE(CheckDistrustLines(bundle, MakeRootIndex(bundle)).has_value());
  std::size_t date_lines = 0;
  for (std::size_t at = bundle.find("\n## server-distrust-after"); at != std::string_view::npos;
       at = bundle.find("\n## server-distrust-after", at + 1)) {
    ++date_lines;
  }
  std::size_t dated = 0;
  for (const IndexedRoot& root : DecodeRootBundle(bundle)) {
    if (root.root.distrust_after) {
      EXPECT_NE(*root.root.distrust_after, kUnreadableDistrustDate);
      ++dated;
    }
  }
  EXPECT_EQ(dated, date_lines);
}

}  // namespace
}  // namespace orvanel
