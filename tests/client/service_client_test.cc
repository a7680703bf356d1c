// The connection against a loopback TLS stand-in with a test CA made for the run.
#include "client/service_client.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/get_latest.h"
#include "tests/support/gzip.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace orvanel {
namespace {

using testing::Gzip;
using testing::ScriptedReply;
using testing::TestPki;
using testing::TlsStandin;

// Compared together with the `Post "<url>": ` prefix as one whole string, so a change of wording
// or punctuation in the client's message fails the trust tests.
constexpr char kUnknownAuthority[] =
    "tls: failed to verify certificate: x509: certificate signed by unknown authority";

// The head the quotation request puts on the wire, for a given host:port.
std::string ExpectedPostHead(const std::string& host_port, std::string_view path) {
  // Matched byte for byte, so the order of the fields, their letter case and the closing blank
  // line all count. The path is a parameter because redirect tests expect the same head at another
  // path, and the 302 test derives its GET head by editing this one.
  return "POST " + std::string(path) +
         " HTTP/1.1\r\n"
         "Host: " +
         host_port +
         "\r\n"
         "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
         "Gecko) Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76\r\n"
         "Content-Length: 0\r\n"
         "Accept: */*\r\n"
         "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6\r\n"
         "Connection: keep-alive\r\n"
         "Content-Type: application/json\r\n"
         "Dnt: 1\r\n"
         "Origin: https://www.icbc.com.cn\r\n"
         "Referer: https://www.icbc.com.cn/\r\n"
         "Sec-Ch-Ua: \"Chromium\";v=\"116\", \"Not)A;Brand\";v=\"24\", \"Microsoft "
         "Edge\";v=\"116\"\r\n"
         "Sec-Ch-Ua-Mobile: ?0\r\n"
         "Sec-Ch-Ua-Platform: \"Windows\"\r\n"
         "Sec-Fetch-Dest: empty\r\n"
         "Sec-Fetch-Mode: cors\r\n"
         "Sec-Fetch-Site: same-site\r\n"
         "Accept-Encoding: gzip\r\n"
         "\r\n";
}

// GoogleTest builds a new fixture object for every test, so queued replies, recorded heads and
// open connections do not carry over from one test to the next.
class ServiceClientTest : public ::testing::Test {
 protected:
  // The client trusts the run's own CA and nothing else. The empty first argument keeps the
  // default options, which is why the deadline tests on client_ wait for the full limit; tests
  // that need other limits configure a client of their own.
  ServiceClientTest() { client_.Configure({}, {{TestPki::Get().ca_pem}}); }

  // Sends the header fields that ExpectedPostHead spells out, and no body, hence the
  // Content-Length of 0 there.
  Result<Reply> Post(const std::string& url) {
    return client_.Do(Request{"POST", url, GetLatestHeader()});
  }
  // The host is the name localhost, not an address, because the name goes into both the Host field
  // and the SNI that the handshake test checks.
  std::string HostPort() const { return "localhost:" + std::to_string(standin_.port()); }

  // Members are destroyed in reverse order, so client_ goes first and gives up its connections
  // while the server still exists.
  TlsStandin standin_;
  HttpsClient client_;
};

// A 500 is a reply like any other: the result holds a value with status and body, and a transport
// failure is what makes it an error.
TEST_F(ServiceClientTest, SendsTheExactHeadAndReturnsTheReply) {
  standin_.Enqueue(ScriptedReply{.status = 500, .body = "hello"});
  const Result<Reply> reply = Post(standin_.Url());
  // Must be an ASSERT: the lines below dereference the result, which is valid only when it holds a
  // reply.
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, "hello");
  // One recorded head also shows that the 500 was not tried again.
  ASSERT_EQ(standin_.RequestHeads().size(), 1u);
  EXPECT_EQ(standin_.RequestHeads()[0], ExpectedPostHead(HostPort(), "/exchanges/ns/getLatest"));
}

