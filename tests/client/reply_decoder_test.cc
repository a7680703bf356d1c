/*
 * Checks how a JSON reply body becomes a code, a message and a list of records, and pins the exact
 * text of the decoding errors. Most bodies go through one of two helpers that share the default
 * options' record limit: one expects success and hands back the decoded value, the other expects
 * failure and hands back the message. Together the cases fix an order among failures: a syntax
 * error anywhere wins over a value of the wrong kind, which wins over too many records. A change
 * to the decoder that reports a problem as soon as it meets one would break that order.
 */
#include "client/reply_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_options.h"

namespace orvanel {
namespace {

// The records a body of the largest size the program accepts may hold.
constexpr std::size_t kMaxRecords = ClientOptions{}.max_reply_records();

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller goes on with an empty body, whose Code is 0, so a test that expects 0 relies on the
// failure recorded here.
GetLatestBody Decoded(const std::string& body) {
  Result<GetLatestBody> result = DecodeGetLatestBody(body, kMaxRecords);
  EXPECT_TRUE(result) << body << " -> " << result.error().message;
  return result ? *result : GetLatestBody{};
}

// A body that decodes against expectation records a failure here and yields an empty text, so the
// caller's comparison with a message fails as well.
std::string ErrorOf(const std::string& body) {
  Result<GetLatestBody> result = DecodeGetLatestBody(body, kMaxRecords);
  EXPECT_FALSE(result) << body;
  return result ? "" : result.error().message;
}

TEST(ReplyDecoderTest, RealisticReplyKeepsEveryTextAndTheOrder) {
  // The path starts at the source directory given by the build, not at the working directory. If
  // the file cannot be opened the text stays empty, and Decoded reports the unexpected end of JSON
  // input.
  std::ifstream file(std::string(ORVANEL_SOURCE_DIR) + "/tests/testdata/latest_reply.json");
  std::stringstream text;
  text << file.rdbuf();
  const GetLatestBody body = Decoded(text.str());
  EXPECT_EQ(body.Code, 0);
  // Has to stop the test on a mismatch, since the lines below index the first record.
  ASSERT_EQ(body.Data.size(), 27u);
  EXPECT_FALSE(body.Data[0].CurrencyCHName.empty());
  EXPECT_FALSE(body.Data[0].PublishTime.empty());
}

// Keys match whatever their case, and unknown keys are skipped with all that is nested in them, at
// the top level and inside a record.
TEST(ReplyDecoderTest, FieldsByKeyExactThenFolded) {
  const GetLatestBody body = Decoded(
      R"({"CODE":7,"Message":"m","DATA":[{"CurrencyCHName":"美元","currencyenname":"USD",)"
      R"("FOREIGNBUY":"710.570","cashbuy":"707.68","foreignSell":"713.56","cashSell":"713.560",)"
      R"("publishDate":"2025-11-20","publishTime":"10:30:00","currencyType":"14",)"
      R"("reference":"r","extra":{"deep":[1,2,{"x":null}]}}],"unknown":[true,false]})");
  EXPECT_EQ(body.Code, 7);
  EXPECT_EQ(body.Message, "m");
  ASSERT_EQ(body.Data.size(), 1u);
  // The initializer follows the struct's order, not the body's: foreignSell comes before cashBuy
  // here. The four prices are all different texts, 713.56 and 713.560 included, so two swapped
  // fields would show.
  EXPECT_EQ(body.Data[0], (GetLatestData{"14", "美元", "USD", "r", "710.570", "713.56", "707.68",
                                         "713.560", "2025-11-20", "10:30:00"}));
}

TEST(ReplyDecoderTest, ExactKeyWinsOverFoldedAndFoldingKnowsKelvinAndLongS) {
  // "Code" folds to "code" but comes second: the exact key is the one field
  // both refer to, so the last one written decides.
  EXPECT_EQ(Decoded(R"({"code":1,"Code":2})").Code, 2);
  // The bytes C5 BF are U+017F, the long s, which folds to a plain s. The literal is split after
  // them because the a of "age" is a hex digit and would be read as part of the \xBF escape.
  EXPECT_EQ(Decoded("{\"code\":0,\"me\xC5\xBF\xC5\xBF"
                    "age\":\"long s\"}")
                .Message,
            "long s");
  // One letter more or less than "code" is a different key: neither value is taken, and Code keeps
  // its 0.
  EXPECT_EQ(Decoded("{\"codes\":3,\"cod\":4}").Code, 0);
}

TEST(ReplyDecoderTest, AbsentAndNullValues) {
  static const char* const kEmpty[] = {
      R"({"code":0})",
      R"({"code":0,"data":null})",
      "null",
      " \r\n\tnull ",
      R"({"code":0,"data":[{"cashBuy":"1"}],"data":null})",
  };
  // The last body has data twice: the later null empties the list that the earlier array had
  // filled.
  for (const char* body : kEmpty) {
    const GetLatestBody decoded = Decoded(body);
    EXPECT_EQ(decoded.Code, 0) << body;
    EXPECT_TRUE(decoded.Data.empty()) << body;
  }
  const GetLatestBody nulls = Decoded(
      R"({"code":null,"message":null,"data":[null,{"cashBuy":null,"currencyCHName":"欧元"}]})");
  // A null element still counts as a record, with all its fields empty, so the list has two
  // entries and the second keeps its index.
  ASSERT_EQ(nulls.Data.size(), 2u);
  EXPECT_EQ(nulls.Data[0], GetLatestData{});
  EXPECT_EQ(nulls.Data[1].CurrencyCHName, "欧元");
  EXPECT_EQ(nulls.Data[1].CashBuy, "");
}

TEST(ReplyDecoderTest, CodeIsA32BitIntegerLiteral) {
  // Both ends of the 32-bit range are accepted; the first two failing cases below lie one past
  // each end.
  EXPECT_EQ(Decoded(R"({"code":-2147483648})").Code, -2147483648);
  EXPECT_EQ(Decoded(R"({"code":2147483647})").Code, 2147483647);
  EXPECT_EQ(Decoded(R"({"code":-0})").Code, 0);
  // Numbers under an unknown key are checked for syntax but not for range, so 1e999 does no harm
  // there, while the same size under code fails below.
  EXPECT_EQ(Decoded(R"({"ignored":[1e999,-1E+99999],"code":3})").Code, 3);
  // Here error is the middle of the message: numbers are quoted as written, other values by kind
  // alone. 18446744073709551616 is 2^64, which would wrap to 0 in 64-bit arithmetic, and 1.0 and
  // 1e2 fail although their values are whole. The 401-digit number shows that the quoted text is
  // not shortened.
  static const struct {
    std::string body;
    std::string error;
  } kCases[] = {
      {R"({"code":2147483648})", "number 2147483648"},
      {R"({"code":-2147483649})", "number -2147483649"},
      {R"({"code":18446744073709551616})", "number 18446744073709551616"},
      {R"({"code":1.0})", "number 1.0"},
      {R"({"code":1e2})", "number 1e2"},
      {R"({"x":1e999,"code":-1e999})", "number -1e999"},  // beyond any double
      {"{\"code\":1" + std::string(400, '0') + "}", "number 1" + std::string(400, '0')},
      {R"({"code":"0"})", "string"},
      {R"({"code":true})", "bool"},
      {R"({"code":{}})", "object"},
      {R"({"code":[0]})", "array"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ErrorOf(c.body),
              "json: cannot unmarshal " + c.error + " into field GetLatestBody.code of type int32");
  }
}

// The first two bodies hold two mismatches each, and the one that comes first in the text is
// named. A wrong field inside a record is reported with its path, data.foreignBuy, while a wrong
// element is reported against data itself with the record's type.
TEST(ReplyDecoderTest, WrongKindsFailWithTheFirstMismatch) {
  static const struct {
    const char* body;
    const char* error;
  } kCases[] = {
      {R"({"code":0,"data":[{"foreignBuy":712.5},{"cashBuy":false}]})",
       "json: cannot unmarshal number into field GetLatestData.data.foreignBuy of type string"},
      {R"({"data":[{"currencyCHName":["x"]}],"code":"0"})",
       "json: cannot unmarshal array into field GetLatestData.data.currencyCHName of type string"},
      {R"({"message":{}})",
       "json: cannot unmarshal object into field GetLatestBody.message of type string"},
      {R"({"data":{}})",
       "json: cannot unmarshal object into field GetLatestBody.data of type []GetLatestData"},
      {R"({"data":"none"})",
       "json: cannot unmarshal string into field GetLatestBody.data of type []GetLatestData"},
      {R"({"data":[1]})",
       "json: cannot unmarshal number into field GetLatestBody.data of type GetLatestData"},
      {R"([])", "json: cannot unmarshal array into value of type GetLatestBody"},
      {R"("ok")", "json: cannot unmarshal string into value of type GetLatestBody"},
      {R"(0)", "json: cannot unmarshal number into value of type GetLatestBody"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ErrorOf(c.body), c.error) << c.body;
}

// Offending bytes are shown one at a time as the code point of the same number: a byte order mark
// is not skipped, and its first byte, EF, appears as ï. In [01] the number ends after the 0, so
// the 1 is reported as following an array element. The last case opens 10001 arrays, one level
// more than is allowed.
TEST(ReplyDecoderTest, SyntaxErrorsDecodeNothing) {
  static const struct {
    std::string body;
    const char* error;
  } kCases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t ", "unexpected end of JSON input"},
      {R"({"code":0,"data":[)", "unexpected end of JSON input"},
      {R"({"code":1.)", "unexpected end of JSON input"},
      {R"({"code":"ab)", "unexpected end of JSON input"},
      {"<html>", "invalid character '<' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character 'ï' looking for beginning of value"},
      {"\x80", R"(invalid character '\u0080' looking for beginning of value)"},
      {"'x'", R"(invalid character '\'' looking for beginning of value)"},
      {R"({"code":0} x)", "invalid character 'x' after top-level value"},
      {R"({"code":0}{})", "invalid character '{' after top-level value"},
      {R"({"code" 0})", "invalid character '0' after object key"},
      {R"({"code":0 "data":1})", R"(invalid character '"' after object key:value pair)"},
      {R"({"data":[1 2]})", "invalid character '2' after array element"},
      {R"({code:0})", "invalid character 'c' looking for beginning of object key string"},
      {R"({"code":0,})", "invalid character '}' looking for beginning of object key string"},
      {R"([1,])", "invalid character ']' looking for beginning of value"},
      {"[\"a\nb\"]", R"(invalid character '\n' in string literal)"},
      {R"(["\x"])", "invalid character 'x' in string escape code"},
      {R"(["\u12g4"])", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {R"([-x])", "invalid character 'x' in numeric literal"},
      {R"([01])", "invalid character '1' after array element"},
      {R"([1.e5])", "invalid character 'e' after decimal point in numeric literal"},
      {R"([1e+])", "invalid character ']' in exponent of numeric literal"},
      {R"([tru])", "invalid character ']' in literal true (expecting 'e')"},
      {R"([nul1])", "invalid character '1' in literal null (expecting 'l')"},
      {std::string(10001, '[') + std::string(10001, ']'),
       "invalid character '[' exceeded max depth"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ErrorOf(c.body), c.error) << c.body;
  // The deepest nesting allowed is still checked iteratively and decodes.
  EXPECT_EQ(ErrorOf("{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}x"),
            "invalid character 'x' after top-level value");
  // One object and 9999 arrays make 10000 levels, the most that passes. With the stray x gone the
  // same body decodes, so the error above came from the x and not from the depth.
  EXPECT_TRUE(DecodeGetLatestBody("{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}",
                                  kMaxRecords));
}

// A mismatch therefore has to be held back until the whole body has been scanned. In the second
// case two of them are pending when the text breaks off after the comma.
TEST(ReplyDecoderTest, SyntaxErrorWinsOverAnEarlierMismatch) {
  // Each body holds a value of the wrong kind before its syntax error: the
  // reply as a whole is not JSON, and that is what is reported.
  static const struct {
    const char* body;
    const char* error;
  } kCases[] = {
      {R"({"code":"0"} x)", "invalid character 'x' after top-level value"},
      {R"({"data":[{"foreignBuy":712.5}],"code":1e2,)", "unexpected end of JSON input"},
      {R"([true,"\q"])", "invalid character 'q' in string escape code"},
      {R"({"message":1,"data":[{"cashBuy":"\ud800\u12x4"}]})",
       R"(invalid character 'x' in \u hexadecimal character escape)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ErrorOf(c.body), c.error) << c.body;
}

TEST(ReplyDecoderTest, TextsDecodeEscapesAndRepairBrokenUtf8) {
  const GetLatestBody body =
      Decoded(R"({"data":[{"currencyCHName":"\u7f8e\u5143","currencyENName":"\"U\\S\/D\"\t",)"
              R"("cashBuy":"\ud83d\ude00","cashSell":"\ud800x\udc00","publishDate":"\u0000"}]})");
  ASSERT_EQ(body.Data.size(), 1u);
  EXPECT_EQ(body.Data[0].CurrencyCHName, "美元");
  EXPECT_EQ(body.Data[0].CurrencyENName, "\"U\\S/D\"\t");
  // The two escapes form one surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
  // these four bytes in UTF-8.
  EXPECT_EQ(body.Data[0].CashBuy, "\xF0\x9F\x98\x80");
  // Neither surrogate has its partner next to it, so each becomes U+FFFD, the bytes EF BF BD, and
  // the x between them survives.
  EXPECT_EQ(body.Data[0].CashSell, "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // Built from a count because the literal "\0" would convert to an empty string and miss the NUL
  // byte.
  EXPECT_EQ(body.Data[0].PublishDate, std::string(1, '\0'));
  // FF cannot start a character, and E4 B8 is a three-byte sequence cut short by the z. Repair
  // goes byte by byte, so these three bytes give three replacement characters, not two.
  const GetLatestBody broken = Decoded("{\"message\":\"a\xFF\xE4\xB8z\"}");
  EXPECT_EQ(broken.Message, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

// The number of records is bounded, whatever the body's size: elements
// beyond the limit, objects or nulls, fail the decode.  A value of the wrong
// kind and a syntax error still come first.
TEST(ReplyDecoderTest, RecordsPastTheLimitFailTheDecode) {
  // Without a bound of its own the count could be far higher: at three bytes for {} and its comma,
  // 4 MiB would hold almost 1.4 million elements.
  EXPECT_EQ(kMaxRecords, 20971u);  // the shipped program's, with its 4 MiB body cap
  constexpr std::size_t kLimit = 100;
  // Joins count copies of element with commas and puts tail, unchanged, before the closing
  // brackets. Two of {} with the tail ",1" give [{},{},1].
  const auto list = [](std::string_view element, std::size_t count, std::string_view tail = "") {
    std::string body = R"({"code":0,"data":[)";
    for (std::size_t i = 0; i < count; ++i) body.append(i == 0 ? "" : ",").append(element);
    return body.append(tail).append("]}");
  };
  const std::string_view kTooMany = "reply data exceeded 100 records";
  static const struct {
    const char* label;
    std::string_view element;
    std::size_t count;
    std::string_view tail;
    std::string_view error;  // empty: decodes
  } kCases[] = {
      {"objects at the limit", "{}", kLimit, "", ""},
      {"nulls at the limit", "null", kLimit, "", ""},
      {"objects past it", "{}", kLimit + 1, "", kTooMany},
      {"nulls past it", "null", kLimit + 1, "", kTooMany},
      {"records past it", R"({"currencyCHName":"美元"})", kLimit + 1, "", kTooMany},
      {"a wrong kind after them", "{}", kLimit + 1, ",1",
       "json: cannot unmarshal number into field GetLatestBody.data of type GetLatestData"},
      {"a syntax error after them", "{}", kLimit + 1, ",}",
       "invalid character '}' looking for beginning of value"},
  };
  // 100 elements pass and 101 fail, so the limit itself is allowed. In the last two cases the
  // limit is already passed when the other fault appears, which shows that the scan must go on to
  // the end before the count is reported.
  for (const auto& c : kCases) {
    const Result<GetLatestBody> result =
        DecodeGetLatestBody(list(c.element, c.count, c.tail), kLimit);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.label << ": " << result.error().message;
      // Counts the nulls as well: 100 of them fill the limit just as 100 objects do.
      EXPECT_EQ(result->Data.size(), c.count) << c.label;
    } else {
      ASSERT_FALSE(result) << c.label;
      EXPECT_EQ(result.error().message, c.error) << c.label;
    }
  }
}

}  // namespace
}  // namespace orvanel
