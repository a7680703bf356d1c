// A loopback stand-in for the quotation service: an HTTPS/1.1 server on
// 127.0.0.1 that answers with scripted replies and records what it was sent.
//
// The server presents one of the TestPki certificates and listens on an
// ephemeral port; Url() names it as "localhost" so that name checks apply.
// One accepting thread and one thread per connection, all waiting in poll()
// together with a wake pipe, so the destructor ends everything at once, even
// connections that are deliberately stalled.  Connections are kept alive for
// as many requests as the client sends.
//
// Each request is read up to its blank line and then as many body bytes as
// its Content-Length says (chunked bodies are not understood).  Each queued
// reply answers one request, in order; while the queue is empty the reply
// used last is repeated, and before any was queued the answer is 200 with
// the body "{}".  So a test may enqueue one reply before each request, or
// one for a whole series of requests.
//
// Thread safety: every public member may be called from any thread while the
// server runs.
#ifndef ORVANEL_TESTS_SUPPORT_TLS_STANDIN_H_
#define ORVANEL_TESTS_SUPPORT_TLS_STANDIN_H_

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_pki.h"

namespace orvanel::testing {

// What the stand-in sends in answer to one request.
struct ScriptedReply {
  int status = 200;
  // Every member has an initialiser so that designated initialisers may
  // leave any of them out (g++ 12 warns otherwise).
  // Written in order after the status line.  Content-Length is added from
  // the body unless one of these sets it (in any letter case).
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // kBeforeHead: send nothing and hold the connection until the client goes.
  // kAfterHead: send the head (with the full Content-Length) and the first
  // half of the body, then hold the connection.
  enum class Stall { kNone, kBeforeHead, kAfterHead } stall = Stall::kNone;
  // When set, exactly these bytes are sent instead of a composed reply
  // (followed by `endless`, when given).
  std::optional<std::string> raw = {};
  // When not empty, sent over and over after the body (or `raw`) until the
  // client goes: an endless reply.  A composed head then has no
  // Content-Length (the body runs to the end of the connection) and says
  // "Connection: close".
  std::string endless = {};
  // When set, the request is answered with a HelloRequest first, and the
  // reply follows only once the client has renegotiated; a client that
  // refuses gets no reply, and the connection ends.  TLS 1.3 has no
  // renegotiation: the stand-in must serve TLS 1.2 at most
  // (Options::max_tls_version).
  bool renegotiate = false;
  // When set, the request is answered by breaking the connection off with a
  // TCP reset (SO_LINGER with no time), nothing sent.
  bool reset = false;
  // When not kNone, the request is first answered by TLS 1.3 post-handshake
  // messages of the kind, sent back to back for `flood_for`: valid records
  // that carry no application data.  The reply follows, unless the client
  // went first.  The stand-in must serve TLS 1.3.
  enum class Flood { kNone, kKeyUpdates, kSessionTickets } flood = Flood::kNone;
  std::chrono::milliseconds flood_for{0};
};

// Header fields for a long reply head: lines of `line_bytes` bytes each
// ("Name: value\r\n"), as many as fit in `head_bytes`.
// REQUIRES: line_bytes >= 32.
std::vector<std::pair<std::string, std::string>> FillerFields(std::size_t line_bytes,
                                                              std::size_t head_bytes);

class TlsStandin {
 public:
  using Leaf = TestPki::Leaf;

  struct Options {
    Leaf leaf = Leaf::kGood;
    int max_tls_version = TLS1_3_VERSION;
    int min_tls_version = 0;  // 0: the library's default
    bool offer_h2 = false;    // select "h2" when the client lists it in ALPN
    // The server's key exchange groups (OpenSSL list syntax); empty: the
    // library default, which takes X25519 and the NIST curves.
    std::string groups = {};
  };

  // What one ClientHello offered and what the handshake settled on.
  struct Handshake {
    std::string sni = {};              // empty without server name indication
    bool had_alpn = false;             // the ClientHello carried an ALPN extension
    std::vector<int> groups = {};      // supported_groups, IANA code points, as offered
    std::vector<int> key_shares = {};  // the groups of the key_share entries, in order
    bool hello_retry = false;          // a second ClientHello followed a HelloRetryRequest
    int version = 0;                   // negotiated, e.g. TLS1_3_VERSION; 0 if it failed
  };

  TlsStandin();
  explicit TlsStandin(Options options);
  ~TlsStandin();
  TlsStandin(const TlsStandin&) = delete;
  TlsStandin& operator=(const TlsStandin&) = delete;

  int port() const { return port_; }
  // "https://localhost:<port>" followed by path.
  std::string Url(std::string_view path = "/exchanges/ns/getLatest") const;

  void Enqueue(ScriptedReply reply);

  // The recordings.  Each call returns a snapshot that never changes and
  // stays valid until the stand-in is destroyed, so a reference into it
  // (`const auto& hello = standin.Handshakes()[0];`) is safe to keep.
  //
  // Each request's head exactly as received, through its final "\r\n\r\n".
  const std::vector<std::string>& RequestHeads() const;
  const std::vector<std::string>& RequestBodies() const;
  // One entry per handshake, from its first ClientHello, in the order the
  // handshakes ended (the server's side of a handshake can end just after
  // the client's).
  const std::vector<Handshake>& Handshakes() const;
  // TCP connections accepted so far.
  int ConnectionCount() const;
  // Renegotiations completed so far (ScriptedReply::renegotiate).
  int RenegotiationCount() const;

 private:
  struct Connection;

  // An append-only list with snapshots for readers on other threads.  A new
  // snapshot is made only when items were added since the last one, so
  // polling readers cost nothing.  REQUIRES: the owner's mutex is held.
  template <typename T>
  class Recording {
   public:
    void Add(T item) { items_.push_back(std::move(item)); }
    const std::vector<T>& Snapshot() {
      if (snapshots_.empty() || snapshots_.back().size() != items_.size()) {
        snapshots_.push_back(items_);
      }
      return snapshots_.back();
    }

   private:
    std::vector<T> items_;
    std::deque<std::vector<T>> snapshots_;  // push_back keeps references valid
  };

  void AcceptLoop();
  void Serve(int fd);
  // Reads the next request from the connection (keeping any bytes beyond it
  // in `buffer`) and records it; false when the connection ends first.
  bool ReadRequest(Connection& connection, std::string& buffer);
  ScriptedReply NextReply();

  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx_;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::deque<ScriptedReply> replies_;
  ScriptedReply last_reply_{.body = "{}"};  // repeated while the queue is empty
  mutable Recording<std::string> heads_;
  mutable Recording<std::string> bodies_;
  mutable Recording<Handshake> handshakes_;
  int connections_ = 0;
  int renegotiations_ = 0;
  std::vector<std::thread> workers_;

  std::thread acceptor_;
};

}  // namespace orvanel::testing

#endif  // ORVANEL_TESTS_SUPPORT_TLS_STANDIN_H_
