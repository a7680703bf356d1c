#include "client/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/service_data.h"
#include "tests/support/test_pki.h"

namespace orvanel {
namespace {

std::string Block(std::string_view type, std::string_view body, std::string_view headers = "") {
  return "-----BEGIN " + std::string(type) + "-----\n" + std::string(headers) + std::string(body) +
         "\n-----END " + std::string(type) + "-----\n";
}

// The base64 text inside the first PEM block of `pem`.
std::string Base64Of(const std::string& pem) {
  const std::size_t begin = pem.find('\n') + 1;
  return pem.substr(begin, pem.find("\n-----END") - begin);
}

TEST(ScanPemCertificatesTest, KeepsOnlyCertificateBlocksWithoutHeaders) {
  const std::string ca = testing::TestPki::Get().ca_pem;
  const std::string body = Base64Of(ca);
  const std::string bundle =
      "## comment line\nTitle\n=====\n" +                         // passed over
      Block("CERTIFICATE", body) +                                // kept
      Block("TRUSTED CERTIFICATE", body) +                        // other type
      Block("CERTIFICATE", body, "Proc-Type: 4,ENCRYPTED\n\n") +  // header lines
      Block("CERTIFICATE", "!!!not base64!!!") +                  // bad base64
      "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----junk\n" +
      "-----BEGIN CERTIFICATE-----\n" + body + "\n" +  // no end line before the next block
      Block("CERTIFICATE", "AAAA") +                   // base64 fine, not a certificate
      Block("CERTIFICATE", body);                      // a duplicate, kept by the scan
  const std::vector<PemCertificate> blocks = ScanPemCertificates(bundle);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].der, blocks[2].der);
  EXPECT_EQ(blocks[1].der, std::string(3, '\0'));

  // Not a certificate and the duplicate drop out of the store.
  TrustStore store(bundle);
  EXPECT_EQ(store.candidate_count(), 1u);
  EXPECT_EQ(store.ParseAll(), 1u);
}

TEST(ScanPemCertificatesTest, BlockWithoutLineFeedsAroundTheBodyStillCounts) {
  const std::string ca = testing::TestPki::Get().ca_pem;
  std::string flat = Base64Of(ca);
  std::erase(flat, '\n');
  EXPECT_EQ(
      ScanPemCertificates("-----BEGIN CERTIFICATE-----\n" + flat + "\n-----END CERTIFICATE-----")
          .size(),
      1u);
  EXPECT_EQ(ScanPemCertificates("").size(), 0u);
}