TEST_F(ServiceClientTest, HelloHasServerNameNoAlpnAndTheGroupsInOrder) {
  // This server is willing to speak h2, so the missing ALPN extension is the client's own doing
  // and not a reaction to the server.
  TlsStandin h2({.offer_h2 = true});
  h2.Enqueue(ScriptedReply{.body = "{}"});
  ASSERT_TRUE(Post(h2.Url()));
  ASSERT_FALSE(h2.Handshakes().empty());
  const auto& hello = h2.Handshakes()[0];
  EXPECT_EQ(hello.sni, "localhost");
  EXPECT_FALSE(hello.had_alpn);
  // X25519MLKEM768 (4588) leads only when the linked OpenSSL offers it, and
  // then has a key share of its own before X25519's; the stand-in's groups
  // lack it, so X25519's share is taken without a HelloRetryRequest.
  std::vector<int> groups = hello.groups;
  // Copies, because the optional leading group is erased below; after that one pair of
  // expectations fits both kinds of OpenSSL.
  std::vector<int> key_shares = hello.key_shares;
  // Groups {4588, 29, 23, 24, 25} with shares {4588, 29} become {29, 23, 24, 25} and {29}. Without
  // 4588 in front both lists stay as they are and must already have that form.
  if (!groups.empty() && groups[0] == 4588) {
    groups.erase(groups.begin());
    ASSERT_FALSE(key_shares.empty());
    EXPECT_EQ(key_shares[0], 4588);
    key_shares.erase(key_shares.begin());
  }
  // Comparing vectors checks the order of preference as well as the members. Of these four groups,
  // the first alone comes with a key share.
  EXPECT_EQ(groups, (std::vector<int>{29, 23, 24, 25}));
  EXPECT_EQ(key_shares, (std::vector<int>{29}));
  EXPECT_FALSE(hello.hello_retry);
  EXPECT_EQ(hello.version, TLS1_3_VERSION);
}

TEST_F(ServiceClientTest, TrustComesFromTheBundleAlone) {
  // The server's leaf is issued by a CA that client_ was not given, so the handshake has to fail
  // unless trust leaks in from elsewhere.
  TlsStandin other({.leaf = TlsStandin::Leaf::kOtherCa});
  other.Enqueue(ScriptedReply{.body = "{}"});
  // Point the system's certificate variables at the other CA: never read.
  const std::string other_ca =
      ::testing::TempDir() + "orvanel_other_ca." + std::to_string(getpid()) + ".pem";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the client could look at it. The process id in the name keeps test processes that
  // run side by side from overwriting each other's file.
  std::ofstream(other_ca) << TestPki::Get().other_ca_pem;
  // A client that honoured this variable would find the issuer and accept the server, so the
  // refusal below proves that it is not read.
  setenv("SSL_CERT_FILE", other_ca.c_str(), 1);
  setenv("SSL_CERT_DIR", ::testing::TempDir().c_str(), 1);
  const Result<Reply> refused = Post(other.Url());
  // Cleared before the first ASSERT, since a failing ASSERT returns at once and would leave the
  // variables set for later tests in the process.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Post \"" + other.Url() + "\": " + kUnknownAuthority);

  // A bundle with nothing usable starts all the same and trusts nothing.
  HttpsClient empty;
  // The block has proper BEGIN and END lines but holds no certificate. Configure accepts such a
  // bundle, and the failure shows up only when a request verifies the server.
  empty.Configure(
      {}, {{"## nothing here\n-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}});
  standin_.Enqueue(ScriptedReply{.body = "{}"});
  // The same server is accepted by client_ in other tests, so the difference here lies in the
  // empty trust alone.
  const Result<Reply> none = empty.Do(Request{"POST", standin_.Url(), GetLatestHeader()});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Post \"" + standin_.Url() + "\": " + kUnknownAuthority);
}

TEST_F(ServiceClientTest, CertificateFailuresNameTheirCause) {
  // These leaves fail for a reason other than their issuer, so the message must give that reason
  // and not the unknown authority.
  static const struct {
    TlsStandin::Leaf leaf;
    const char* cause;
  } kCases[] = {
      {TlsStandin::Leaf::kExpired,
       "tls: failed to verify certificate: x509: certificate has expired"},
      {TlsStandin::Leaf::kWrongHost,
       "tls: failed to verify certificate: x509: certificate is not valid for localhost"},
  };
  for (const auto& c : kCases) {
    // The leaf is chosen when the server is constructed, so each case needs a server of its own,
    // and the expected URL is taken from that server.
    TlsStandin server({.leaf = c.leaf});
    server.Enqueue(ScriptedReply{.body = "{}"});
    const Result<Reply> reply = Post(server.Url());
    ASSERT_FALSE(reply) << c.cause;
    EXPECT_EQ(reply.error().message, "Post \"" + server.Url() + "\": " + c.cause);
  }
}

TEST_F(ServiceClientTest, OldTlsVersionsAreRefused) {
  // The server goes no higher than TLS 1.1, so the handshake can succeed only if the client is
  // willing to go that low.
  TlsStandin old({.max_tls_version = TLS1_1_VERSION});
  old.Enqueue(ScriptedReply{.body = "{}"});
  const Result<Reply> reply = Post(old.Url());
  ASSERT_FALSE(reply);
  // Just the method and URL prefix is fixed; the text after it is left open and printed on
  // failure.
  EXPECT_TRUE(reply.error().message.starts_with("Post \"" + old.Url() + "\": "))
      << reply.error().message;
}

TEST_F(ServiceClientTest, ProxyVariablesAreIgnored) {
  // Both letter cases are set because programs differ in which spelling they read.
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    // A client that used this proxy would connect to port 1 on the loopback address, where no
    // server of this test listens, and would not receive "direct".
    setenv(name, "http://127.0.0.1:1", 1);
  }
  // Names a host other than localhost. Were localhost exempted, the test would pass even for a
  // client that obeys the proxy variables.
  setenv("NO_PROXY", "nothing.example", 1);
  standin_.Enqueue(ScriptedReply{.body = "direct"});
  const Result<Reply> reply = Post(standin_.Url());
  // NO_PROXY is in this list too, and the clean-up again comes before the ASSERT so that a failure
  // leaves nothing behind.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                           "all_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->body, "direct");
}

TEST_F(ServiceClientTest, GzipRepliesArriveDecompressedOthersUnchanged) {
  const std::string text = R"({"code":0,"data":[]})";
  // compress says whether the body on the wire is gzip data, decoded whether the caller gets the
  // plain text. The x-gzip and deflate cases also carry gzip data, yet come back as sent: the
  // header value decides, not the bytes. GZip shows that letter case does not matter.
  static const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    bool compress;
    bool decoded;
  } kCases[] = {
      {{{"Content-Encoding", "gzip"}}, true, true},
      {{{"Content-Encoding", "GZip"}}, true, true},
      {{{"Content-Encoding", "x-gzip"}}, true, false},
      {{{"Content-Encoding", "deflate"}}, true, false},
      {{}, false, true},
  };
  for (const auto& c : kCases) {
    const std::string wire = c.compress ? Gzip(text) : text;
    standin_.Enqueue(ScriptedReply{.headers = c.headers, .body = wire});
    const Result<Reply> reply = Post(standin_.Url());
    ASSERT_TRUE(reply) << reply.error().message;
    // In the case without a header, text and wire are the same string, so its decoded flag makes
    // no difference.
    EXPECT_EQ(reply->body, c.decoded ? text : wire)
        << (c.headers.empty() ? "plain" : c.headers[0].second);
  }
  // Concatenated members are one body.
  standin_.Enqueue(
      ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = Gzip("ab") + Gzip("cd")});
  // A decoder that stopped at the end of the first gzip member would return "ab".
  EXPECT_EQ(Post(standin_.Url())->body, "abcd");
}

