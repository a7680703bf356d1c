// The quotation exchange end to end against the loopback stand-in.
#include "client/get_latest.h"

#include <gtest/gtest.h>

#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace orvanel {
namespace {

using testing::ScriptedReply;
using testing::TlsStandin;

class GetLatestTest : public ::testing::Test {
 protected:
  GetLatestTest() { client_.Configure(testing::TestPki::Get().ca_pem); }
  Result<std::vector<GetLatestData>> Fetch(ScriptedReply reply) {
    standin_.Enqueue(std::move(reply));
    return GetLatest(client_, standin_.Url());
  }
  TlsStandin standin_;
  HttpsClient client_;
};

TEST_F(GetLatestTest, StatusIsNotLookedAtOnlyTheCode) {
  const auto list = Fetch({.status = 500, .body = R"({"code":0,"data":[]})"});
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_TRUE(list->empty());
}

TEST_F(GetLatestTest, RecordsKeepTheServicesOrderAndText) {
  const auto list = Fetch({.body = R"({"code":0,"message":"ok","data":[
      {"currencyCHName":"美元","currencyENName":"USD","foreignBuy":"710.5700"},
      {"currencyCHName":"欧元","currencyENName":"EUR","cashSell":"8.3e2"},
      {"currencyCHName":"美元","currencyENName":"USD","foreignBuy":"710.5700"}]})"});
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].ForeignBuy, "710.5700");
  EXPECT_EQ((*list)[1].CashSell, "8.3e2");
  EXPECT_EQ((*list)[0], (*list)[2]);
}

TEST_F(GetLatestTest, NonZeroCodeCarriesTheRawBody) {
  static const struct {
    const char* body;
    const char* error;
  } kCases[] = {
      {R"({"code":1,"message":"x"})", R"(resp code is 1, body is {"code":1,"message":"x"})"},
      {"  {\"code\":-1}\r\n", "resp code is -1, body is   {\"code\":-1}\r\n"},
      {R"({"code":-2147483648})", R"(resp code is -2147483648, body is {"code":-2147483648})"},
  };
  for (const auto& c : kCases) {
    const auto list = Fetch({.body = c.body});
    ASSERT_FALSE(list) << c.body;
    EXPECT_EQ(list.error().message, c.error);
  }
}

TEST_F(GetLatestTest, DecodingFailuresPassUnchanged) {
  static const struct {
    const char* body;
    int status;
    const char* error;
  } kCases[] = {
      {"<html>busy</html>", 502, "invalid character '<' looking for beginning of value"},
      {"", 200, "unexpected end of JSON input"},
  };
  for (const auto& c : kCases) {
    const auto list = Fetch({.status = c.status, .body = c.body});
    ASSERT_FALSE(list) << c.body;
    EXPECT_EQ(list.error().message, c.error);
  }
}

}  // namespace
}  // namespace orvanel
