// Whole-program tests: the built executables run as child processes, with a
// loopback stand-in of the quotation service in this process.
//
// The executables are this build's unless the environment names others,
// such as a static build for another processor and the emulator that runs
// it (scripts/test-static.sh):
//   ORVANEL_TEST_PROGRAM     the shipped program
//   ORVANEL_TEST_TESTBUILD   its test build
//   ORVANEL_TEST_RUNNER      the command words that run either, split at
//                            blanks (see ProcessOptions::runner)
//   ORVANEL_TEST_CURL_MAX_HEADER_LINE, ORVANEL_TEST_CURL_MAX_HEAD
//                            the reply-head limits of their libcurl, in bytes
//   ORVANEL_TEST_HYBRID_GROUP  1 when their OpenSSL has the hybrid key
//                            exchange X25519MLKEM768, 0 when not (default:
//                            whether this process's OpenSSL has it)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gzip.h"
#include "tests/support/reply_fillings.h"
#include "tests/support/run_process.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace orvanel {
namespace {

using testing::BlanksFilling;
using testing::ElementsFilling;
using testing::kRecordsUnderWideCell;
using testing::NamedFilling;
using testing::OneCellFilling;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::QuotationRecord;
using testing::RecordsFilling;
using testing::RunProcess;
using testing::ScriptedReply;
using testing::TlsStandin;

constexpr char kUsage[] = "Usage of ORVANEL:\n  -author\n    \t\n";
constexpr char kNotes[] =
    "备注：\n1. 单位：人民币/100外币。\n2. "
    "本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";
const std::regex kLogLine(
    "^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 获取工商银行牌价错误：([^]*)\r\n$");

// Whether this process's OpenSSL knows the hybrid group, as the host
// build's, which uses the same library, does.
bool LibraryHasHybridGroup() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const bool has = ctx != nullptr && SSL_CTX_set1_groups_list(ctx, "X25519MLKEM768") == 1;
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return has;
}

// The executables under test, from the environment or this build.
struct UnderTest {
  std::string program;
  std::string testbuild;
  std::vector<std::string> runner;
  std::size_t max_header_line;
  std::size_t max_head;
  bool hybrid_group;

  static const UnderTest& Get() {
    static const UnderTest under_test = [] {
      const auto text = [](const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr && *value != '\0' ? value : fallback);
      };
      const auto bytes = [&text](const char* name, std::size_t fallback) {
        return std::stoul(text(name, std::to_string(fallback).c_str()));
      };
      UnderTest u{.program = text("ORVANEL_TEST_PROGRAM", ORVANEL_BINARY),
                  .testbuild = text("ORVANEL_TEST_TESTBUILD", ORVANEL_TESTBUILD_BINARY),
                  .runner = {},
                  .max_header_line =
                      bytes("ORVANEL_TEST_CURL_MAX_HEADER_LINE", ORVANEL_CURL_MAX_HEADER_LINE),
                  .max_head = bytes("ORVANEL_TEST_CURL_MAX_HEAD", ORVANEL_CURL_MAX_HEAD),
                  .hybrid_group = text("ORVANEL_TEST_HYBRID_GROUP",
                                       LibraryHasHybridGroup() ? "1" : "0") == "1"};
      std::istringstream words(text("ORVANEL_TEST_RUNNER", ""));
      for (std::string word; words >> word;) u.runner.push_back(word);
      return u;
    }();
    return under_test;
  }
  bool Emulated() const { return !runner.empty(); }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OrvanelProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Per process: every test process makes a CA of its own, and CTest runs
    // several at once.
    roots_path_ = ::testing::TempDir() + "orvanel_test_roots." + std::to_string(getpid()) + ".pem";
    std::ofstream(roots_path_, std::ios::binary) << testing::TestPki::Get().ca_pem;
  }
  void TearDown() override { std::remove(roots_path_.c_str()); }

  // Runs the test build against the stand-in with argument 0 "ORVANEL".
  ProcessResult Run(std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {}, std::string url = "",
                    const ProcessOptions& options = {}) {
    std::vector<std::string> argv = {"ORVANEL"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("ORVANEL_TEST_URL", url.empty() ? standin_.Url() : url);
    env.emplace_back("ORVANEL_TEST_ROOTS", roots_path_);
    env.emplace_back("TZ", "UTC");
    ProcessOptions run_options = options;
    run_options.runner = UnderTest::Get().runner;
    return RunProcess(UnderTest::Get().testbuild, argv, env, run_options);
  }

  // Runs the shipped program with argument 0 "orvanel".
  static ProcessResult RunShipped(std::vector<std::string> args) {
    args.insert(args.begin(), "orvanel");
    return RunProcess(UnderTest::Get().program, args, {},
                      ProcessOptions{.runner = UnderTest::Get().runner});
  }

  TlsStandin standin_;
  std::string roots_path_;
};