TEST_F(ServiceClientTest, BrokenGzipFailsWithoutMethodAndUrl) {
  const std::string good = Gzip(std::string(1000, 'x'));
  std::string corrupt = good;
  // XOR with a nonzero constant is sure to change the byte, whatever value the compressor put
  // there.
  corrupt[good.size() / 2] = static_cast<char>(corrupt[good.size() / 2] ^ 0x55);
  // Half a stream ends before its trailer, hence the EOF. Bytes after a complete member are taken
  // for the header of another one, so "trailing" gives the same error as a body that was never
  // gzip.
  static const struct {
    std::string body;
    const char* error;
  } kCases[] = {
      {good.substr(0, good.size() / 2), "unexpected EOF"},
      {"this is not gzip", "gzip: invalid header"},
      {good + "trailing", "gzip: invalid header"},
  };
  for (const auto& c : kCases) {
    standin_.Enqueue(ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = c.body});
    const Result<Reply> reply = Post(standin_.Url());
    ASSERT_FALSE(reply) << c.error;
    // The whole message is compared: once the head has arrived, a failure in the body is reported
    // without the method and URL.
    EXPECT_EQ(reply.error().message, c.error);
  }
  standin_.Enqueue(ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = corrupt});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_FALSE(reply);
  // Damage in the middle may surface as bad data or as a checksum mismatch, so this checks just
  // that the prefix is absent.
  EXPECT_EQ(reply.error().message.find("Post"), std::string::npos) << reply.error().message;
}

