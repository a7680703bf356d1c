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

// A failure text past its bound (a reply body quoted whole) is cut after
// escaping and says how many of its bytes were left out; a text within the
// bound is the line it always was.
TEST(FetchFailureLineTest, TextPastItsBoundIsCutWithAMarker) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mday = 1;
  const std::string stamp = "2025/01/01 00:00:00 获取工商银行牌价错误：";
  EXPECT_EQ(FetchFailureLine(t, "body is \xff\xff", 16), stamp + R"(body is \xff\xff)" + "\r\n");
  EXPECT_EQ(FetchFailureLine(t, "body is \xff\xff", 15),
            stamp + R"(body is \xff [... 1 bytes not shown])" + "\r\n");
  const std::string body(std::size_t{4} << 20, '\xff');
  const std::string line = FetchFailureLine(t, body, std::size_t{8} << 20);
  EXPECT_EQ(line.size(), stamp.size() + (std::size_t{8} << 20) +
                             std::string(" [... 2097152 bytes not shown]\r\n").size());
  EXPECT_TRUE(line.ends_with(R"(\xff\xff [... 2097152 bytes not shown])"
                             "\r\n"));
}

}  // namespace
}  // namespace orvanel
