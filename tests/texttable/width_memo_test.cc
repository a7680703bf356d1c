#include "texttable/width_memo.h"

#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
}  // namespace orvanel::texttable