// How each outcome of the command line reaches the streams and the exit
// status; the parser's cases are in command_line_test.cc.
TEST_F(OrvanelProcessTest, CommandLineOutcomes) {
  const std::string author_screen = RunShipped({"-author"}).out;
  enum Out { kReport, kAuthor, kNothing };
  static const struct {
    std::vector<std::string> args;
    int status;
    Out out;
    std::string err;
  } kCases[] = {
      {{}, 0, kReport, ""},
      {{"-author"}, 0, kAuthor, ""},
      {{"-author=false"}, 0, kReport, ""},
      {{"-author", "false"}, 0, kAuthor, ""},  // the word ends the parse
      {{"word", "-author"}, 0, kReport, ""},
      {{"-author=yes"},
       2,
       kNothing,
       std::string("invalid boolean value \"yes\" for -author: parse error\n") + kUsage},
      {{"-author", "-x"}, 2, kNothing, std::string("flag provided but not defined: -x\n") + kUsage},
      {{"---author"}, 2, kNothing, std::string("bad flag syntax: ---author\n") + kUsage},
      {{"-h"}, 0, kNothing, kUsage},
      {{"-help"}, 0, kNothing, kUsage},
      {{"--help"}, 0, kNothing, kUsage},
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

// The same as the test build's, and as this build's own when the executables
// under test come from another build.
TEST_F(OrvanelProcessTest, ShippedProgramPrintsTheSameAuthorScreen) {
  const ProcessResult shipped = RunShipped({"-author"});
  EXPECT_EQ(shipped.exit_status, 0);
  EXPECT_EQ(shipped.err, "");
  EXPECT_EQ(shipped.out, Run({"-author"}).out);
  EXPECT_EQ(shipped.out, RunProcess(ORVANEL_BINARY, {"orvanel", "-author"}, {}).out);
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

// The environment of a run whose width modes are decided by `extra` alone.
std::vector<std::pair<std::string, std::string>> WidthEnv(
    std::vector<std::pair<std::string, std::string>> extra) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"EASTASIAN_WIDTH", ""},  {"TERM", ""},        {"TERM_PROGRAM", ""},
      {"TERM_PROGRAM_WSL", ""}, {"VTE_VERSION", ""}, {"ALACRITTY_LOG", ""},
      {"LC_ALL", ""},           {"LC_CTYPE", ""},    {"LANG", ""}};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(OrvanelProcessTest, ReportOfTheServicesRecordsInTheirOrder) {
  // Duplicates stay, the order is the service's, and digits are not touched.
  standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[)" +
                                         QuotationRecord("美元", "USD", "710.57") + "," +
                                         QuotationRecord("美元", "USD", "710.57") + "," +
                                         QuotationRecord("日元", "JPY", "4.5600") + "]}"});
  const ProcessResult r = Run({}, WidthEnv({{"EASTASIAN_WIDTH", "0"}}));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::string rule =
      "+------+------+------------+------------+------------+------------+---------------------+\n";
  EXPECT_EQ(r.out, rule +
                       "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 |      "
                       "发布时间       |\n" +
                       rule +
                       "| 美元 | USD  | 710.57     | 707.68     | 713.56     | 713.56     | "
                       "2025-11-20 10:30:00 |\n"
                       "| 美元 | USD  | 710.57     | 707.68     | 713.56     | 713.56     | "
                       "2025-11-20 10:30:00 |\n"
                       "| 日元 | JPY  | 4.5600     | 707.68     | 713.56     | 713.56     | "
                       "2025-11-20 10:30:00 |\n" +
                       rule + kNotes);
}

TEST_F(OrvanelProcessTest, EmptyListUnderAnErrorStatusIsATableWithoutRows) {
  standin_.Enqueue(ScriptedReply{.status = 500, .body = R"({"code":0,"data":[]})"});
  const ProcessResult r = Run({}, WidthEnv({}));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::string rule =
      "+------+------+------------+------------+------------+------------+----------+\n";
  EXPECT_EQ(r.out,
            rule +
                "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | 发布时间 |\n" +
                rule + kNotes);
}

TEST_F(OrvanelProcessTest, RealisticReplyGivesLinesOfOneWidth) {
  const std::string reply =
      ReadFile(std::string(ORVANEL_SOURCE_DIR) + "/tests/testdata/latest_reply.json");
  standin_.Enqueue(ScriptedReply{.headers = {{"Content-Type", "application/json;charset=UTF-8"}},
                                 .body = reply});
  const ProcessResult r = Run({}, WidthEnv({}));
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(r.out.ends_with(kNotes));
  const std::vector<std::string> lines =
      Lines(r.out.substr(0, r.out.size() - std::string(kNotes).size()));
  ASSERT_EQ(lines.size(), 27u + 4u);
  // Han characters are two columns, everything else in the reply one.
  const auto columns = [](const std::string& line) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto b = static_cast<unsigned char>(line[i]);
      if (b < 0x80)
        ++width;
      else if (b >= 0xE0)
        width += 2;  // three-byte CJK characters
    }
    return width;
  };
  for (const std::string& line : lines) EXPECT_EQ(columns(line), columns(lines[0])) << line;
}

TEST_F(OrvanelProcessTest, WidthModesFromTheEnvironmentChangeThePadding) {
  // U+00B7 MIDDLE DOT is ambiguous: one column, or two where East Asian
  // ambiguous characters are drawn wide.
  standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[)" +
                                         QuotationRecord("欧元·", "EUR", "822.12") + "]}"});
  static const struct {
    std::vector<std::pair<std::string, std::string>> env;
    const char* first_rule;
  } kCases[] = {
      {{}, "+-------+"},
      {{{"EASTASIAN_WIDTH", "0"}, {"LANG", "zh_CN.UTF-8"}}, "+-------+"},
      {{{"EASTASIAN_WIDTH", "On"}, {"TERM", "xterm-256color"}}, "+--------+"},
      {{{"TERM", "vt100"}, {"LANG", "zh_CN.UTF-8"}}, "+--------+"},
      {{{"TERM", "xterm-256color"}, {"LANG", "zh_CN.UTF-8"}}, "+-------+"},
      {{{"TERM", "vt100"}, {"LC_ALL", "en_SG.UTF-8"}}, "+--------+"},
  };
  for (const auto& c : kCases) {
    const ProcessResult r = Run({}, WidthEnv(c.env));
    std::string label;
    for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
    EXPECT_TRUE(r.out.starts_with(c.first_rule)) << label << "\n" << r.out;
    EXPECT_NE(r.out.find("| 欧元· "), std::string::npos) << label;
  }
}

TEST_F(OrvanelProcessTest, TabsInTheQuotationsTakeTheTabStopOfTheRun) {
  // The JSON escape \t puts a tab into the code; the body is not trimmed, so
  // the tab becomes as many spaces as the tab stop width.
  standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[)" +
                                         QuotationRecord("美元", R"(U\tS)", "710.57") + "]}"});
  static const struct {
    std::vector<std::pair<std::string, std::string>> env;
    const char* cell;
  } kCases[] = {
      {{{"TABWIDTH", "3"}}, "| U   S |"},
      {{{"TABWIDTH", "x"}, {"TS", "1"}}, "| U S  |"},  // the column keeps its title's width
  };
  for (const auto& c : kCases) {
    const ProcessResult r = Run({}, WidthEnv(c.env));
    EXPECT_NE(r.out.find(c.cell), std::string::npos) << c.env[0].second << "\n" << r.out;
  }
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

