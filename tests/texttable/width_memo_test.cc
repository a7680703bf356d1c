#include "texttable/width_memo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tests/support/hash_flood.h"

namespace orvanel::texttable {
namespace {

TEST(WidthMemoTest, DropsTheLeastRecentlyUsed) {
  WidthMemo memo(3);
  memo.Insert(false, "a", 1);
  memo.Insert(false, "b", 2);
  memo.Insert(false, "c", 3);
  EXPECT_EQ(memo.Find(false, "a"), 1);  // a is now the most recent
  memo.Insert(false, "d", 4);           // drops b
  EXPECT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo.Find(false, "b"), std::nullopt);
  memo.Insert(false, "c", 30);  // refreshes c: order c, d, a
  memo.Insert(false, "e", 5);   // drops a
  EXPECT_EQ(memo.Find(false, "a"), std::nullopt);
  EXPECT_EQ(memo.Find(false, "d"), 4);
  EXPECT_EQ(memo.Find(false, "c"), 30);
  EXPECT_EQ(memo.Find(false, "e"), 5);
  EXPECT_EQ(memo.size(), 3u);
}

TEST(WidthMemoTest, KeyedByAmbiguousMode) {
  WidthMemo memo(4);
  memo.Insert(false, "…x", 2);
  EXPECT_EQ(memo.Find(true, "…x"), std::nullopt);
  memo.Insert(true, "…x", 3);
  EXPECT_EQ(memo.Find(false, "…x"), 2);
  EXPECT_EQ(memo.Find(true, "…x"), 3);
}

// Texts a server chose to share one bucket of the standard library's string
// hash, as an unkeyed memo would have it, spread over the memo's buckets:
// its index hashes with the process's secret key.  A lookup then walks a few
// entries, not thousands.
TEST(WidthMemoTest, TextsCollidingInTheStandardHashSpreadOverTheIndex) {
  constexpr std::size_t kTexts = 2000;
  const std::size_t buckets = testing::BucketsFor(WidthMemo::kDefaultCapacity + 1);
  const std::vector<std::string> texts = testing::CollidingTexts(kTexts, 32, buckets);
  // They do collide where the hash is the standard one.
  std::unordered_set<std::string_view> unkeyed;
  unkeyed.reserve(WidthMemo::kDefaultCapacity + 1);
  for (const std::string& text : texts) unkeyed.insert(text);
  ASSERT_EQ(unkeyed.size(), kTexts);
  ASSERT_EQ(unkeyed.bucket_size(unkeyed.bucket(texts.front())), kTexts);

  WidthMemo memo;
  for (const std::string& text : texts) memo.Insert(false, text, 1);
  EXPECT_EQ(memo.size(), kTexts);
  EXPECT_LE(memo.LongestBucket(), 12u);
  for (const std::string& text : texts) ASSERT_EQ(memo.Find(false, text), 1);
}

}  // namespace
}  // namespace orvanel::texttable
