// What the quotation exchange makes of a reply body.  The exchange itself
// (the request's header lines, the stand-in's replies through TLS) is tested
// with the client and, end to end, through the test build.
#include "client/get_latest.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

// Code 0 with an empty array gives a value, not an error, so a caller can tell a reply without
// records from a failed one.
TEST(QuotationsFromBodyTest, EmptyListIsASuccess) {
  const auto list = QuotationsFromBody(R"({"code":0,"data":[]})");
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_TRUE(list->empty());
}

// The first and third records are the same on purpose: a duplicate stays in the list and keeps its
// place. Texts are compared as sent, so 710.5700 keeps its trailing zeros and 8.3e2 does not
// become 830.
TEST(QuotationsFromBodyTest, RecordsKeepTheServicesOrderAndText) {
  const auto list = QuotationsFromBody(R"({"code":0,"message":"ok","data":[
      {"currencyCHName":"美元","currencyENName":"USD","foreignBuy":"710.5700"},
      {"currencyCHName":"欧元","currencyENName":"EUR","cashSell":"8.3e2"},
      {"currencyCHName":"美元","currencyENName":"USD","foreignBuy":"710.5700"}]})");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].ForeignBuy, "710.5700");
  EXPECT_EQ((*list)[1].CashSell, "8.3e2");
  EXPECT_EQ((*list)[0], (*list)[2]);
}

// Whitespace around the JSON belongs to the quoted body: the second case has two leading spaces,
// which after the message's own space make three, and its trailing CR LF stays too.
TEST(QuotationsFromBodyTest, NonZeroCodeCarriesTheRawBody) {
  static const struct {
    const char* body;
    const char* error;
  } kCases[] = {
      {R"({"code":1,"message":"x"})", R"(resp code is 1, body is {"code":1,"message":"x"})"},
      {"  {\"code\":-1}\r\n", "resp code is -1, body is   {\"code\":-1}\r\n"},
      {R"({"code":-2147483648})", R"(resp code is -2147483648, body is {"code":-2147483648})"},
  };
  for (const auto& c : kCases) {
    const auto list = QuotationsFromBody(c.body);
    ASSERT_FALSE(list) << c.body;
    EXPECT_EQ(list.error().message, c.error);
  }
}

// The message arrives without the resp code prefix, since no code was read. An empty body is a
// failure, unlike an empty data list.
TEST(QuotationsFromBodyTest, DecodingFailuresPassUnchanged) {
  static const struct {
    const char* body;
    const char* error;
  } kCases[] = {
      {"<html>busy</html>", "invalid character '<' looking for beginning of value"},
      {"", "unexpected end of JSON input"},
  };
  for (const auto& c : kCases) {
    const auto list = QuotationsFromBody(c.body);
    ASSERT_FALSE(list) << c.body;
    EXPECT_EQ(list.error().message, c.error);
  }
}

}  // namespace
}  // namespace orvanel