// The linked libcurl's own text of each of its codes, from 0 up, as the test
// build prints it: "easy" for CURLcode, "url" for CURLUcode.
std::vector<std::string> CurlTexts(const std::string& kind) {
  const ProcessResult r = RunProcess(UnderTest::Get().testbuild, {"orvanel_testbuild"},
                                     {{"ORVANEL_TEST_CURL_TEXTS", kind}},
                                     ProcessOptions{.runner = UnderTest::Get().runner});
  std::vector<std::string> texts;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) texts.push_back(line);
  return texts;
}

// A reply of the most records the program takes, whose texts collide in the
// standard string hash of the build under test, as its test build makes it.
std::string MemoFlood(std::size_t bytes) {
  const ProcessResult r = RunProcess(
      UnderTest::Get().testbuild, {"orvanel_testbuild"},
      {{"ORVANEL_TEST_MEMO_FLOOD", std::to_string(bytes)}},
      // Found by trying where the build's hash cannot be undone: seconds
      // natively, minutes under a loaded emulator.
      ProcessOptions{.timeout = std::chrono::seconds(600), .runner = UnderTest::Get().runner});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// Failures that libcurl meets and words itself name their cause in every
// build, as the Debian build does: a text of libcurl's own, never its bare
// "Error".  Where libcurl ends its message with its text for the code, that
// is the text the linked libcurl gives for it.  A name that does not resolve
// is left out: only the machine's name server could say so, and the tests
// reach no address but the loopback.
TEST_F(OrvanelProcessTest, LibcurlFailuresNameTheirCause) {
  const std::vector<std::string> easy = CurlTexts("easy");
  const std::vector<std::string> url = CurlTexts("url");
  ASSERT_GT(easy.size(), 7u);
  ASSERT_GT(url.size(), 1u);
  EXPECT_NE(easy[7], "Error") << "libcurl was built without its error texts";
  const auto cause_of = [this](const std::string& target) {
    const ProcessResult r = Run({}, {}, target);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    const std::string prefix = "Post \"" + target + "\": ";
    if (!std::regex_match(r.err, m, kLogLine) || !m[1].str().starts_with(prefix)) {
      ADD_FAILURE() << r.err;
      return std::string();
    }
    return m[1].str().substr(prefix.size());
  };
  const auto ends_with_one_of = [](const std::string& cause,
                                   const std::vector<std::string>& texts) {
    for (std::size_t code = 1; code < texts.size(); ++code) {
      if (texts[code] != "Error" && cause.ends_with(": " + texts[code])) return true;
    }
    return false;
  };

  // Nothing listening: libcurl's text for CURLE_COULDNT_CONNECT (7).
  const std::string refused = cause_of("https://127.0.0.1:1/exchanges/ns/getLatest");
  EXPECT_TRUE(std::regex_match(refused, std::regex("Failed to connect to 127\\.0\\.0\\.1 port 1 "
                                                   "after [0-9]+ ms: .*")))
      << refused;
  EXPECT_TRUE(refused.ends_with(": " + easy[7])) << refused;

  // A Location that libcurl cannot parse: its text for the URL API's code.
  standin_.Enqueue(ScriptedReply{.status = 302, .headers = {{"Location", "https://[::1"}}});
  const std::string location = cause_of(standin_.Url());
  EXPECT_TRUE(location.starts_with("failed to parse Location header \"https://[::1\": "))
      << location;
  EXPECT_TRUE(ends_with_one_of(location, url)) << location;

  // A server that speaks TLS 1.1 at most: OpenSSL's reason, through libcurl.
  TlsStandin old({.max_tls_version = TLS1_1_VERSION});
  old.Enqueue(ScriptedReply{.body = "{}"});
  const std::string old_tls = cause_of(old.Url());
  EXPECT_NE(old_tls.find("SSL routines"), std::string::npos) << old_tls;

  // A connection broken off with a reset: the system's text for it.
  standin_.Enqueue(ScriptedReply{.reset = true});
  const std::string reset = cause_of(standin_.Url());
  EXPECT_NE(reset.find(std::strerror(ECONNRESET)), std::string::npos) << reset;

  for (const std::string* cause : {&refused, &location, &old_tls, &reset}) {
    EXPECT_FALSE(cause->ends_with("Error")) << *cause;
  }
  // Each build's texts, for comparing builds (--gtest_output=xml:FILE).
  RecordProperty("refused", refused);
  RecordProperty("location", location);
  RecordProperty("old_tls", old_tls);
  RecordProperty("reset", reset);
}

// The key exchange offered: the hybrid X25519MLKEM768 first, with a key share
// of its own, where the program's OpenSSL has it; then X25519 (with a key
// share) and the NIST curves; TLS 1.3, and no second ClientHello against a
// server that has only the classic groups, as the stand-in.
TEST_F(OrvanelProcessTest, OffersTheKeyExchangeGroupsInOrder) {
  ASSERT_EQ(Run({}).exit_status, 0);
  ASSERT_FALSE(standin_.Handshakes().empty());
  const TlsStandin::Handshake& hello = standin_.Handshakes()[0];
  std::vector<int> groups = {29, 23, 24, 25};
  std::vector<int> key_shares = {29};
  if (UnderTest::Get().hybrid_group) {
    groups.insert(groups.begin(), 4588);
    key_shares.insert(key_shares.begin(), 4588);
  }
  EXPECT_EQ(hello.groups, groups);
  EXPECT_EQ(hello.key_shares, key_shares);
  EXPECT_FALSE(hello.hello_retry);
  EXPECT_EQ(hello.version, TLS1_3_VERSION);
}

TEST_F(OrvanelProcessTest, ServerOfAnotherAuthorityIsRefusedWithTheExactText) {
  TlsStandin other({.leaf = TlsStandin::Leaf::kOtherCa});
  other.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})"});
  const ProcessResult r = Run({}, {}, other.Url());
  EXPECT_EQ(r.exit_status, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_EQ(m[1], "Post \"" + other.Url() +
                      "\": tls: failed to verify certificate: x509: certificate signed by "
                      "unknown authority");
  EXPECT_EQ(r.out, "");
}

