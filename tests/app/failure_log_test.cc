#include "app/failure_log.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(FetchFailureLineTest, LocalTimeToTheSecondThenMessageAndCrLf) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 10;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(FetchFailureLine(t, "resp code is 1, body is x\n"),
            "2025/11/04 09:05:07 获取工商银行牌价错误：resp code is 1, body is x\n\r\n");
  // The full-width colon (U+FF1A) ends the fixed text; no blank follows it.
  EXPECT_EQ(kFetchFailurePrefix, "获取工商银行牌价错误\uFF1A");
}

}  // namespace
}  // namespace orvanel