// The base64 of a block body: whole groups, padding, blanks and line breaks
// anywhere, and the malformed forms that drop the block.
TEST(ScanPemCertificatesTest, DecodesBase64BodiesOrDropsTheBlock) {
  struct Case {
    std::string_view body;
    std::optional<std::string_view> der;  // no value: the block is dropped
  };
  const Case cases[] = {
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"QUJDREU=", "ABCDE"},
      {"QUJDREVG\nR0hJ", "ABCDEFGHI"},  // line break between groups
      {"QU JD\tRA\r\n==", "ABCD"},      // blanks inside groups and padding
      {"QQ=\n=", "A"},                  // padding split by a line break
      {"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"Q===", std::nullopt},      // padding after one symbol
      {"QUJ", std::nullopt},       // incomplete group
      {"QQ=", std::nullopt},       // incomplete padding
      {"QQ==QUJD", std::nullopt},  // data after the padding
      {"QUJD*UJD", std::nullopt},  // a symbol outside the alphabet
      {"QUJDQUJ-", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<PemCertificate> blocks = ScanPemCertificates(Block("CERTIFICATE", c.body));
    if (c.der) {
      ASSERT_EQ(blocks.size(), 1u) << c.body;
      EXPECT_EQ(blocks[0].der, *c.der) << c.body;
    } else {
      EXPECT_TRUE(blocks.empty()) << c.body;
    }
  }
}

// The server-distrust-after line counts only in its exact form and only as
// the line right before the block it dates; anything else is a comment.
TEST(ScanPemCertificatesTest, DistrustDateComesFromTheLineBeforeTheBlock) {
  struct Case {
    std::string_view before;           // the text ahead of the BEGIN line
    std::optional<std::int64_t> date;  // seconds since the epoch
  };
  const Case cases[] = {
      {"Title\n=====\n## server-distrust-after: 2024-11-30T23:59:59Z\n", 1733011199},
      {"## server-distrust-after: 2024-02-29T00:00:00Z \r\n", 1709164800},  // trailing blanks
      {"## server-distrust-after: 1970-01-01T00:00:00Z\n", 0},
      {"Title\n=====\n", std::nullopt},
      {"## server-distrust-after: 2024-11-30T23:59:59Z\nTitle\n=====\n", std::nullopt},
      {"## server-distrust-after: 2024-11-30T23:59:59Z\n\n", std::nullopt},  // not right before
      {"## server-distrust-after: 2023-02-29T00:00:00Z\n", std::nullopt},    // no such day
      {"## server-distrust-after: 2024-11-30T24:00:00Z\n", std::nullopt},
      {"## server-distrust-after: 2024-11-30T23:59:59\n", std::nullopt},  // no Z
      {"## server-distrust-after: 2024-11-30 23:59:59Z\n", std::nullopt},
      {"## server-distrust-after: 2024-1I-30T23:59:59Z\n", std::nullopt},
      {"## server-distrust-after:  2024-11-30T23:59:59Z\n", std::nullopt},
      {"# server-distrust-after: 2024-11-30T23:59:59Z\n", std::nullopt},
  };
  const std::string body = Base64Of(testing::TestPki::Get().ca_pem);
  for (const Case& c : cases) {
    // An undated block ahead shows that the date belongs to the second only.
    const std::vector<PemCertificate> blocks = ScanPemCertificates(
        Block("CERTIFICATE", body) + std::string(c.before) + Block("CERTIFICATE", body));
    ASSERT_EQ(blocks.size(), 2u) << c.before;
    EXPECT_EQ(blocks[0].server_distrust_after, std::nullopt) << c.before;
    EXPECT_EQ(blocks[1].server_distrust_after, c.date) << c.before;
  }
}

using Credentials = testing::TestPki::Credentials;
using NameEntry = testing::TestPki::NameEntry;

// Verifies a leaf against the store alone, as the TLS client does; the
// verifier's result (X509_V_OK when accepted).
int Verify(TrustStore& store, const std::string& leaf_pem) {
  BIO* bio = BIO_new_mem_buf(leaf_pem.data(), static_cast<int>(leaf_pem.size()));
  X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  int result = -1;
  if (leaf != nullptr && ctx != nullptr &&
      X509_STORE_CTX_init(ctx, store.store(), leaf, nullptr) == 1) {
    X509_verify_cert(ctx);
    result = X509_STORE_CTX_get_error(ctx);
  }
  X509_STORE_CTX_free(ctx);
  X509_free(leaf);
  return result;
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
  EXPECT_EQ(Verify(old_first, leaf), X509_V_OK);
  const std::string new_first_bundle =
      new_root.cert_pem + old_root.cert_pem + std::string(RootBundle());
  TrustStore new_first(new_first_bundle);
  EXPECT_EQ(Verify(new_first, leaf), X509_V_OK);
  const std::string old_only_bundle = std::string(RootBundle()) + old_root.cert_pem;
  TrustStore old_only(old_only_bundle);
  EXPECT_NE(Verify(old_only, leaf), X509_V_OK);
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
    const int result = Verify(store, leaf);
    if (c.accepted) {
      EXPECT_EQ(result, X509_V_OK) << c.what << ": " << X509_verify_cert_error_string(result);
    } else {
      EXPECT_NE(result, X509_V_OK) << c.what;
    }
  }
}

TEST(TrustStoreTest, CompiledInBundleYieldsEveryRoot) {
  const std::string_view bundle = RootBundle();
  ASSERT_TRUE(bundle.starts_with("##"));
  std::size_t blocks = 0;
  for (std::size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++blocks;
  }
  TrustStore store(bundle);
  EXPECT_EQ(store.candidate_count(), blocks);
  EXPECT_EQ(store.ParseAll(), blocks);
  EXPECT_GT(blocks, 100u);
}

}  // namespace
}  // namespace orvanel
