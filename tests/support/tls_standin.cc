#include "tests/support/tls_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/tls1.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace orvanel::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "TlsStandin: %s failed\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
  }
}

bool EqualFold(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// The head of a composed reply; `body_size` goes into Content-Length unless
// the script set its own.
std::string ComposeHead(const ScriptedReply& reply) {
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    head += name + ": " + value + "\r\n";
    has_length = has_length || EqualFold(name, "Content-Length");
  }
  if (!reply.endless.empty()) {
    head += "Connection: close\r\n";
  } else if (!has_length) {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  return head + "\r\n";
}

// The Content-Length of a request head; 0 when absent or unreadable.
std::size_t RequestBodySize(std::string_view head) {
  constexpr std::string_view kName = "content-length:";
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
       at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    if (line.size() > kName.size() && EqualFold(line.substr(0, kName.size()), kName)) {
      return std::strtoul(std::string(line.substr(kName.size())).c_str(), nullptr, 10);
    }
  }
  return 0;
}

std::uint16_t ReadU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// The host name in a server_name extension: a list of (type, name) entries
// of which type 0 is the host name.
std::string ParseServerName(const unsigned char* data, std::size_t size) {
  if (size < 2) return "";
  std::size_t at = 2;
  const std::size_t end = std::min<std::size_t>(size, 2 + ReadU16(data));
  while (at + 3 <= end) {
    const int type = data[at];
    const std::size_t length = ReadU16(data + at + 1);
    at += 3;
    if (at + length > end) break;
    if (type == 0) return std::string(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return "";
}

std::vector<int> ParseGroups(const unsigned char* data, std::size_t size) {
  std::vector<int> groups;
  if (size < 2) return groups;
  const std::size_t end = std::min<std::size_t>(size, 2 + ReadU16(data));
  for (std::size_t at = 2; at + 2 <= end; at += 2) groups.push_back(ReadU16(data + at));
  return groups;
}

// The groups of a key_share extension's entries: a list of (group, key
// exchange bytes) pairs.
std::vector<int> ParseKeyShares(const unsigned char* data, std::size_t size) {
  std::vector<int> groups;
  if (size < 2) return groups;
  const std::size_t end = std::min<std::size_t>(size, 2 + ReadU16(data));
  for (std::size_t at = 2; at + 4 <= end;) {
    groups.push_back(ReadU16(data + at));
    at += 4 + ReadU16(data + at + 2);
  }
  return groups;
}

constexpr unsigned char kServerProtocols[] = "\x02h2\x08http/1.1";

int SelectAlpn(SSL*, const unsigned char** out, unsigned char* out_size, const unsigned char* in,
               unsigned int in_size, void*) {
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, out_size, kServerProtocols, sizeof kServerProtocols - 1, in,
                            in_size) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// One accepted connection, served by its own thread.  Every wait also
// watches the stand-in's wake pipe, which becomes readable for good when
// the stand-in is destroyed.
struct TlsStandin::Connection {
  int fd;
  int wake_fd;
  SSL* ssl = nullptr;
  std::optional<Handshake> hello = {};  // filled by the ClientHello callback

  enum class Wait { kReady, kWoken };

  // Waits until the socket is ready for `events` or the stand-in stops.
  Wait WaitFor(short events) const {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    while (true) {
      const int n = poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents != 0) return Wait::kWoken;
      return Wait::kReady;  // readiness or hang-up: the next SSL call tells
    }
  }

  // Runs an SSL call until it completes; false on failure, close or stop.
  template <typename Call>
  bool Drive(Call call, int* result = nullptr) {
    while (true) {
      const int rc = call();
      if (rc > 0) {
        if (result != nullptr) *result = rc;
        return true;
      }
      const int error = SSL_get_error(ssl, rc);
      short events = 0;
      if (error == SSL_ERROR_WANT_READ) {
        events = POLLIN;
      } else if (error == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
      } else {
        ERR_clear_error();
        return false;
      }
      if (WaitFor(events) == Wait::kWoken) return false;
    }
  }

  bool Accept() {
    return Drive([this] { return SSL_accept(ssl); });
  }

  // Appends whatever arrives next to `buffer`.
  bool ReadSome(std::string& buffer) {
    char chunk[16384];
    int got = 0;
    if (!Drive([&] { return SSL_read(ssl, chunk, sizeof chunk); }, &got)) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      const int piece = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 16));
      int wrote = 0;
      if (!Drive([&] { return SSL_write(ssl, data.data(), piece); }, &wrote)) return false;
      data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
  }

  // Sends a HelloRequest and reads on until the handshake that the client
  // starts in answer has completed; false when the client refuses (OpenSSL
  // then ends the connection with a fatal alert) or goes.
  bool Renegotiate() {
    if (SSL_renegotiate(ssl) != 1 || !Drive([this] { return SSL_do_handshake(ssl); })) {
      ERR_clear_error();
      return false;
    }
    // The new handshake's messages are handled inside the read; none of the
    // client's data is expected meanwhile.
    char byte;
    while (SSL_renegotiate_pending(ssl) == 1) {
      const int rc = SSL_peek(ssl, &byte, 1);
      if (rc > 0) break;
      const int error = SSL_get_error(ssl, rc);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return false;
      }
      if (SSL_renegotiate_pending(ssl) != 1) break;
      if (WaitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT) == Wait::kWoken) return false;
    }
    return SSL_renegotiate_pending(ssl) != 1;
  }

  // Writes `data` to the socket as it is, past the TLS layer.
  bool SendRaw(std::string_view data) {
    while (!data.empty()) {
      const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (WaitFor(POLLOUT) == Wait::kWoken) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Sends post-handshake messages of `kind` back to back until `until`, each
  // in a record of its own; false when the client goes (or the stand-in
  // stops) first.  The messages are made in memory and sent in batches, one
  // write each: made one write at a time, the stand-in would spend about as
  // much on a record as the client does, and a client that catches up finds
  // its socket empty, which ends its read.
  bool Flood(ScriptedReply::Flood kind, std::chrono::steady_clock::time_point until) {
    constexpr std::size_t kFloodBatchBytes = 256 << 10;
    BIO* socket = SSL_get_wbio(ssl);
    BIO_up_ref(socket);  // SSL_set0_wbio frees one reference
    BIO* batch = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl, batch);
    bool going = true;
    while (going && std::chrono::steady_clock::now() < until) {
      // Each message is only scheduled by its call and is written by the
      // next SSL_do_handshake.
      while (going && BIO_ctrl_pending(batch) < kFloodBatchBytes) {
        going = (kind == ScriptedReply::Flood::kKeyUpdates
                     ? SSL_key_update(ssl, SSL_KEY_UPDATE_NOT_REQUESTED)
                     : SSL_new_session_ticket(ssl)) == 1 &&
                SSL_do_handshake(ssl) == 1;
      }
      char* data = nullptr;
      const long size = BIO_get_mem_data(batch, &data);
      going = going && SendRaw(std::string_view(data, static_cast<std::size_t>(size)));
      BIO_reset(batch);
    }
    SSL_set0_wbio(ssl, socket);  // frees the batch
    ERR_clear_error();
    return going;
  }

  // Holds the connection, swallowing anything the client still sends, until
  // the client closes it or the stand-in stops.
  void Hang() {
    std::string ignored;
    while (ReadSome(ignored)) ignored.clear();
  }
};