// A root that Mozilla distrusts for server certificates issued after a date
// anchors the leaves issued up to it and refuses later ones; an undated root
// beside it is unaffected.  A date line that cannot be read, or that is
// parted from the root's block, leaves the root trusted for no leaf.  The
// stand-ins' leaves were issued a day ago.
TEST_F(OrvanelProcessTest, ServerDistrustDateOfTheRootDecidesByTheLeafsIssueTime) {
  const auto distrust_line = [](std::time_t date, const char* format) {
    std::tm tm{};
    gmtime_r(&date, &tm);
    char line[80];
    std::strftime(line, sizeof line, format, &tm);
    return std::string(line);
  };
  constexpr char kExact[] = "## server-distrust-after: %Y-%m-%dT%H:%M:%SZ\n";
  constexpr char kNoZone[] = "## server-distrust-after: %Y-%m-%dT%H:%M:%S\n";
  const std::time_t now = std::time(nullptr);
  const std::time_t two_days_ago = now - 2 * 24 * 60 * 60;
  const std::string refused =
      "tls: failed to verify certificate: x509: certificate signed by "
      "unknown authority";
  const struct {
    std::string line;  // before the test CA's block
    bool accepted;
  } kCases[] = {
      {distrust_line(now, kExact), true},            // issued before the date
      {distrust_line(two_days_ago, kExact), false},  // issued after it
      {distrust_line(now, kNoZone), false},          // malformed: not trusted
      {distrust_line(now, kExact) + "\n", false},    // parted from the block
  };
  TlsStandin other({.leaf = TlsStandin::Leaf::kOtherCa});
  for (const auto& c : kCases) {
    std::ofstream(roots_path_, std::ios::binary)
        << "Other\n=====\n"
        << testing::TestPki::Get().other_ca_pem << "\nTest CA\n=======\n"
        << c.line << testing::TestPki::Get().ca_pem;
    standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})"});
    const ProcessResult r = Run({});
    if (c.accepted) {
      EXPECT_EQ(r.err, "") << c.line;
      EXPECT_TRUE(r.out.starts_with("+---")) << c.line;
    } else {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
      EXPECT_EQ(m[1], "Post \"" + standin_.Url() + "\": " + refused) << c.line;
      EXPECT_EQ(r.out, "") << c.line;
    }
    other.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})"});
    const ProcessResult undated = Run({}, {}, other.Url());
    EXPECT_EQ(undated.err, "") << c.line;
    EXPECT_TRUE(undated.out.starts_with("+---")) << c.line;
  }
}

// The most a run may take of a board's memory, whatever the reply: every
// reply the program accepts, and every reply it refuses, keeps the process
// below this peak resident size.  Under AddressSanitizer the shadow memory
// and the quarantine of freed blocks come on top.  Under an emulator the
// figure is the emulator's, with the program's memory inside it: its own
// footprint, from a run that holds next to nothing, comes on top.
long PeakBoundKib() {
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundKib = 256 * 1024;
#else
  constexpr long kBoundKib = 48 * 1024;
#endif
  static const long bound = [] {
    if (!UnderTest::Get().Emulated()) return kBoundKib;
    return kBoundKib + RunProcess(UnderTest::Get().program, {"orvanel", "-author"}, {},
                                  ProcessOptions{.runner = UnderTest::Get().runner})
                           .peak_rss_kib;
  }();
  return bound;
}

