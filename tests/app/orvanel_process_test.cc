// Whole-program tests: the built executables run as child processes, with a
// loopback stand-in of the quotation service in this process.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_process.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace orvanel {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::ScriptedReply;
using testing::TlsStandin;

constexpr char kUsage[] = "Usage of ORVANEL:\n  -author\n    \t\n";
constexpr char kNotes[] =
    "备注：\n1. 单位：人民币/100外币。\n2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";
const std::regex kLogLine(
    "^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 获取工商银行牌价错误：([^]*)\r\n$");

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class OrvanelProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roots_path_ = ::testing::TempDir() + "orvanel_test_roots.pem";
    std::ofstream(roots_path_, std::ios::binary) << testing::TestPki::Get().ca_pem;
  }

  // Runs the test build against the stand-in with argument 0 "ORVANEL".
  ProcessResult Run(std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {},
                    std::string url = "") {
    std::vector<std::string> argv = {"ORVANEL"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("ORVANEL_TEST_URL", url.empty() ? standin_.Url() : url);
    env.emplace_back("ORVANEL_TEST_ROOTS", roots_path_);
    env.emplace_back("TZ", "UTC");
    return RunProcess(ORVANEL_TESTBUILD_BINARY, argv, env);
  }

  TlsStandin standin_;
  std::string roots_path_;
};

TEST_F(OrvanelProcessTest, CommandLineCases) {
  const std::string author_screen = RunProcess(ORVANEL_BINARY, {"orvanel", "-author"}, {}).out;
  static const struct {
    std::vector<std::string> args;
    int status;
    enum { kReport, kAuthor, kNothing } out;
    std::string err;
  } kCases[] = {
      {{}, 0, kReport, ""},
      {{"-author"}, 0, kAuthor, ""},
      {{"--author"}, 0, kAuthor, ""},
      {{"-author=true"}, 0, kAuthor, ""},
      {{"-author=1"}, 0, kAuthor, ""},
      {{"-author=T"}, 0, kAuthor, ""},
      {{"-author=false"}, 0, kReport, ""},
      {{"-author=0"}, 0, kReport, ""},
      {{"-author=F"}, 0, kReport, ""},
      {{"-author=yes"}, 2, kNothing,
       std::string("invalid boolean value \"yes\" for -author: parse error\n") + kUsage},
      {{"-author="}, 2, kNothing,
       std::string("invalid boolean value \"\" for -author: parse error\n") + kUsage},
      {{"-author=\t"}, 2, kNothing,
       std::string("invalid boolean value \"\\t\" for -author: parse error\n") + kUsage},
      {{"-author", "false"}, 0, kAuthor, ""},  // the word ends the parse
      {{"-x"}, 2, kNothing, std::string("flag provided but not defined: -x\n") + kUsage},
      {{"-author", "-x"}, 2, kNothing, std::string("flag provided but not defined: -x\n") + kUsage},
      {{"-h"}, 0, kNothing, kUsage},
      {{"-help"}, 0, kNothing, kUsage},
      {{"--h"}, 0, kNothing, kUsage},
      {{"--help"}, 0, kNothing, kUsage},
      {{"-help=nonsense"}, 0, kNothing, kUsage},
      {{"---author"}, 2, kNothing, std::string("bad flag syntax: ---author\n") + kUsage},
      {{"-=1"}, 2, kNothing, std::string("bad flag syntax: -=1\n") + kUsage},
      {{"word", "-author"}, 0, kReport, ""},
      {{"--", "-author"}, 0, kReport, ""},
      {{"-", "-author"}, 0, kReport, ""},
      {{"-author=0", "-author"}, 0, kAuthor, ""},  // the last occurrence decides
  };
  standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})"});
  for (const auto& c : kCases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
    switch (c.out) {
      case kReport:
        EXPECT_TRUE(r.out.ends_with(kNotes)) << label << r.out;
        break;
      case kAuthor:
        EXPECT_EQ(r.out, author_screen) << label;
        break;
      case kNothing:
        EXPECT_EQ(r.out, "") << label;
        break;
    }
  }
}

TEST_F(OrvanelProcessTest, AuthorScreenIsSixLinesAndMakesNoRequest) {
  const ProcessResult r = Run({"-author"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_TRUE(lines[0].starts_with("welcome to our website ")) << lines[0];
  EXPECT_EQ(lines[1], std::string(40, '-'));
  EXPECT_EQ(lines[2], "软件名称：Orvanel");
  EXPECT_TRUE(lines[3].starts_with("腾讯扣扣：")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("电子邮箱：")) << lines[4];
  EXPECT_EQ(lines[5], lines[1]);
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_EQ(standin_.ConnectionCount(), 0);
}

TEST_F(OrvanelProcessTest, ShippedProgramPrintsTheSameAuthorScreen) {
  const ProcessResult shipped = RunProcess(ORVANEL_BINARY, {"orvanel", "-author"}, {});
  EXPECT_EQ(shipped.exit_status, 0);
  EXPECT_EQ(shipped.err, "");
  EXPECT_EQ(shipped.out, Run({"-author"}).out);
}

TEST_F(OrvanelProcessTest, ResponseCodeErrorIsOneCrLfLogLineWithTheRawBody) {
  const std::string body = "{\"code\":1,\n\"message\":\"x\"}";
  standin_.Enqueue(ScriptedReply{.body = body});
  const ProcessResult r = Run({});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_EQ(m[1], "resp code is 1, body is " + body);
}

TEST_F(OrvanelProcessTest, UnreachableServiceIsLoggedAndExitsZero) {
  const ProcessResult r = Run({}, {}, "https://127.0.0.1:1/exchanges/ns/getLatest");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_TRUE(m[1].str().starts_with("Post \"https://127.0.0.1:1/exchanges/ns/getLatest\": "))
      << m[1];
}

TEST_F(OrvanelProcessTest, ServerOfAnotherAuthorityIsRefusedWithTheExactText) {
  TlsStandin other({.leaf = TlsStandin::Leaf::kOtherCa});
  other.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})"});
  const ProcessResult r = Run({}, {}, other.Url());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_EQ(m[1], "Post \"" + other.Url() +
                      "\": tls: failed to verify certificate: x509: certificate signed by "
                      "unknown authority");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace orvanel
