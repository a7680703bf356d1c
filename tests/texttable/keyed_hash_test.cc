#include "texttable/keyed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::texttable {
namespace {

// The reference vectors of SipHash-2-4: key 00..0f, messages 00..(n-1).
TEST(KeyedHashTest, SipHash24MatchesTheReference) {
  const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (char c = 0; c < 15; ++c) message += c;
  EXPECT_EQ(SipHash24(key, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(SipHash24(key, message.substr(0, 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ(SipHash24(key, message), 0xa129ca6149be45e5ULL);
}

TEST(KeyedHashTest, TheKeyDecides) {
  const SipKey a{1, 2};
  const SipKey b{1, 3};
  EXPECT_NE(SipHash13(a, "美元USD"), SipHash13(b, "美元USD"));
  EXPECT_EQ(SipHash13(a, "美元USD"), SipHash13(a, std::string("美元USD")));
  // The process's key is drawn once, and not left at zero.
  const SipKey& drawn = ProcessSipKey();
  EXPECT_EQ(&drawn, &ProcessSipKey());
  EXPECT_FALSE(drawn.k0 == 0 && drawn.k1 == 0);
}

}  // namespace
}  // namespace orvanel::texttable
