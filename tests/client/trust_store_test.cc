#include "client/trust_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/root_bundle.h"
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
  const std::vector<std::string> blocks = ScanPemCertificates(bundle);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], blocks[2]);
  EXPECT_EQ(blocks[1], std::string(3, '\0'));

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
    const std::vector<std::string> blocks = ScanPemCertificates(Block("CERTIFICATE", c.body));
    if (c.der) {
      ASSERT_EQ(blocks.size(), 1u) << c.body;
      EXPECT_EQ(blocks[0], *c.der) << c.body;
    } else {
      EXPECT_TRUE(blocks.empty()) << c.body;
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