TEST_F(ServiceClientTest, BodyIsCappedAfterDecompression) {
  HttpsClient capped;
  // The bundle has to be given again because this client shares nothing with client_; the low cap
  // keeps the bodies at the boundary small.
  capped.Configure({.max_body_bytes = 1000}, {{TestPki::Get().ca_pem}});
  const std::vector<std::pair<std::string, std::string>> gzip = {{"Content-Encoding", "gzip"}};
  const std::string kTooLarge = "server response body exceeded 1000 bytes";
  const auto& endless_gzip = testing::EndlessZeros();
  // Not static, because the entries point into kTooLarge, a local string that is gone when the
  // test returns.
  const struct {
    const char* label;
    ScriptedReply reply;
    const char* error;  // nullptr: the whole body arrives
  } kCases[] = {
      {"plain, at the cap", {.body = std::string(1000, 'x')}, nullptr},
      {"plain, one byte over", {.body = std::string(1001, 'x')}, kTooLarge.c_str()},
      {"gzip, at the cap", {.headers = gzip, .body = Gzip(std::string(1000, 'x'))}, nullptr},
      // Compressed, this is far under the cap; decompressed, over it.
      {"gzip, one byte over",
       {.headers = gzip, .body = Gzip(std::string(1001, 'x'))},
       kTooLarge.c_str()},
      {"endless plain", {.endless = std::string(65536, 'x')}, kTooLarge.c_str()},
      {"endless gzip",
       {.headers = gzip, .body = endless_gzip.start, .endless = endless_gzip.repeat},
       kTooLarge.c_str()},
  };
  for (const auto& c : kCases) {
    standin_.Enqueue(c.reply);
    // The endless bodies have no end to wait for, so the client must give up by itself as soon as
    // the cap is passed; reading on would end in the deadline's message instead.
    const Result<Reply> reply = capped.Do(Request{"POST", standin_.Url(), GetLatestHeader()});
    if (c.error == nullptr) {
      ASSERT_TRUE(reply) << c.label << ": " << reply.error().message;
      // The cap is inclusive: 1000 bytes arrive whole, 1001 are an error and not a shortened body.
      EXPECT_EQ(reply->body.size(), 1000u) << c.label;
    } else {
      ASSERT_FALSE(reply) << c.label;
      // A failure while reading the body: no method and URL in front.
      EXPECT_EQ(reply.error().message, c.error) << c.label;
    }
  }
}

TEST_F(ServiceClientTest, LocationIsResolvedAsAReferenceAndTheFragmentIsNotSent) {
  // All are resolved against /exchanges/ns/getLatest. For "../a/./b/../c" the last segment is
  // dropped, ".." removes ns, "." vanishes and "b/.." cancels out, leaving /exchanges/a/c. Surplus
  // ".." at the root is ignored, so "/../../top" is /top. A reference that is just a query keeps
  // the path.
  static const struct {
    std::string location;
    std::string path;  // of the redirected request
  } kCases[] = {
      {"#frag", "/exchanges/ns/getLatest"},
      {"?page=2#frag", "/exchanges/ns/getLatest?page=2"},
      {"other#frag", "/exchanges/ns/other"},
      {"../a/./b/../c", "/exchanges/a/c"},
      {"/../../top", "/top"},
  };
  for (const auto& c : kCases) {
    // A new server per case, so that its second recorded head is the redirected request.
    TlsStandin standin;
    // 307 keeps the method, so the redirected request line still begins with POST.
    standin.Enqueue(ScriptedReply{.status = 307, .headers = {{"Location", c.location}}});
    standin.Enqueue(ScriptedReply{.body = "arrived"});
    const Result<Reply> reply = Post(standin.Url());
    ASSERT_TRUE(reply) << c.location << ": " << reply.error().message;
    const auto& heads = standin.RequestHeads();
    ASSERT_EQ(heads.size(), 2u) << c.location;
    // The match runs through the space and the HTTP version after the path, so a fragment left on
    // the target would fail it.
    EXPECT_TRUE(heads[1].starts_with("POST " + c.path + " HTTP/1.1\r\n")) << c.location << "\n"
                                                                          << heads[1];
  }
}

