#include "client/transfer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "client/trust_store.h"

namespace orvanel {
namespace {

constexpr std::string_view kHeadTimeout =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
constexpr std::string_view kBodyTimeout =
    "context deadline exceeded (Client.Timeout or context cancellation while reading body)";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The status code of a status line ("HTTP/1.1 200 OK"): the number the
// three characters after the first space begin with, blanks before it
// skipped; 0 when there is none.
int StatusOf(std::string_view line) {
  const std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  std::string_view code = line.substr(sp + 1, 3);
  while (!code.empty() && (code.front() == ' ' || code.front() == '\t')) code.remove_prefix(1);
  int status = 0;
  std::from_chars(code.data(), code.data() + code.size(), status);
  return status;
}

// Sets options one after the other until libcurl refuses one, and remembers
// which.
class Options {
 public:
  explicit Options(CURL* curl) : curl_(curl) {}

  template <typename T>
  Options& Set(CURLoption option, T value) {
    return Apply(option, value, false);
  }

  // An option that keeps a feature off: a libcurl built without the feature
  // refuses it as unknown, and the feature is off all the same.
  template <typename T>
  Options& Off(CURLoption option, T value) {
    return Apply(option, value, true);
  }

  Result<void> Done() const {
    if (refused_ == CURLE_OK) return {};
    // Named when libcurl has its table of option names (the static build
    // leaves it out).
    const curl_easyoption* known = curl_easy_option_by_id(option_);
    return Fail(std::string("libcurl refused the option ") +
                (known != nullptr ? known->name : std::to_string(option_).c_str()) + ": " +
                curl_easy_strerror(refused_));
  }

 private:
  template <typename T>
  Options& Apply(CURLoption option, T value, bool absent_is_off) {
    if (refused_ != CURLE_OK) return *this;
    const CURLcode rc = curl_easy_setopt(curl_, option, value);
    const bool absent = rc == CURLE_UNKNOWN_OPTION || rc == CURLE_NOT_BUILT_IN;
    if (rc != CURLE_OK && !(absent_is_off && absent)) {
      refused_ = rc;
      option_ = option;
    }
    return *this;
  }

