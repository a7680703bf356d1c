// The test support library checked with a plain OpenSSL client: the PKI
// verifies the way the tests rely on, the stand-in speaks HTTP/1.1 with
// keep-alive, records what it was sent and stalls on request, and the
// process runner collects everything a child says.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_standin.h"

namespace orvanel::testing {
namespace {

// A blocking TLS client on loopback that trusts only the given CA.
class Client {
 public:
  struct Options {
    std::string ca_pem = TestPki::Get().ca_pem;
    std::string alpn = {};    // wire form, e.g. "\x02h2"; empty: no ALPN
    std::string groups = {};  // OpenSSL group list; empty: the library default
    bool legacy = false;      // also offer TLS 1.0 and 1.1
  };

  Client(int port, const Options& options) : ctx_(SSL_CTX_new(TLS_client_method())) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
    BIO* bio = BIO_new_mem_buf(options.ca_pem.data(), static_cast<int>(options.ca_pem.size()));
    X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE_add_cert(store, ca);
    X509_free(ca);
    // Verification runs but does not stop the handshake, so a test can read
    // its outcome from VerifyResult().
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    if (options.legacy) {
      SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
      SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
    }
    if (!options.groups.empty()) SSL_CTX_set1_groups_list(ctx_, options.groups.c_str());
    if (!options.alpn.empty()) {
      SSL_CTX_set_alpn_protos(ctx_, reinterpret_cast<const unsigned char*>(options.alpn.data()),
                              static_cast<unsigned>(options.alpn.size()));
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    SSL_set_tlsext_host_name(ssl_, "localhost");
    SSL_set1_host(ssl_, "localhost");
    handshake_ok_ = connected_ && SSL_connect(ssl_) == 1;
  }
  explicit Client(int port) : Client(port, Options{}) {}
  ~Client() {
    SSL_free(ssl_);
    if (fd_ >= 0) close(fd_);
    SSL_CTX_free(ctx_);
  }

  bool handshake_ok() const { return handshake_ok_; }
  SSL* ssl() const { return ssl_; }
  long VerifyResult() const { return SSL_get_verify_result(ssl_); }
  std::string Alpn() const {
    const unsigned char* data = nullptr;
    unsigned size = 0;
    SSL_get0_alpn_selected(ssl_, &data, &size);
    return std::string(reinterpret_cast<const char*>(data), size);
  }

  void Send(std::string_view data) {
    ASSERT_EQ(SSL_write(ssl_, data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
  }

  // Reads one reply: its head, then as many body bytes as it announces.
  std::string ReadReply() {
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore()) return std::exchange(buffer_, "");
    }
    head_end += 4;
    std::string head = buffer_.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = head.find("content-length: ");
    const std::size_t length =
        at != std::string::npos ? std::strtoul(head.c_str() + at + 16, nullptr, 10) : 0;
    while (buffer_.size() < head_end + length && ReadMore()) {
    }
    std::string reply = buffer_.substr(0, head_end + length);
    buffer_.erase(0, reply.size());
    return reply;
  }

  // Everything until the server closes the connection.
  std::string ReadToEnd() {
    while (ReadMore()) {
    }
    return std::exchange(buffer_, "");
  }