TEST_F(ServiceClientTest, SeeOtherTurnsThePostIntoAGetWithoutBodyFields) {
  standin_.Enqueue(ScriptedReply{.status = 302, .headers = {{"Location", "/moved?x=1"}}});
  standin_.Enqueue(ScriptedReply{.body = "arrived"});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->body, "arrived");
  const auto heads = standin_.RequestHeads();
  ASSERT_EQ(heads.size(), 2u);
  std::string expected = ExpectedPostHead(HostPort(), "/moved?x=1");
  // Replaces the four letters of POST and leaves the space after them in place.
  expected.replace(0, 4, "GET");
  // Without a body the two fields that describe one must go, while the rest of the head keeps its
  // order.
  for (std::string_view line : {"Content-Length: 0\r\n", "Content-Type: application/json\r\n"}) {
    expected.erase(expected.find(line), line.size());
  }
  EXPECT_EQ(heads[1], expected);
}

TEST_F(ServiceClientTest, TemporaryRedirectSendsThePostAgain) {
  // The Location here is an absolute URL on the same server, so the Host field stays the same.
  standin_.Enqueue(
      ScriptedReply{.status = 307, .headers = {{"Location", standin_.Url("/second")}}});
  standin_.Enqueue(ScriptedReply{.body = "again"});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_TRUE(reply) << reply.error().message;
  const auto heads = standin_.RequestHeads();
  ASSERT_EQ(heads.size(), 2u);
  // The repeated request is complete, with the body fields that a 302 would have removed.
  EXPECT_EQ(heads[1], ExpectedPostHead(HostPort(), "/second"));
}

// With no target to follow, a redirect status is handed to the caller with its body and is not an
// error.
TEST_F(ServiceClientTest, RedirectWithoutLocationIsTheReply) {
  standin_.Enqueue(ScriptedReply{.status = 302, .body = "no location"});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(reply->body, "no location");
}

TEST_F(ServiceClientTest, TenRequestsAtMost) {
  // Nine redirects and the final reply make ten requests, exactly the limit, so this chain must
  // still succeed.
  for (int i = 1; i <= 9; ++i) {
    standin_.Enqueue(
        ScriptedReply{.status = 301, .headers = {{"Location", "/hop" + std::to_string(i)}}});
  }
  standin_.Enqueue(ScriptedReply{.body = "ninth redirect followed"});
  const Result<Reply> followed = Post(standin_.Url());
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "ninth redirect followed");

  TlsStandin loop;
  // The one queued reply answers every request of the loop, each time pointing to /again.
  loop.Enqueue(ScriptedReply{.status = 308, .headers = {{"Location", "/again"}}});
  const Result<Reply> stopped = Post(loop.Url());
  ASSERT_FALSE(stopped);
  // The URL in the message is the target that was refused, not the one first asked for.
  EXPECT_EQ(stopped.error().message,
            "Post \"" + loop.Url("/again") + "\": stopped after 10 redirects");
  // The tenth reply's redirect is not followed, so no eleventh request reaches the server.
  EXPECT_EQ(loop.RequestHeads().size(), 10u);
}

// The limits come from the options the client is configured with, not from
// the shipped values: fewer requests, a shorter deadline, a smaller drain.
TEST_F(ServiceClientTest, ConfiguredOptionsGovernTheExchange) {
  HttpsClient client;
  client.Configure({.request_timeout = std::chrono::milliseconds(300),
                    .max_requests = 2,
                    .max_redirect_body_bytes = 10},
                   {{TestPki::Get().ca_pem}});
  // Does what the fixture's Post does, but through the local client, since Post always uses
  // client_.
  const auto post = [&client](const std::string& url) {
    return client.Do(Request{"POST", url, GetLatestHeader()});
  };

  TlsStandin loop;
  loop.Enqueue(ScriptedReply{.status = 308, .headers = {{"Location", "/again"}}});
  const Result<Reply> stopped = post(loop.Url());
  ASSERT_FALSE(stopped);
  // The first request and one to /again use up the limit of two; the second reply's redirect is
  // refused.
  EXPECT_EQ(stopped.error().message,
            "Post \"" + loop.Url("/again") + "\": stopped after 2 redirects");

  // A redirect body of 11 bytes is past the drain cap: its connection is not
  // reused, so the next request comes on a second one.
  TlsStandin drained;
  drained.Enqueue(ScriptedReply{
      .status = 302, .headers = {{"Location", "/next"}}, .body = std::string(11, 'r')});
  // The redirect and this reply take exactly the two requests allowed. Passing the drain cap costs
  // the connection but does not fail the exchange.
  drained.Enqueue(ScriptedReply{.body = "after"});
  const Result<Reply> after = post(drained.Url());
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->body, "after");
  EXPECT_EQ(drained.ConnectionCount(), 2);

  standin_.Enqueue(ScriptedReply{.stall = ScriptedReply::Stall::kBeforeHead});
  const auto start = std::chrono::steady_clock::now();
  const Result<Reply> late = post(standin_.Url());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message,
            "Post \"" + standin_.Url() +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // Fired, and well before the shipped 5 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// TLS 1.3 post-handshake messages sent back to back are valid records that