// Replies that would take a router's memory: each ends the fetch with one
// log line, nothing on standard output and status 0, or gives the report,
// and the process stays within PeakBoundKib.  4 MiB is the reply body cap of
// the shipped program; the head limits are its libcurl's.
TEST_F(OrvanelProcessTest, HostileRepliesEndTheFetchWithinBoundedMemory) {
  constexpr std::size_t kCap = std::size_t{4} << 20;
  const std::size_t head_limit = UnderTest::Get().max_head;
  const std::size_t line_limit = UnderTest::Get().max_header_line;
  const std::string kTooLarge = "server response body exceeded 4194304 bytes";
  const std::string kTrailers =
      "server response head and trailers exceeded " + std::to_string(head_limit) + " bytes";
  const std::string kTooManyRecords = "reply data exceeded 20971 records";
  const std::string kReportTooLarge = "quotation report exceeded 8388608 bytes";
  constexpr std::size_t kMaxReportBytes = std::size_t{8} << 20;
  const std::string kCutLine = "(cut)";
  const std::string empty_reply = R"({"code":0,"data":[]})";
  const std::string at_cap = BlanksFilling(kCap);
  const std::string over_cap = BlanksFilling(kCap + 1);
  const std::vector<std::pair<std::string, std::string>> gzip = {{"Content-Encoding", "gzip"}};
  const auto& endless_gzip = testing::EndlessZeros();
  // Just under the head limit, in the shortest lines there are: ":\n".
  const std::size_t short_lines = (head_limit - (64 << 10)) / 2;
  std::string short_line_head = "HTTP/1.1 200 OK\r\n";
  for (std::size_t i = 0; i < short_lines; ++i) short_line_head += ":\n";
  const std::string full_body = RecordsFilling(kCap);
  const struct {
    const char* label;
    ScriptedReply reply;
    std::string error;  // empty: the report
    // Millions of header lines: under an emulator on a busy machine libcurl
    // may not read them within the 5 seconds, and the deadline then ends
    // the fetch instead.  Memory is what the case is about.
    bool slow_under_emulator = false;
    std::vector<std::pair<std::string, std::string>> env = {};
  } kCases[] = {
      {"endless gzip",
       {.headers = gzip, .body = endless_gzip.start, .endless = endless_gzip.repeat},
       kTooLarge},
      {"endless plain", {.endless = std::string(65536, ' ')}, kTooLarge},
      {"plain, at the cap", {.body = at_cap}, ""},
      {"plain, one byte over", {.body = over_cap}, kTooLarge},
      {"gzip, at the cap", {.headers = gzip, .body = testing::Gzip(at_cap)}, ""},
      {"gzip, one byte over", {.headers = gzip, .body = testing::Gzip(over_cap)}, kTooLarge},
      {"endless trailers after a chunked body",
       {.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n",
        .endless =
            [] {
              std::string lines;
              for (int i = 0; i < 4096; ++i) lines += "X-Trailer: n\r\n";
              return lines;
            }()},
       kTrailers},
      {"a head of 2-byte lines within the limit",
       {.raw = short_line_head + "Content-Length: " + std::to_string(empty_reply.size()) +
               "\r\n\r\n" + empty_reply},
       "",
       true},
      {"records filling the body cap", {.body = full_body}, ""},
      {"the largest head and records filling the body cap",
       {.headers = testing::FillerFields(8000, head_limit - (64 << 10)), .body = full_body},
       ""},
      {"the longest header line and records filling the body cap",
       {.headers = testing::FillerFields(line_limit - 1024, line_limit - 1024), .body = full_body},
       ""},
      {"empty records filling the body cap",
       {.body = ElementsFilling("{}", kCap)},
       kTooManyRecords},
      {"null records filling the body cap",
       {.body = ElementsFilling("null", kCap)},
       kTooManyRecords},
      // The report of a reply within the cap: a cell of millions of lines,
      // and cells that would widen every line of thousands of rows.
      {"a cell of 2 M line feeds", {.body = OneCellFilling(R"(\n)", 0, kCap)}, ""},
      {"a cell of 2 M tabs above 20,000 records, tab stop 8",
       {.body = OneCellFilling(R"(\t)", kRecordsUnderWideCell, kCap)},
       kReportTooLarge,
       false,
       {{"TABWIDTH", "8"}}},
      {"a cell of 2 M tabs above 20,000 records, tab stop 32",
       {.body = OneCellFilling(R"(\t)", kRecordsUnderWideCell, kCap)},
       kReportTooLarge,
       false,
       {{"TABWIDTH", "32"}}},
      {"one cell filling the body cap", {.body = OneCellFilling("x", 0, kCap)}, kReportTooLarge},
      {"a cell of 2 MB above 20,000 records",
       {.body = OneCellFilling("x", kRecordsUnderWideCell, std::size_t{2} << 20)},
       kReportTooLarge},
      // Texts that grow when decoded and shown: each invalid byte becomes
      // U+FFFD (3 bytes), each DEL its escape form (4 bytes).
      {"a date and a time of 0xFF bytes filling the body cap",
       {.body = *NamedFilling("ff-date-time", kCap)},
       kReportTooLarge},
      {"a cell of DEL bytes filling the body cap",
       {.body = *NamedFilling("del-cell", kCap)},
       kReportTooLarge},
      // The body quoted whole in the failure line, each byte as "\xff":
      // the line is cut at the report's bound (checked below).
      {"a refusal whose message is 0xFF bytes filling the body cap",
       {.body = *NamedFilling("ff-message", kCap)},
       kCutLine},
      // Texts that share one bucket of the build's own standard string hash.
      {"a memo flood", {.body = MemoFlood(kCap)}, ""},
  };
  for (const auto& c : kCases) {
    TlsStandin standin;
    standin.Enqueue(c.reply);
    const ProcessResult r = Run({}, WidthEnv(c.env), standin.Url());
    EXPECT_EQ(r.exit_status, 0) << c.label;
    EXPECT_LT(r.peak_rss_kib, PeakBoundKib()) << c.label;
    EXPECT_LE(r.out.size(), kMaxReportBytes) << c.label;
    // The figures of BENCHMARKS.md's "Hostile replies", for each build.
    std::cerr << c.label << ": peak " << r.peak_rss_kib << " KiB, " << r.out.size()
              << " bytes on standard output\n";
    const std::string head_deadline = "Post \"" + standin.Url() +
                                      "\": context deadline exceeded (Client.Timeout exceeded "
                                      "while awaiting headers)";
    if (c.slow_under_emulator && UnderTest::Get().Emulated() && !r.err.empty()) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << c.label << ": " << r.err;
      EXPECT_EQ(m[1], head_deadline) << c.label;
      continue;
    }
    if (c.error.empty()) {
      EXPECT_EQ(r.err, "") << c.label;
      EXPECT_TRUE(r.out.ends_with(kNotes)) << c.label;
      continue;
    }
    // A report here may be megabytes long: its size says enough.
    EXPECT_TRUE(r.out.empty()) << c.label << ": " << r.out.size() << " bytes on standard output";
    if (c.error == kCutLine) {
      // Too long a line for std::regex: its start and end are enough.
      const std::string start = "resp code is 1, body is {\"code\":1,\"message\":\"\\xff";
      const std::string line_start =
          r.err.substr(0, std::string("2025/01/01 00:00:00 获取工商银行牌价错误：").size());
      EXPECT_TRUE(std::regex_match(line_start + start + "\r\n", kLogLine)) << line_start;
      EXPECT_EQ(r.err.substr(line_start.size(), start.size()), start) << c.label;
      EXPECT_LE(r.err.size(), line_start.size() + kMaxReportBytes + 64) << c.label;
      EXPECT_TRUE(r.err.ends_with("\\xff [... 2097143 bytes not shown]\r\n"))
          << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 80));
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << c.label << ": " << r.err;
    EXPECT_EQ(m[1], c.error) << c.label;
  }
}

// Trailers after a chunked body are read past, never taken for a head: a
// line that begins like a status line and a Location among them change
// nothing.  (The first has a colon, as Debian 12's libcurl wants of every
// trailer line.)
TEST_F(OrvanelProcessTest, TrailersChangeNeitherStatusNorHead) {
  standin_.Enqueue(
      ScriptedReply{.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n14\r\n" +
                           std::string(R"({"code":0,"data":[]})") +
                           "\r\n0\r\nHTTP/1.1 302 Found: x\r\nLocation: /trap\r\n\r\n"});
  const ProcessResult r = Run({}, WidthEnv({}));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(kNotes)) << r.out;
  EXPECT_EQ(standin_.RequestHeads().size(), 1u);
}

// A redirect leaves TLS only to be refused: no request goes to a plain
// listener, and the text is the program's own, the same on every build.
TEST_F(OrvanelProcessTest, RedirectsToOtherSchemesThanHttpsAreRefused) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string plain = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  static const struct {
    const char* scheme;
    const char* named;  // in the error text
  } kCases[] = {{"http", "http"}, {"HTTP", "HTTP"}, {"ftp", "ftp"}};
  for (const auto& c : kCases) {
    const std::string location = std::string(c.scheme) + "://" + plain + "/plain";
    standin_.Enqueue(ScriptedReply{.status = 302, .headers = {{"Location", location}}});
    const ProcessResult r = Run({});
    EXPECT_EQ(r.out, "") << c.scheme;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << c.scheme << ": " << r.err;
    EXPECT_EQ(m[1], "Post \"" + location + "\": refused a redirect to the scheme \"" + c.named +
                        "\": only https is followed")
        << c.scheme;
  }
  pollfd pending{.fd = listener, .events = POLLIN, .revents = 0};
  EXPECT_EQ(poll(&pending, 1, 0), 0) << "a connection reached the plain listener";
  close(listener);
}