std::vector<std::pair<std::string, std::string>> FillerFields(std::size_t line_bytes,
                                                              std::size_t head_bytes) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::size_t total = 0; total + line_bytes <= head_bytes; total += line_bytes) {
    std::string name = "X-Filler-" + std::to_string(fields.size());
    const std::size_t value_bytes = line_bytes - name.size() - 4;  // ": " and "\r\n"
    fields.emplace_back(std::move(name), std::string(value_bytes, 'a'));
  }
  return fields;
}

TlsStandin::TlsStandin() : TlsStandin(Options{}) {}

TlsStandin::TlsStandin(Options options) : ctx_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free) {
  // A client that gives up while a reply is being written must not kill the
  // test process; RunProcess restores the default for its children.
  signal(SIGPIPE, SIG_IGN);

  SSL_CTX* ctx = ctx_.get();
  Check(ctx != nullptr, "SSL_CTX_new");
  const TestPki::Credentials& leaf = TestPki::Get().leaf(options.leaf);
  BIO* cert_bio = BIO_new_mem_buf(leaf.cert_pem.data(), static_cast<int>(leaf.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(leaf.key_pem.data(), static_cast<int>(leaf.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  Check(cert != nullptr && key != nullptr, "reading the test credentials");
  Check(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
            SSL_CTX_check_private_key(ctx) == 1,
        "installing the test credentials");
  X509_free(cert);
  EVP_PKEY_free(key);

  if (options.max_tls_version != 0 && options.max_tls_version < TLS1_2_VERSION) {
    // OpenSSL 3 refuses to negotiate TLS 1.1 and older at its default
    // security level; lower it so the old versions are really on offer.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  }
  Check(SSL_CTX_set_min_proto_version(ctx, options.min_tls_version) == 1 &&
            SSL_CTX_set_max_proto_version(ctx, options.max_tls_version) == 1,
        "setting the TLS versions");
  // No tickets: clients under test keep no sessions, and unsolicited
  // post-handshake messages would only blur what the recordings show.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  if (options.offer_h2) SSL_CTX_set_alpn_select_cb(ctx, &SelectAlpn, nullptr);
  if (!options.groups.empty()) {
    Check(SSL_CTX_set1_groups_list(ctx, options.groups.c_str()) == 1, "setting the groups");
  }
  SSL_CTX_set_client_hello_cb(
      ctx,
      [](SSL* ssl, int*, void*) -> int {
        auto* connection = static_cast<Connection*>(SSL_get_app_data(ssl));
        // A HelloRetryRequest brings a second ClientHello; the first counts.
        if (connection->hello) {
          connection->hello->hello_retry = true;
          return SSL_CLIENT_HELLO_SUCCESS;
        }
        Handshake& hello = connection->hello.emplace();
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &data, &size) == 1) {
          hello.sni = ParseServerName(data, size);
        }
        hello.had_alpn =
            SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation,
                                      &data, &size) == 1;
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &data, &size) == 1) {
          hello.groups = ParseGroups(data, size);
        }
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_key_share, &data, &size) == 1) {
          hello.key_shares = ParseKeyShares(data, size);
        }
        return SSL_CLIENT_HELLO_SUCCESS;
      },
      nullptr);

  int wake[2];
  Check(pipe2(wake, O_CLOEXEC) == 0, "pipe2");
  wake_read_ = wake[0];
  wake_write_ = wake[1];

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  Check(listen_fd_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  Check(bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  Check(listen(listen_fd_, 64) == 0, "listen");
  socklen_t size = sizeof address;
  Check(getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
  port_ = ntohs(address.sin_port);

  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsStandin::~TlsStandin() {
  // The byte is never read, so every poll() of every thread sees it.
  const char stop = 1;
  while (write(wake_write_, &stop, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  // The acceptor has ended, so no worker is added any more.
  for (std::thread& worker : workers_) worker.join();
  close(listen_fd_);
  close(wake_read_);
  close(wake_write_);
}

std::string TlsStandin::Url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port_) + std::string(path);
}

void TlsStandin::Enqueue(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

const std::vector<std::string>& TlsStandin::RequestHeads() const {
  std::lock_guard lock(mutex_);
  return heads_.Snapshot();
}

const std::vector<std::string>& TlsStandin::RequestBodies() const {
  std::lock_guard lock(mutex_);
  return bodies_.Snapshot();
}

const std::vector<TlsStandin::Handshake>& TlsStandin::Handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_.Snapshot();
}

int TlsStandin::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

int TlsStandin::RenegotiationCount() const {
  std::lock_guard lock(mutex_);
  return renegotiations_;
}

ScriptedReply TlsStandin::NextReply() {
  std::lock_guard lock(mutex_);
  if (!replies_.empty()) {
    last_reply_ = std::move(replies_.front());
    replies_.pop_front();
  }
  return last_reply_;
}

void TlsStandin::AcceptLoop() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
  while (true) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;  // the client gave up before we got to it
    std::lock_guard lock(mutex_);
    ++connections_;
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

bool TlsStandin::ReadRequest(Connection& connection, std::string& buffer) {
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!connection.ReadSome(buffer)) return false;
  }
  head_end += 4;
  const std::size_t body_size = RequestBodySize(std::string_view(buffer).substr(0, head_end));
  while (buffer.size() < head_end + body_size) {
    if (!connection.ReadSome(buffer)) return false;
  }
  {
    std::lock_guard lock(mutex_);
    heads_.Add(buffer.substr(0, head_end));
    bodies_.Add(buffer.substr(head_end, body_size));
  }
  buffer.erase(0, head_end + body_size);
  return true;
}

void TlsStandin::Serve(int fd) {
  Connection connection{.fd = fd, .wake_fd = wake_read_};
  connection.ssl = SSL_new(ctx_.get());
  Check(connection.ssl != nullptr, "SSL_new");
  SSL_set_app_data(connection.ssl, &connection);
  SSL_set_fd(connection.ssl, fd);

  const bool accepted = connection.Accept();
  if (connection.hello) {
    connection.hello->version = accepted ? SSL_version(connection.ssl) : 0;
    std::lock_guard lock(mutex_);
    handshakes_.Add(*connection.hello);
  }

  std::string buffer;
  while (accepted && ReadRequest(connection, buffer)) {
    const ScriptedReply reply = NextReply();
    if (reply.renegotiate) {
      if (!connection.Renegotiate()) break;
      std::lock_guard lock(mutex_);
      ++renegotiations_;
    }
    if (reply.flood != ScriptedReply::Flood::kNone &&
        !connection.Flood(reply.flood, std::chrono::steady_clock::now() + reply.flood_for)) {
      break;
    }
    if (reply.raw) {
      if (!connection.WriteAll(*reply.raw)) break;
      if (reply.endless.empty()) continue;
      while (connection.WriteAll(reply.endless)) {
      }
      break;
    }
    if (reply.reset) {
      const linger abort_on_close{.l_onoff = 1, .l_linger = 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      break;
    }
    if (reply.stall == ScriptedReply::Stall::kBeforeHead) {
      connection.Hang();
      break;
    }
    if (reply.stall == ScriptedReply::Stall::kAfterHead) {
      if (connection.WriteAll(ComposeHead(reply) + reply.body.substr(0, reply.body.size() / 2))) {
        connection.Hang();
      }
      break;
    }
    if (!connection.WriteAll(ComposeHead(reply) + reply.body)) break;
    if (!reply.endless.empty()) {
      while (connection.WriteAll(reply.endless)) {
      }
      break;
    }
  }
  SSL_free(connection.ssl);
  close(fd);
}

}  // namespace orvanel::testing
