#include "client/trust_store.h"

#include <gtest/gtest.h>

#include <cstdint>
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