// A Location with user information is refused before any request to it:
// libcurl would send the credentials as an Authorization field, and no text
// may show them.  libcurl reads a single slash after the scheme as two, so
// that form has user information too.
TEST_F(OrvanelProcessTest, RedirectWithUserInformationIsRefused) {
  // The failure text of a redirect to `location`, after checking that the
  // fetch failed without a request to it.
  const auto refusal_of = [this](const std::string& location) -> std::string {
    const std::size_t earlier = standin_.RequestHeads().size();
    standin_.Enqueue(ScriptedReply{.status = 302, .headers = {{"Location", location}}});
    const ProcessResult r = Run({});
    EXPECT_EQ(r.out, "") << location;
    EXPECT_EQ(standin_.RequestHeads().size(), earlier + 1) << location;
    std::smatch m;
    if (!std::regex_match(r.err, m, kLogLine)) {
      ADD_FAILURE() << location << ": " << r.err;
      return r.err;
    }
    return m[1];
  };
  // Url() names the stand-in as localhost:<port>.
  const std::string authority = "alice:s3cret@localhost:" + std::to_string(standin_.port());
  for (const std::string& location :
       {"https://" + authority + "/final", "https:/" + authority + "/final"}) {
    EXPECT_EQ(refusal_of(location), "Post \"" + standin_.Url("/final") +
                                        "\": refused a redirect to a URL with user information");
  }
  // Whatever the form, and whichever text the fetch fails with (a refused
  // scheme, user information, a Location that libcurl cannot parse), the
  // failure line shows neither the name nor the password.
  const std::string host = "localhost:" + std::to_string(standin_.port());
  static const char* const kForms[] = {
      "https://alice:pw@",      // the plain form, the URL without a path
      "//alice:pw@",            // a network-path reference
      "https:alice:pw@",        // no slash: libcurl cannot parse it
      "https:\\\\alice:pw@",    // backslashes: nor this
      "https:///alice:pw@",     // three slashes: libcurl's user information
      "https://alice:pw\\@",    // a backslash before the "@"
      "https:// alice:pw@",     // a blank after the slashes
      "\x01https://alice:pw@",  // a control before the scheme
      "http:\\\\alice@",        // another scheme, backslashes
      "\\\\alice:pw@",          // a browser's network-path reference
      "https://alice:pw@[::1",  // an authority libcurl cannot parse
  };
  for (const char* form : kForms) {
    const std::string shown = refusal_of(form + host + "/final");
    EXPECT_EQ(shown.find("alice"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("pw"), std::string::npos) << shown;
  }
  for (const std::string& head : standin_.RequestHeads()) {
    EXPECT_EQ(head.find("alice"), std::string::npos) << head;
    EXPECT_EQ(head.find("s3cret"), std::string::npos) << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
  }
}

// TLS 1.3 KeyUpdate messages without end after the request: records that
// carry no data hold no read open, so the program's own 5-second deadline
// ends the fetch, with its usual text, long before the flood would.
TEST_F(OrvanelProcessTest, DeadlineHoldsAgainstAFloodOfKeyUpdates) {
  constexpr auto kFlood = std::chrono::seconds(30);
  standin_.Enqueue(
      ScriptedReply{.body = "{}", .flood = ScriptedReply::Flood::kKeyUpdates, .flood_for = kFlood});
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = Run({}, {}, "", {.timeout = kFlood + std::chrono::seconds(10)});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_EQ(m[1], "Post \"" + standin_.Url() +
                      "\": context deadline exceeded (Client.Timeout exceeded while awaiting "
                      "headers)");
  EXPECT_LT(took, kFlood / 2);
}

// The client never renegotiates: it answers a TLS 1.2 server's HelloRequest
// with a no_renegotiation warning, and no second handshake starts.  The
// stand-in (OpenSSL) then ends the connection, so this fetch fails; a server
// that went on with its reply instead would have it read and printed.
TEST_F(OrvanelProcessTest, RenegotiationIsRefused) {
  TlsStandin standin({.max_tls_version = TLS1_2_VERSION});
  standin.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})", .renegotiate = true});
  const ProcessResult r = Run({}, {}, standin.Url());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_TRUE(m[1].str().starts_with("Post \"" + standin.Url() + "\": ")) << m[1];
  EXPECT_EQ(standin.RenegotiationCount(), 0);
  EXPECT_EQ(standin.RequestHeads().size(), 1u);
}

// libcurl would write the connection's TLS secrets to the file that
// SSLKEYLOGFILE names; the program never lets it.
TEST_F(OrvanelProcessTest, NoKeyLogWhateverTheEnvironmentSays) {
  const std::string key_log =
      ::testing::TempDir() + "orvanel_test_keylog." + std::to_string(getpid());
  std::remove(key_log.c_str());
  standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[]})"});
  const ProcessResult r = Run({}, {{"SSLKEYLOGFILE", key_log}});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(kNotes)) << r.out;
  EXPECT_FALSE(std::ifstream(key_log).is_open()) << key_log << " was written";
  std::remove(key_log.c_str());
}