 private:
  bool ReadMore() {
    char chunk[16384];
    const int got = SSL_read(ssl_, chunk, sizeof chunk);
    if (got <= 0) {
      ERR_clear_error();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  SSL_CTX* ctx_;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
  bool handshake_ok_ = false;
  std::string buffer_;
};

// The stand-in records a handshake when its side of it ends, which can be
// after the client's side has; callers wait for the count they expect.
void WaitForHandshakes(const TlsStandin& standin, std::size_t count) {
  while (standin.Handshakes().size() < count) usleep(1000);
}

std::string Post(std::string_view path, std::string_view body) {
  return "POST " + std::string(path) +
         " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

TEST(TestPkiTest, EachLeafFailsVerificationForItsOneReason) {
  static const struct {
    TlsStandin::Leaf leaf;
    long verify_result;
  } kCases[] = {
      {TlsStandin::Leaf::kGood, X509_V_OK},
      {TlsStandin::Leaf::kOtherCa, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {TlsStandin::Leaf::kExpired, X509_V_ERR_CERT_HAS_EXPIRED},
      {TlsStandin::Leaf::kWrongHost, X509_V_ERR_HOSTNAME_MISMATCH},
  };
  for (const auto& c : kCases) {
    TlsStandin standin({.leaf = c.leaf});
    Client client(standin.port());
    ASSERT_TRUE(client.handshake_ok()) << static_cast<int>(c.leaf);
    EXPECT_EQ(client.VerifyResult(), c.verify_result) << static_cast<int>(c.leaf);
  }
  // The other CA anchors kOtherCa and nothing else.
  TlsStandin other({.leaf = TlsStandin::Leaf::kOtherCa});
  Client client(other.port(), {.ca_pem = TestPki::Get().other_ca_pem});
  EXPECT_EQ(client.VerifyResult(), X509_V_OK);
  EXPECT_NE(TestPki::Get().ca_pem, TestPki::Get().other_ca_pem);
}

TEST(TlsStandinTest, KeepAliveRepliesInOrderRepeatsTheLastAndRecords) {
  TlsStandin standin;
  standin.Enqueue({.status = 302, .headers = {{"Location", "/next"}}});
  standin.Enqueue(
      {.status = 500, .headers = {{"X-A", "1"}, {"content-length", "3"}}, .body = "abc"});
  standin.Enqueue({.body = "last"});
  Client client(standin.port());
  ASSERT_TRUE(client.handshake_ok());
  ASSERT_EQ(client.VerifyResult(), X509_V_OK);

  // The second request arrives in two pieces, the fourth behind the third.
  client.Send(Post("/a", ""));
  EXPECT_EQ(client.ReadReply(),
            "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
  client.Send("POST /b HTTP/1.1\r\nContent-Length: 5\r\n");
  client.Send("\r\nhel");
  client.Send("lo");
  EXPECT_EQ(client.ReadReply(),
            "HTTP/1.1 500 Internal Server Error\r\nX-A: 1\r\ncontent-length: 3\r\n\r\nabc");
  client.Send(Post("/c", "x") + Post("/d", "yz"));
  EXPECT_EQ(client.ReadReply(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlast");
  EXPECT_EQ(client.ReadReply(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlast");
  // A reply queued after the queue ran dry is the next one used.
  standin.Enqueue({.status = 404});
  client.Send(Post("/e", ""));
  EXPECT_EQ(client.ReadReply(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

  const std::vector<std::string> heads = standin.RequestHeads();
  ASSERT_EQ(heads.size(), 5u);
  EXPECT_EQ(heads[0], "POST /a HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(heads[1], "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(standin.RequestBodies(), (std::vector<std::string>{"", "hello", "x", "yz", ""}));
  EXPECT_EQ(standin.ConnectionCount(), 1);
  ASSERT_EQ(standin.Handshakes().size(), 1u);
  EXPECT_EQ(standin.Handshakes()[0].sni, "localhost");
  EXPECT_FALSE(standin.Handshakes()[0].had_alpn);
  EXPECT_EQ(standin.Handshakes()[0].version, TLS1_3_VERSION);
}

TEST(TlsStandinTest, NothingQueuedAnswersAnEmptyObject) {
  TlsStandin standin;
  Client client(standin.port());
  client.Send(Post("/", ""));
  EXPECT_EQ(client.ReadReply(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
}

TEST(TlsStandinTest, HandshakeRecordsWhatTheHelloOffered) {
  static const struct {
    TlsStandin::Options options;
    Client::Options client;
    bool had_alpn;
    std::string alpn_selected;
    std::vector<int> groups;
    std::vector<int> key_shares;
    bool hello_retry;
    int version;
  } kCases[] = {
      // Server preference picks h2 when the client lists it.
      {{.offer_h2 = true},
       {.alpn = std::string("\x08http/1.1\x02h2", 12), .groups = "P-384:X25519"},
       true,
       "h2",
       {24, 29},
       {24},
       false,
       TLS1_3_VERSION},
      {{.offer_h2 = true},
       {.alpn = std::string("\x08http/1.1", 9), .groups = "P-256"},
       true,
       "http/1.1",
       {23},
       {23},
       false,
       TLS1_3_VERSION},
      // Without offer_h2 the server ignores ALPN.
      {{},
       {.alpn = std::string("\x02h2", 3), .groups = "X25519:P-521"},
       true,
       "",
       {29, 25},
       {29},
       false,
       TLS1_3_VERSION},
      // A server without the group of the client's key share asks again.
      {{.groups = "P-521"},
       {.groups = "X25519:P-521"},
       false,
       "",
       {29, 25},
       {29},
       true,
       TLS1_3_VERSION},
      // TLS 1.2 has no key shares, but a TLS 1.3-capable client sends them.
      {{.max_tls_version = TLS1_2_VERSION},
       {.groups = "P-256"},
       false,
       "",
       {23},
       {23},
       false,
       TLS1_2_VERSION},
      {{.min_tls_version = TLS1_3_VERSION},
       {.groups = "P-256"},
       false,
       "",
       {23},
       {23},
       false,
       TLS1_3_VERSION},
  };
  for (const auto& c : kCases) {
    TlsStandin standin(c.options);
    Client client(standin.port(), c.client);
    ASSERT_TRUE(client.handshake_ok()) << c.client.groups;
    EXPECT_EQ(client.Alpn(), c.alpn_selected) << c.client.groups;
    WaitForHandshakes(standin, 1);
    const TlsStandin::Handshake hello = standin.Handshakes()[0];
    EXPECT_EQ(hello.sni, "localhost");
    EXPECT_EQ(hello.had_alpn, c.had_alpn) << c.client.groups;
    EXPECT_EQ(hello.groups, c.groups) << c.client.groups;
    EXPECT_EQ(hello.key_shares, c.key_shares) << c.client.groups;
    EXPECT_EQ(hello.hello_retry, c.hello_retry) << c.client.groups;
    EXPECT_EQ(hello.version, c.version) << c.client.groups;
  }
}

TEST(TlsStandinTest, OldVersionsAreReallyOffered) {
  TlsStandin standin({.max_tls_version = TLS1_1_VERSION});
  Client modern(standin.port());
  EXPECT_FALSE(modern.handshake_ok());  // OpenSSL's client default floor is TLS 1.2
  Client legacy(standin.port(), {.legacy = true});
  EXPECT_TRUE(legacy.handshake_ok());
  WaitForHandshakes(standin, 2);
  std::vector<int> versions;
  for (const auto& hello : standin.Handshakes()) versions.push_back(hello.version);
  std::ranges::sort(versions);
  EXPECT_EQ(versions, (std::vector<int>{0, TLS1_1_VERSION}));
}

// Each stall holds the connection until the stand-in goes away; what the
// client then has is exactly what was sent before the stall.  Destroying a
// stand-in with stalled connections must not wait for the client.
TEST(TlsStandinTest, StallsSendTheirPartThenHoldUntilDestroyed) {
  static const struct {
    ScriptedReply reply;
    std::string received;
  } kCases[] = {
      {{.body = "never", .stall = ScriptedReply::Stall::kBeforeHead}, ""},
      {{.body = "0123456789", .stall = ScriptedReply::Stall::kAfterHead},
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"},
      {{.raw = "HTTP/1.1 204 No Content\r\n\r\nextra"}, "HTTP/1.1 204 No Content\r\n\r\nextra"},
  };
  for (const auto& c : kCases) {
    auto standin = std::make_unique<TlsStandin>();
    standin->Enqueue(c.reply);
    Client client(standin->port());
    Client idle(standin->port());  // a second connection that never sends
    client.Send(Post("/", ""));
    while (standin->RequestHeads().empty()) usleep(1000);
    standin.reset();
    EXPECT_EQ(client.ReadToEnd(), c.received);
    EXPECT_EQ(idle.ReadToEnd(), "");
  }
}

// A flood is made of post-handshake messages of its one kind, sent for the
// time asked, and the reply follows it on the same connection.
TEST(TlsStandinTest, FloodsSendMessagesWithoutDataThenTheReply) {
  static const struct {
    ScriptedReply::Flood flood;
    int message;  // the handshake message type
  } kCases[] = {{ScriptedReply::Flood::kKeyUpdates, SSL3_MT_KEY_UPDATE},
                {ScriptedReply::Flood::kSessionTickets, SSL3_MT_NEWSESSION_TICKET}};
  for (const auto& c : kCases) {
    TlsStandin standin;
    standin.Enqueue(
        {.body = "after", .flood = c.flood, .flood_for = std::chrono::milliseconds(200)});
    Client client(standin.port());
    ASSERT_TRUE(client.handshake_ok());
    std::vector<int> received;  // the types of the handshake messages read
    SSL_set_msg_callback(client.ssl(), [](int write_p, int, int content_type, const void* data,
                                          std::size_t size, SSL*, void* types) {
      if (write_p == 0 && content_type == SSL3_RT_HANDSHAKE && size > 0) {
        static_cast<std::vector<int>*>(types)->push_back(*static_cast<const unsigned char*>(data));
      }
    });
    SSL_set_msg_callback_arg(client.ssl(), &received);
    client.Send(Post("/", ""));
    EXPECT_EQ(client.ReadReply(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nafter");
    EXPECT_GT(received.size(), 100u) << c.message;
    EXPECT_EQ(std::ranges::count(received, c.message), std::ssize(received)) << c.message;
  }
}

TEST(TlsStandinTest, SeveralConnectionsAtOnce) {
  TlsStandin standin;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>(standin.port()));
  for (int i = 2; i >= 0; --i) {
    clients[i]->Send(Post("/" + std::to_string(i), ""));
    EXPECT_EQ(clients[i]->ReadReply(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  }
  EXPECT_EQ(standin.ConnectionCount(), 3);
  WaitForHandshakes(standin, 3);
  EXPECT_EQ(standin.Url("/x"), "https://localhost:" + std::to_string(standin.port()) + "/x");
}

TEST(RunProcessTest, CollectsBothStreamsStatusAndEnvironment) {
  setenv("ORVANEL_INHERITED", "kept", 1);
  setenv("ORVANEL_REPLACED", "old", 1);
  const ProcessResult r = RunProcess(
      "/bin/sh",
      {"custom-zero", "-c",
       "printf '%s|%s|%s|%s' \"$0\" \"$ORVANEL_INHERITED\" \"$ORVANEL_REPLACED\" "
       "\"$ORVANEL_ADDED\";"
       " env | grep -c '^ORVANEL_REPLACED=' >&2; exit 3"},
      {{"ORVANEL_REPLACED", "first"}, {"ORVANEL_ADDED", "a=b"}, {"ORVANEL_REPLACED", "new"}});
  unsetenv("ORVANEL_INHERITED");
  unsetenv("ORVANEL_REPLACED");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "custom-zero|kept|new|a=b");  // the last of a repeated name wins
  EXPECT_EQ(r.err, "1\n");                       // and the name appears once
}

TEST(RunProcessTest, LargeOutputOnBothPipesDoesNotDeadlock) {
  // Far beyond a pipe's buffer, stderr first so that stdout waits on it.
  const ProcessResult r = RunProcess(
      "/bin/sh", {"sh", "-c", "head -c 1000000 /dev/zero >&2; head -c 700000 /dev/zero"}, {});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err.size(), 1000000u);
  EXPECT_EQ(r.out.size(), 700000u);
}

TEST(RunProcessTest, SignalsTimeOutsAndMissingPrograms) {
  EXPECT_EQ(RunProcess("/bin/sh", {"sh", "-c", "kill -TERM $$"}, {}).exit_status, 128 + SIGTERM);
  // The stand-in ignores SIGPIPE in this process; children must not inherit
  // that (yes would then complain about the broken pipe instead of dying).
  TlsStandin standin;
  const ProcessResult piped = RunProcess("/bin/sh", {"sh", "-c", "yes | head -c 1"}, {});
  EXPECT_EQ(piped.out, "y");
  EXPECT_EQ(piped.err, "");
  const ProcessResult hung =
      RunProcess("/bin/sh", {"sh", "-c", "printf before; sleep 60"}, {}, std::chrono::seconds(1));
  EXPECT_EQ(hung.exit_status, 128 + SIGKILL);
  EXPECT_EQ(hung.out, "before");
  const ProcessResult missing = RunProcess("/nonexistent/program", {"x"}, {});
  EXPECT_EQ(missing.exit_status, 127);
  EXPECT_NE(missing.err.find("/nonexistent/program"), std::string::npos);
}

TEST(RunProcessTest, RunnerStartsTheProgramWithArgumentZeroInTheEnvironment) {
  // A runner found in PATH, which reports what an emulator would be given.
  const ProcessResult r =
      RunProcess("/target/program", {"zero", "a", "b c"}, {},
                 {.runner = {"sh", "-c", R"(printf '%s|' "$QEMU_ARGV0" "$0" "$@"; exit 4)"}});
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.out, "zero|/target/program|a|b c|");
  const ProcessResult missing =
      RunProcess("/bin/true", {"true"}, {}, {.runner = {"orvanel-no-such-runner"}});
  EXPECT_EQ(missing.exit_status, 127);
  EXPECT_NE(missing.err.find("orvanel-no-such-runner"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace orvanel::testing