// carry no application data: none of the client's callbacks runs while they
// arrive, and OpenSSL would read on through them inside one read for as long
// as the server keeps them coming.  The deadline ends the exchange all the
// same, with its usual text, long before the flood ends.
TEST_F(ServiceClientTest, DeadlineHoldsAgainstRecordsWithoutData) {
  HttpsClient client;
  client.Configure({.request_timeout = std::chrono::milliseconds(300)}, {{TestPki::Get().ca_pem}});
  static const struct {
    const char* label;
    ScriptedReply::Flood flood;
  } kCases[] = {{"KeyUpdate", ScriptedReply::Flood::kKeyUpdates},
                {"NewSessionTicket", ScriptedReply::Flood::kSessionTickets}};
  for (const auto& c : kCases) {
    TlsStandin standin;
    // After the flood a valid reply would follow, so a client stuck in the read would return late
    // and with success.
    standin.Enqueue(
        ScriptedReply{.body = "{}", .flood = c.flood, .flood_for = std::chrono::seconds(10)});
    const auto start = std::chrono::steady_clock::now();
    const Result<Reply> reply = client.Do(Request{"POST", standin.Url(), GetLatestHeader()});
    // Taken straight after the call, so that the checks below do not add to it.
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(reply) << c.label;
    EXPECT_EQ(reply.error().message,
              "Post \"" + standin.Url() +
                  "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)")
        << c.label;
    // The flood would have held the call for 10 seconds.
    EXPECT_LT(took, std::chrono::milliseconds(2300)) << c.label;
  }
}

TEST_F(ServiceClientTest, UnparsableLocationIsAnError) {
  // The bracket that opens the IPv6 address is never closed, so the reference cannot be parsed.
  standin_.Enqueue(ScriptedReply{.status = 302, .headers = {{"Location", "https://[::1"}}});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_FALSE(reply);
  // The prefix names the request that received the redirect, and the Location is quoted as sent;
  // the parser's own wording after it is not checked.
  EXPECT_TRUE(reply.error().message.starts_with(
      "Post \"" + standin_.Url() + "\": failed to parse Location header \"https://[::1\": "))
      << reply.error().message;
}

TEST_F(ServiceClientTest, HugeReplyHeadIsRefused) {
  std::string raw = "HTTP/1.1 200 OK\r\n";
  // Each line is 8012 bytes, so it takes 1440 of them to pass 11 MiB. It is the head as a whole
  // that is oversized, not one single line.
  const std::string filler = "X-Filler: " + std::string(8000, 'a') + "\r\n";
  while (raw.size() < (11u << 20)) raw += filler;
  // Ends the head properly, so that its size is the reason for the refusal and not a missing end.
  raw += "Content-Length: 0\r\n\r\n";
  standin_.Enqueue(ScriptedReply{.raw = raw});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("Post \"")) << reply.error().message;
}

// Both time-outs wait out the whole 5-second limit.
TEST_F(ServiceClientTest, DeadlineBeforeTheHead) {
  standin_.Enqueue(ScriptedReply{.stall = ScriptedReply::Stall::kBeforeHead});
  const auto start = std::chrono::steady_clock::now();
  const Result<Reply> reply = Post(standin_.Url());
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "Post \"" + standin_.Url() +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // The lower bound shows that the client really waited, with 100 ms allowed for timing
  // differences; the upper one leaves a slow machine four seconds.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(9));
}

TEST_F(ServiceClientTest, DeadlineWhileReadingTheBody) {
  // The head arrives and then the server stalls, so the time runs out in the body phase. The same
  // limit covers that phase, but its message has another ending and no method and URL in front.
  standin_.Enqueue(
      ScriptedReply{.body = std::string(2000, 'b'), .stall = ScriptedReply::Stall::kAfterHead});
  const Result<Reply> reply = Post(standin_.Url());
  ASSERT_FALSE(reply);
  EXPECT_EQ(
      reply.error().message,
      "context deadline exceeded (Client.Timeout or context cancellation while reading body)");
}

}  // namespace
}  // namespace orvanel