// A redirect's own body plays no part.  A short one (at most 2 KiB, announced
// or not) is read and dropped, and its connection carries the final request;
// a longer one is never read: its connection is closed, so neither the body
// cap nor a server that goes silent holds up the report.
TEST_F(OrvanelProcessTest, RedirectBodiesPlayNoPart) {
  const std::string empty_reply = R"({"code":0,"data":[]})";
  const std::vector<std::pair<std::string, std::string>> to_final = {{"Location", "/final"}};
  const struct {
    const char* label;
    ScriptedReply redirect;
    int connections;  // 1: the redirect's connection carried the final request
    bool silent;      // the server sends part of the body and then nothing
  } kCases[] = {
      {"307, an announced body larger than the reply body cap",
       {.status = 307, .headers = to_final, .body = std::string(5'000'000, 'x')},
       2,
       false},
      {"302, a long announced body, then silence",
       {.status = 302,
        .headers = to_final,
        .body = std::string(100'000, 'x'),
        .stall = ScriptedReply::Stall::kAfterHead},
       2,
       true},
      {"302, a short body", {.status = 302, .headers = to_final, .body = "<p>Found</p>"}, 1, false},
      {"308, an announced body of 2 KiB",
       {.status = 308, .headers = to_final, .body = std::string(2048, 'x')},
       1,
       false},
      {"308, an announced body of 2 KiB and one byte",
       {.status = 308, .headers = to_final, .body = std::string(2049, 'x')},
       2,
       false},
      {"301, a short body in chunks",
       {.raw = "HTTP/1.1 301 Moved Permanently\r\nLocation: /final\r\n"
               "Transfer-Encoding: chunked\r\n\r\n5\r\nMoved\r\n0\r\n\r\n"},
       1,
       false},
      {"302, an endless body of unknown length",
       {.status = 302, .headers = to_final, .endless = std::string(65536, 'x')},
       2,
       false},
  };
  for (const auto& c : kCases) {
    TlsStandin standin;
    standin.Enqueue(c.redirect);
    standin.Enqueue(ScriptedReply{.body = empty_reply});
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = Run({}, WidthEnv({}), standin.Url());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_TRUE(r.out.ends_with(kNotes)) << c.label << ": " << r.out;
    const auto& heads = standin.RequestHeads();
    ASSERT_EQ(heads.size(), 2u) << c.label;
    EXPECT_NE(heads[1].find(" /final HTTP/1.1\r\n"), std::string::npos) << c.label << heads[1];
    EXPECT_EQ(standin.ConnectionCount(), c.connections) << c.label;
    // Waiting for the rest of the body would take the whole 5-second limit,
    // and then fail the fetch.  An emulator's start-up and handshakes take
    // seconds of their own, so there the report without an error shows it.
    if (c.silent && !UnderTest::Get().Emulated()) {
      EXPECT_LT(took, std::chrono::seconds(3)) << c.label;
    }
  }
}

// Once a redirect is to be followed, a failure names the Location's URL:
// here the deadline passes while a short body is drained.
TEST_F(OrvanelProcessTest, DeadlineWhileDrainingARedirectNamesTheLocation) {
  standin_.Enqueue(ScriptedReply{.status = 302,
                                 .headers = {{"Location", "/final"}},
                                 .body = std::string(1000, 'x'),
                                 .stall = ScriptedReply::Stall::kAfterHead});
  const ProcessResult r = Run({});
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << r.err;
  EXPECT_EQ(m[1], "Post \"" + standin_.Url("/final") +
                      "\": context deadline exceeded (Client.Timeout exceeded while awaiting "
                      "headers)");
}

// A reply head past one of libcurl's limits (the build's: one header line,
// the whole head) fails with a text that names that limit, never with
// libcurl's "Out of memory"; a head within them gives the report.
TEST_F(OrvanelProcessTest, ReplyHeadsPastTheLimitsNameTheLimit) {
  const std::size_t kLineLimit = UnderTest::Get().max_header_line;
  const std::size_t kHeadLimit = UnderTest::Get().max_head;
  const struct {
    const char* label;
    std::size_t line_bytes;
    std::size_t head_bytes;
  } kCases[] = {
      {"one header line of 150,000 bytes", 150'000, 150'000},
      {"a head of 400,000 bytes", 8000, 400'000},
      {"one header line 1 KiB past the line limit", kLineLimit + 1024, kLineLimit + 1024},
      {"a head 1 MiB past the head limit", 8000, kHeadLimit + (1 << 20)},
      {"a head 64 KiB within the limit", 8000, kHeadLimit - (64 << 10)},
  };
  for (const auto& c : kCases) {
    TlsStandin standin;
    standin.Enqueue(ScriptedReply{.headers = testing::FillerFields(c.line_bytes, c.head_bytes),
                                  .body = R"({"code":0})"});
    const ProcessResult r = Run({}, WidthEnv({}), standin.Url());
    const std::string prefix = "Post \"" + standin.Url() + "\": server response ";
    const std::string error =
        c.line_bytes >= kLineLimit
            ? prefix + "header line exceeded " + std::to_string(kLineLimit) + " bytes"
        : c.head_bytes > kHeadLimit
            ? prefix + "head exceeded " + std::to_string(kHeadLimit) + " bytes"
            : "";
    if (error.empty()) {
      EXPECT_EQ(r.err, "") << c.label;
      EXPECT_TRUE(r.out.ends_with(kNotes)) << c.label;
      continue;
    }
    EXPECT_EQ(r.out, "") << c.label;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << c.label << ": " << r.err;
    EXPECT_EQ(m[1], error) << c.label;
  }
}

// What becomes of the report and the author screen on each kind of standard
// output.  A reader that has gone away (`orvanel | head -1`) took what it
// wanted: the status stays 0, not death by SIGPIPE.  A slow reader of a
// non-blocking pipe gets every line, later.  Any other failed write ends the
// run with status 1 and one line naming the cause; a descriptor 1 that was
// closed at start is never taken by a socket, and fails like a full disk.
TEST_F(OrvanelProcessTest, ReportAndScreenAreWrittenWholeOrTheRunFails) {
  using Stdout = ProcessOptions::Stdout;
  const std::regex kWriteFailure(
      "^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} cannot write to standard output: "
      "(.+)\n$");
  // More than a pipe's buffer of 64 KiB.
  std::string records = R"({"code":0,"data":[)";
  for (int i = 0; i < 2000; ++i) {
    records.append(i > 0 ? "," : "").append(QuotationRecord("美元", "USD", std::to_string(i)));
  }
  records += "]}";
  const struct {
    const char* label;
    Stdout kind;
    const char* cause;  // empty: written (or left unread by choice), status 0
  } kCases[] = {
      {"a reader that went away", Stdout::kReaderGone, ""},
      {"a non-blocking pipe read late", Stdout::kNonBlockingLate, ""},
      {"/dev/full", Stdout::kDevFull, "No space left on device"},
      {"closed at start", Stdout::kClosed, "Bad file descriptor"},
  };
  for (const auto& c : kCases) {
    for (const bool author : {false, true}) {
      const std::string label = std::string(c.label) + (author ? ", author screen" : ", report");
      if (!author) standin_.Enqueue(ScriptedReply{.body = records});
      const ProcessResult r =
          Run(author ? std::vector<std::string>{"-author"} : std::vector<std::string>{},
              WidthEnv({}), "", {.stdout_kind = c.kind});
      if (*c.cause == '\0') {
        EXPECT_EQ(r.exit_status, 0) << label;
        EXPECT_EQ(r.err, "") << label;
        if (c.kind == Stdout::kNonBlockingLate) {
          EXPECT_EQ(Lines(r.out).size(), author ? 6u : 2000u + 4u + 3u) << label;
        }
        continue;
      }
      EXPECT_EQ(r.exit_status, 1) << label;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(r.err, m, kWriteFailure)) << label << ": " << r.err;
      EXPECT_EQ(m[1], c.cause) << label;
    }
  }
  // A failure line that cannot be written changes nothing.
  standin_.Enqueue(ScriptedReply{.body = R"({"code":1})"});
  const ProcessResult failure = Run({}, {}, "", {.closed_stderr = true});
  EXPECT_EQ(failure.exit_status, 0);
  EXPECT_EQ(failure.out.size(), 0u);
}

// No byte of a reply reaches the terminal as a command: the cells show
// controls, C1 controls and bidirectional overrides escaped, with the frame
// aligned on what is printed, and an honest reply prints as it always did
// (the other report tests hold it byte for byte).
TEST_F(OrvanelProcessTest, ControlsInTheReplyAreShownEscaped) {
  static const struct {
    const char* label;
    const char* json;   // as the server writes it in a JSON string
    const char* shown;  // in the cell
    const char* raw;    // must not reach standard output
  } kCases[] = {
      {"clipboard write", R"(\u001b]52;c;aGk=\u0007)", R"(\x1b]52;c;aGk=\a)", "\x1b]52"},
      {"title", R"(\u001b]0;owned\u001b\\)", R"(\x1b]0;owned\x1b\)", "\x1b]0"},
      {"screen clear", R"(\u001b[2J)", R"(\x1b[2J)", "\x1b["},
      {"8-bit CSI", R"(\u009b2J)", R"(\u009b2J)", "\xC2\x9B"},
      {"right-to-left override", R"(\u202eDSU)", R"(\u202eDSU)", "\xE2\x80\xAE"},
      {"isolate", R"(\u2066x)", R"(\u2066x)", "\xE2\x81\xA6"},
      {"carriage return", R"(99\r1)", R"(99\r1)", "\r"},
      {"bell", R"(\u0007)", R"(\a)", "\a"},
  };
  for (const auto& c : kCases) {
    standin_.Enqueue(
        ScriptedReply{.body = R"({"code":0,"data":[)" +
                              QuotationRecord(std::string("美元") + c.json, "USD", "1") + "]}"});
    const ProcessResult r = Run({}, WidthEnv({}));
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_EQ(r.out.find(c.raw), std::string::npos) << c.label;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 4u) << c.label << ": " << r.out;
    EXPECT_TRUE(lines[3].starts_with(std::string("| 美元") + c.shown + " |")) << lines[3];
    // Two columns for the two Han characters, one for every other byte.
    EXPECT_EQ(lines[3].size() - 2, lines[0].size()) << c.label << "\n" << r.out;
  }
}