  CURL* curl_;
  CURLcode refused_ = CURLE_OK;
  CURLoption option_{};
};

}  // namespace

std::size_t Hop::Stop(Error error) {
  stopped = std::move(error);
  return 0;
}

Error Hop::RequestFailure(std::string_view cause) const {
  return Error{RequestErrorText(first_method, url, cause)};
}

Error Hop::Timeout() const {
  return ReadingBody() ? Error{std::string(kBodyTimeout)} : RequestFailure(kHeadTimeout);
}

// The buffer grows geometrically as usual but never past the cap.
bool Hop::AppendBody(std::string_view piece) {
  if (Clock::now() >= deadline) {
    Stop(Timeout());
    return false;
  }
  const std::size_t max_body_bytes = options->max_body_bytes;
  if (piece.size() > max_body_bytes - body.size()) {
    Stop(Error{"server response body exceeded " + std::to_string(max_body_bytes) + " bytes"});
    return false;
  }
  const std::size_t needed = body.size() + piece.size();
  if (needed > body.capacity()) {
    body.reserve(std::min(std::max(needed, 2 * body.capacity()), max_body_bytes));
  }
  body.append(piece);
  return true;
}

Error Hop::HeadTooLong() const {
  // After the final head the lines are trailers, read with the body.
  if (head_complete) {
    return Error{"server response head and trailers exceeded " + std::to_string(kMaxHeadBytes) +
                 " bytes"};
  }
  return RequestFailure("server response head exceeded " + std::to_string(kMaxHeadBytes) +
                        " bytes");
}

void Hop::Keep(std::string_view name, std::string_view value) {
  static constexpr std::string_view kActedOn[] = {"Location", "Content-Encoding", "Content-Length",
                                                  "Transfer-Encoding"};
  for (const std::string_view kept : kActedOn) {
    if (!EqualFoldAscii(name, kept)) continue;
    if (FindField(header, kept) == nullptr) header.emplace_back(kept, value);
    return;
  }
}

bool Hop::OnHeadComplete() {
  head_complete = true;
  const std::string* location = FindField(header, "Location");
  if (IsRedirect(status) && location != nullptr && !location->empty()) {
    following = true;
    return !AnnouncesBodyOver(header, options->max_redirect_body_bytes);
  }
  const std::string* coding = FindField(header, "Content-Encoding");
  if (added_accept_encoding && coding != nullptr && EqualFoldAscii(*coding, "gzip")) {
    gzip.emplace();
  }
  return true;
}

// Ends the transfer once more than the options' max_redirect_body_bytes came
// or the deadline has passed (the next request then reports it).
bool Hop::Drain(std::size_t piece) {
  drained += piece;
  return drained <= options->max_redirect_body_bytes && Clock::now() < deadline;
}

// Every line that reaches the header callback counts against the head
// limit: the reply head, interim 1xx heads, and the trailers after a chunked
// body, which libcurl itself bounds by nothing (and which Debian 12's libcurl
// copies into its own header store).  Of the lines only the few fields the
// client acts on are kept, so what a reply head costs in memory is bounded by
// the limit, not by how many lines it is cut into.
std::size_t Hop::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::string_view line(data, size * count);
  // Never past the limit by more than one line, which libcurl bounds.
  hop->head_bytes += line.size();
  if (hop->head_bytes > kMaxHeadBytes) {
    if (hop->following) return 0;  // a redirect's trailers: stop draining
    return hop->Stop(hop->HeadTooLong());
  }
  // Trailers (and anything after a final head) are counted, never read: they
  // change neither the status nor the head.
  if (hop->following || hop->head_complete) return line.size();
  if (Clock::now() >= hop->deadline) return hop->Stop(hop->Timeout());
  if (line.starts_with("HTTP/")) {  // a new head: 1xx heads come before the final one
    hop->header.clear();
    hop->status = StatusOf(line);
  } else if (Trim(line).empty()) {
    // Refusing the blank line ends the transfer before any of the body is
    // read, and libcurl closes a connection whose reply was not read to its
    // end.
    if (hop->status >= 200 && !hop->OnHeadComplete()) return 0;
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    hop->Keep(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return line.size();
}

std::size_t Hop::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::string_view piece(data, size * count);
  if (hop->following) return hop->Drain(piece.size()) ? piece.size() : 0;
  if (!hop->gzip) return hop->AppendBody(piece) ? piece.size() : 0;
  const auto append = [hop](std::string_view decoded) { return hop->AppendBody(decoded); };
  if (Result<void> fed = hop->gzip->Feed(piece, append); !fed) {
    return hop->Stop(std::move(fed.error()));
  }
  return hop->stopped ? 0 : piece.size();
}

CURLcode Hop::OnSslContext(CURL*, void* ssl_ctx, void* user) {
  auto* hop = static_cast<Hop*>(user);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_keylog_callback(ctx, nullptr);  // see HttpsClient::Transfer
  // A TLS 1.2 server's HelloRequest would start a second handshake in the
  // middle of a reply, which this client never needs.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // A record without application data (a TLS 1.3 KeyUpdate or
  // NewSessionTicket, a TLS 1.2 HelloRequest) ends the read that met it,
  // as "want read", instead of OpenSSL's reading on by default for as long as
  // the socket holds more.  Otherwise a server sending such records back to
  // back holds libcurl inside one read, where neither its time-out nor our
  // callbacks run, until the server stops.  (Empty records and warning
  // alerts need no such care: OpenSSL fails the connection at 32 empty
  // records or 5 warning alerts in a row.)
  SSL_CTX_clear_mode(ctx, SSL_MODE_AUTO_RETRY);
  // The trust store is built here, at the first exchange.
  X509_STORE* roots = hop->trust->store();
  if (roots == nullptr) {
    hop->Stop(hop->RequestFailure("tls: the trust store cannot be made"));
    return CURLE_OUT_OF_MEMORY;
  }
  SSL_CTX_set1_cert_store(ctx, roots);
  // Verification goes through the trust store, which also applies the roots'
  // server distrust dates to the chain OpenSSL builds.
  SSL_CTX_set_cert_verify_callback(ctx, &TrustStore::VerifyServerChain, hop->trust);
  // An OpenSSL without the hybrid group or the "*" syntax rejects the whole
  // list, and the classic one is offered instead.
  if (SSL_CTX_set1_groups_list(ctx, std::string(hop->options->groups).c_str()) != 1) {
    ERR_clear_error();
    if (SSL_CTX_set1_groups_list(ctx, std::string(hop->options->classic_groups).c_str()) != 1) {
      hop->Stop(hop->RequestFailure("tls: the key exchange groups cannot be set"));
      return CURLE_SSL_CIPHER;
    }
  }
  // Checking the name inside the handshake makes a mismatch surface as the
  // verifier's own result instead of libcurl's later, vaguer check.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, hop->host.c_str()) != 1) {
    ERR_clear_error();
    if (X509_VERIFY_PARAM_set1_host(param, hop->host.c_str(), hop->host.size()) != 1) {
      hop->Stop(hop->RequestFailure("tls: the server name cannot be checked"));
      return CURLE_SSL_CONNECT_ERROR;
    }
  }
  return CURLE_OK;
}

long RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<long>(left.count());
}

Result<void> SetUpTransfer(CURL* curl, Hop& hop, const std::string& method,
                           const std::string& wire_url, curl_slist* header, char* error_buffer,
                           long remaining_ms) {
  // CURL_SSLVERSION_MAX_TLSv1_3 spelled out: the macro's enum shift trips
  // -Wconversion.
  const long tls_versions = long{CURL_SSLVERSION_TLSv1_2} | (long{CURL_SSLVERSION_TLSv1_3} << 16);
  Options options(curl);
  options.Set(CURLOPT_URL, wire_url.c_str())
      .Set(CURLOPT_PROTOCOLS_STR, "https")
      .Set(CURLOPT_HTTPGET, 1L)
      .Set(CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str())
      .Set(CURLOPT_HTTPHEADER, header)
      .Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .Set(CURLOPT_FOLLOWLOCATION, 0L)
      .Set(CURLOPT_HTTP_CONTENT_DECODING, 0L)
      // No proxy, whatever the environment says (the static build has no
      // proxy support at all).
      .Off(CURLOPT_PROXY, "")
      .Off(CURLOPT_NOPROXY, "*")
      .Set(CURLOPT_TIMEOUT_MS, remaining_ms)
      .Set(CURLOPT_CONNECTTIMEOUT_MS, remaining_ms)
      .Set(CURLOPT_NOSIGNAL, 1L)
      .Set(CURLOPT_SSLVERSION, tls_versions)
      .Set(CURLOPT_SSL_ENABLE_ALPN, 0L)
      .Set(CURLOPT_SSL_VERIFYPEER, 1L)
      .Set(CURLOPT_SSL_VERIFYHOST, 2L)
      .Set(CURLOPT_SSL_SESSIONID_CACHE, 0L)
      // With both NULL libcurl loads no CA file or directory of its own; the
      // store comes from the context callback alone.
      .Set(CURLOPT_CAINFO, nullptr)
      .Set(CURLOPT_CAPATH, nullptr)
      .Set(CURLOPT_SSL_CTX_FUNCTION, &Hop::OnSslContext)
      .Set(CURLOPT_SSL_CTX_DATA, &hop)
      .Set(CURLOPT_HEADERFUNCTION, &Hop::OnHeader)
      .Set(CURLOPT_HEADERDATA, &hop)
      .Set(CURLOPT_WRITEFUNCTION, &Hop::OnBody)
      .Set(CURLOPT_WRITEDATA, &hop)
      .Set(CURLOPT_ERRORBUFFER, error_buffer);
#if LIBCURL_VERSION_NUM >= 0x075700
  // Without it a stalled threaded name lookup holds the call past the
  // deadline.
  options.Set(CURLOPT_QUICK_EXIT, 1L).Set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  return options.Done();
}

Result<void> ClearTransfer(CURL* curl) {
  Options options(curl);
  options.Set(CURLOPT_HTTPHEADER, nullptr).Set(CURLOPT_ERRORBUFFER, nullptr);
  return options.Done();
}

}  // namespace orvanel
