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
  // The fixed text with its CR LF is the 37-byte format of the message.
  EXPECT_EQ(kFetchFailurePrefix.size() + 2 + 2, 37u);
}

}  // namespace
}  // namespace orvanel