// The failure line carries the server's bytes too: a code-1 body, and a
// redirect's URL.  Controls show escaped there as well, a lone carriage
// return and bytes that are not UTF-8 included; line breaks stay.
TEST_F(OrvanelProcessTest, ControlsInTheFailureLineAreShownEscaped) {
  static const struct {
    const char* label;
    std::string body;
    std::string shown;
  } kCases[] = {
      {"lone 0x9B byte",
       "{\"code\":1,\"m\":\"\x9b"
       "2J\"}",
       R"({"code":1,"m":"\x9b2J"})"},
      {"lone carriage return", "{\"code\":1,\r\"m\":1}", R"({"code":1,\r"m":1})"},
      {"C1 CSI", "{\"code\":1,\"m\":\"\xC2\x9B\"}", R"({"code":1,"m":"\u009b"})"},
      {"override", "{\"code\":1,\"m\":\"\xE2\x80\xAE\"}", R"({"code":1,"m":"\u202e"})"},
      {"line breaks", "{\"code\":1,\n\t\"m\":1}\r\n", "{\"code\":1,\n\t\"m\":1}\r\n"},
  };
  for (const auto& c : kCases) {
    standin_.Enqueue(ScriptedReply{.body = c.body});
    const ProcessResult r = Run({});
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kLogLine)) << c.label << ": " << r.err;
    EXPECT_EQ(m[1], "resp code is 1, body is " + c.shown) << c.label;
  }
  // A redirect to a host that holds an override (the static libcurl has no
  // IDN, so its own texts name the host as sent).  libcurl takes any name
  // under .localhost for the loopback address without asking a resolver.
  standin_.Enqueue(
      ScriptedReply{.status = 302,
                    .headers = {{"Location", "https://ev\xE2\x80\xAEil.localhost:" +
                                                 std::to_string(standin_.port()) + "/"}}});
  const ProcessResult r = Run({});
  EXPECT_EQ(r.err.find("\xE2\x80\xAE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(R"(ev\u202eil.localhost)"), std::string::npos) << r.err;
}

// A FIFO named .editorconfig in a folder above is passed over: the run does
// not wait for a writer that never comes, and the tab stop comes from the
// next source.
TEST_F(OrvanelProcessTest, FifoEditorConfigAboveTheWorkingDirectoryIsPassedOver) {
  const std::string top = ::testing::TempDir() + "orvanel_fifo." + std::to_string(getpid());
  const std::string below = top + "/below";
  ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(below.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((top + "/.editorconfig").c_str(), 0600), 0);
  standin_.Enqueue(ScriptedReply{.body = R"({"code":0,"data":[)" +
                                         QuotationRecord("美元", R"(U\tS)", "1") + "]}"});
  const ProcessResult r = Run({}, WidthEnv({{"TABWIDTH", ""}, {"TS", ""}, {"VIM_TABSTOP", ""}}), "",
                              {.timeout = std::chrono::seconds(20), .working_directory = below});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("| U        S |"), std::string::npos) << r.out;  // 8 columns
  std::remove((top + "/.editorconfig").c_str());
  rmdir(below.c_str());
  rmdir(top.c_str());
}

}  // namespace
}  // namespace orvanel
