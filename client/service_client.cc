#include "client/service_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "client/root_bundle.h"
#include "client/trust_store.h"
#include "client/url_reference.h"
#include "text/quote.h"

namespace orvanel {

// The process-wide client lives until the process ends and is never torn
// down: at exit the system takes back its memory and sockets anyway, and
// freeing the libcurl handle and the trust store one by one would only cost
// time on every run.  LeakSanitizer does not count it: it stays reachable.
HttpsClient& ServiceClient = *new HttpsClient;

void ConfigureServiceClient() { ServiceClient.Configure(RootBundle()); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRequests = 10;
// The reply-head limits compiled into the linked libcurl (client/CMakeLists.txt).
constexpr long kMaxHeaderLineBytes = ORVANEL_CURL_MAX_HEADER_LINE;
constexpr long kMaxHeadBytes = ORVANEL_CURL_MAX_HEAD;
// The body of a redirect reply is read only when it is small: at most this
// many bytes, and only when it announces no length or a length within it.
// Reading a small body lets the connection serve the next request; a longer
// one is not worth the wait, so its transfer ends and its connection closes.
constexpr std::size_t kMaxRedirectBodyBytes = 2 << 10;
constexpr std::string_view kHeadTimeout =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
constexpr std::string_view kBodyTimeout =
    "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
constexpr std::string_view kVerifyPrefix = "tls: failed to verify certificate: ";
// The hybrid post-quantum group leads when the linked OpenSSL knows it, with
// key shares ("*") for it and for X25519, so that a server without the
// hybrid group answers without a HelloRetryRequest.  An OpenSSL without the
// group or without that syntax (before 3.5) rejects the whole list, and the
// classic list is used, with its first group's key share.
constexpr const char* kGroupsWithHybrid = "*X25519MLKEM768:*X25519:P-256:P-384:P-521";
constexpr const char* kGroupsClassic = "X25519:P-256:P-384:P-521";

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Streaming gzip decoder; concatenated members are decoded one after the other.
class GzipReader {
 public:
  GzipReader() { inflateInit2(&stream_, 16 + MAX_WBITS); }
  ~GzipReader() { inflateEnd(&stream_); }
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Decodes a piece of the body and hands the output to `sink` in pieces of
  // at most 16 KiB, so that a small input that inflates to gigabytes is
  // looked at as it grows.  Stops early, without error, when the sink
  // returns false; fails on corrupt data.
  template <typename Sink>
  Result<void> Feed(std::string_view in, Sink&& sink) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    unsigned char buffer[16384];
    while (stream_.avail_in > 0) {
      if (member_done_) {
        inflateReset(&stream_);
        member_done_ = false;
      }
      in_member_ = true;
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      if (!sink(std::string_view(reinterpret_cast<char*>(buffer),
                                 sizeof buffer - stream_.avail_out))) {
        return {};
      }
      if (rc == Z_STREAM_END) {
        member_done_ = true;
        in_member_ = false;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        const std::string_view msg = stream_.msg != nullptr ? stream_.msg : "";
        return Fail(msg.find("header") != std::string_view::npos  ? "gzip: invalid header"
                    : msg.find("check") != std::string_view::npos ? "gzip: invalid checksum"
                                                                  : "flate: corrupt input");
      }
    }
    return {};
  }

  // After the last piece: a member cut off in the middle is an error.
  Result<void> Finish() const {
    if (in_member_) return Fail("unexpected EOF");
    return {};
  }

 private:
  z_stream stream_{};
  bool member_done_ = false;
  bool in_member_ = false;
};

// The value of a reply header field (the first of that name), if present.
const std::string* FindField(const std::vector<std::pair<std::string, std::string>>& header,
                             std::string_view name) {
  for (const auto& [key, value] : header) {
    if (EqualFoldAscii(key, name)) return &value;
  }
  return nullptr;
}

// Whether a reply head announces a body longer than `limit`.  A body sent in
// chunks, or with a length that does not read as a number, has no length
// known in advance.
bool AnnouncesBodyOver(const std::vector<std::pair<std::string, std::string>>& header,
                       std::size_t limit) {
  if (FindField(header, "Transfer-Encoding") != nullptr) return false;
  const std::string* length = FindField(header, "Content-Length");
  if (length == nullptr || length->empty()) return false;
  std::size_t value = 0;
  for (const char c : *length) {
    if (c < '0' || c > '9') return false;
    if (value > limit) return true;  // stays over, however many digits follow
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value > limit;
}

}  // namespace

std::string RequestErrorText(std::string_view method, std::string_view url,
                             std::string_view cause) {
  // The method as a word: "POST" reads "Post".
  std::string message;
  for (std::size_t i = 0; i < method.size(); ++i) {
    const auto c = static_cast<unsigned char>(method[i]);
    message += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  message += ' ';
  message += text::QuoteText(url);
  message += ": ";
  message += cause;
  return message;
}

std::string HeaderFields::CanonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    upper = c == '-';
  }
  return out;
}

void HeaderFields::Set(std::string_view name, std::string value) {
  fields_[CanonicalName(name)] = std::move(value);
}

void HeaderFields::Remove(std::string_view name) { fields_.erase(CanonicalName(name)); }

const std::string* HeaderFields::Find(std::string_view name) const {
  const auto it = fields_.find(CanonicalName(name));
  return it == fields_.end() ? nullptr : &it->second;
}

// The state of one request/reply round trip, shared with libcurl's callbacks.
struct HttpsClient::Hop {
  // Set before the transfer.
  TrustStore* trust = nullptr;
  std::string_view first_method;       // named in failures before the final head
  std::string_view url;                // of this request
  std::string host;                    // checked against the server's certificate
  bool added_accept_encoding = false;  // gzip replies are then decoded here
  Clock::time_point deadline;          // of the whole exchange
  std::size_t max_body_bytes = 0;      // after decompression

  // What arrives.
  int status = 0;
  bool head_complete = false;  // the blank line after a final (non-1xx) head
  // The reply is a redirect that will be followed: its body is only drained,
  // and nothing that happens to this transfer afterwards is an error.
  bool following = false;
  std::size_t drained = 0;  // bytes of a redirect's body read and dropped
  std::vector<std::pair<std::string, std::string>> header;
  std::string body;
  std::optional<GzipReader> gzip;
  // The error with which a callback ended the transfer (libcurl itself only
  // learns that a callback refused the data).  The callbacks also watch the
  // deadline: libcurl checks its own time-out only between reads, and one
  // read of a compressed body can take long to inflate.
  std::optional<Error> stopped;

  // Refuses the data in hand: the value for a libcurl callback to return.
  std::size_t Stop(Error error) {
    stopped = std::move(error);
    return 0;
  }

  bool WillRedirect() const {
    const std::string* location = FindField(header, "Location");
    return IsRedirect(status) && location != nullptr && !location->empty();
  }

  // A failure while the body of the final reply is read has no method and
  // URL in front.
  bool ReadingBody() const { return head_complete && !following; }

  Error RequestFailure(std::string_view cause) const {
    return Error{RequestErrorText(first_method, url, cause)};
  }

  Error Timeout() const {
    return ReadingBody() ? Error{std::string(kBodyTimeout)} : RequestFailure(kHeadTimeout);
  }

  // Adds decoded body bytes, refusing any beyond max_body_bytes.  The buffer
  // grows geometrically as usual but never past the cap.
  bool AppendBody(std::string_view piece) {
    if (Clock::now() >= deadline) {
      Stop(Timeout());
      return false;
    }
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

  // Whether the transfer goes on to the body: not for a redirect whose
  // announced body is too long to drain.
  bool OnHeadComplete() {
    head_complete = true;
    if (WillRedirect()) {
      following = true;
      return !AnnouncesBodyOver(header, kMaxRedirectBodyBytes);
    }
    const std::string* coding = FindField(header, "Content-Encoding");
    if (added_accept_encoding && coding != nullptr && EqualFoldAscii(*coding, "gzip"))
      gzip.emplace();
    return true;
  }

  // Reads and drops a piece of a redirect's body; false ends the transfer,
  // once more than kMaxRedirectBodyBytes came or the deadline has passed
  // (the next request then reports it).
  bool Drain(std::size_t piece) {
    drained += piece;
    return drained <= kMaxRedirectBodyBytes && Clock::now() < deadline;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->following) return size * count;  // the trailer of a drained body
    if (Clock::now() >= hop->deadline) return hop->Stop(hop->Timeout());
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new head: 1xx heads come before the final one
      hop->header.clear();
      hop->head_complete = false;
      const std::size_t sp = line.find(' ');
      hop->status =
          sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (Trim(line).empty()) {
      // Refusing the blank line ends the transfer before any of the body is
      // read, and libcurl closes a connection whose reply was not read to
      // its end.
      if (hop->status >= 200 && !hop->OnHeadComplete()) return 0;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      hop->header.emplace_back(std::string(Trim(line.substr(0, colon))),
                               std::string(Trim(line.substr(colon + 1))));
    }
    return size * count;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::string_view piece(data, size * count);
    if (hop->following) return hop->Drain(piece.size()) ? piece.size() : 0;
    if (!hop->gzip) return hop->AppendBody(piece) ? piece.size() : 0;
    const auto append = [hop](std::string_view decoded) { return hop->AppendBody(decoded); };
    if (Result<void> fed = hop->gzip->Feed(piece, append); !fed)
      return hop->Stop(std::move(fed.error()));
    return hop->stopped ? 0 : piece.size();
  }

  static CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) {
    auto* hop = static_cast<Hop*>(user);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    SSL_CTX_set1_cert_store(ctx, hop->trust->store());
    // Verification goes through the trust store, which also applies the
    // roots' server distrust dates to the chain OpenSSL builds.
    SSL_CTX_set_cert_verify_callback(ctx, &TrustStore::VerifyServerChain, hop->trust);
    if (SSL_CTX_set1_groups_list(ctx, kGroupsWithHybrid) != 1) {
      ERR_clear_error();
      SSL_CTX_set1_groups_list(ctx, kGroupsClassic);
    }
    // Checking the name inside the handshake makes a mismatch surface as the
    // verifier's own result instead of libcurl's later, vaguer check.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, hop->host.c_str()) != 1) {
      ERR_clear_error();
      X509_VERIFY_PARAM_set1_host(param, hop->host.c_str(), hop->host.size());
    }
    return CURLE_OK;
  }
};

namespace {

std::string VerifyFailureText(long result, std::string_view host) {
  std::string cause(kVerifyPrefix);
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return cause + "x509: certificate signed by unknown authority";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return cause + "x509: certificate is not valid for " + std::string(host);
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return cause + "x509: certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return cause + "x509: certificate is not yet valid";
    default:
      return cause + "x509: " + X509_verify_cert_error_string(result);
  }
}

// Whether the client asks for gzip itself (and so decodes a gzip reply).
bool AddsAcceptEncoding(const Request& request) {
  const auto& fields = request.header.fields();
  return !fields.contains("Accept-Encoding") && !fields.contains("Range") &&
         request.method != "HEAD";
}

curl_slist* WireHeader(const Request& request) {
  curl_slist* list = nullptr;
  for (const std::string& line : WireHeaderLines(request)) {
    list = curl_slist_append(list, line.c_str());
  }
  return list;
}

std::optional<std::string> HostOf(const std::string& url) {
  CURLU* u = curl_url();
  std::optional<std::string> host;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    std::string h = part;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    host = h;
  }
  curl_free(part);
  curl_url_cleanup(u);
  return host;
}

// Resolves a Location against the URL of the request it answered, then
// lets libcurl check that the result is a URL it can request.
Result<std::string> ResolveLocation(const std::string& base, const std::string& location) {
  const std::string target = ResolveReference(base, location);
  CURLU* u = curl_url();
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, target.c_str(), 0);
  char* resolved = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_URL, &resolved, 0);
  Result<std::string> result =
      rc == CURLUE_OK ? Result<std::string>(std::string(resolved)) : Fail(curl_url_strerror(rc));
  curl_free(resolved);
  curl_url_cleanup(u);
  return result;
}

// The cause of a failure that libcurl met while reading a reply head, when
// the head passed one of libcurl's limits.  libcurl's own texts for these
// name no limit, and a line too long even reads as "Out of memory".
std::optional<std::string> HeadLimitCause(CURL* curl, CURLcode rc) {
  // libcurl counts each line into the head's size before it compares the
  // total with its limit.
  long head_size = 0;
  if (curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &head_size) == CURLE_OK &&
      head_size > kMaxHeadBytes) {
    return "server response head exceeded " + std::to_string(kMaxHeadBytes) + " bytes";
  }
  // The one buffer that grows with the reply while its head is read is the
  // one that gathers a header line; older libcurl reports it full as out of
  // memory.
#if LIBCURL_VERSION_NUM >= 0x080600
  const bool line_refused = rc == CURLE_OUT_OF_MEMORY || rc == CURLE_TOO_LARGE;
#else
  const bool line_refused = rc == CURLE_OUT_OF_MEMORY;
#endif
  if (line_refused) {
    return "server response header line exceeded " + std::to_string(kMaxHeaderLineBytes) + " bytes";
  }
  return std::nullopt;
}

long RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<long>(left.count());
}

}  // namespace

// Listing Accept, Content-Type and Content-Length here keeps libcurl from
// adding its own.
std::vector<std::string> WireHeaderLines(const Request& request) {
  std::vector<std::string> lines;
  const auto& fields = request.header.fields();
  if (const auto it = fields.find("User-Agent"); it != fields.end()) {
    lines.push_back("User-Agent: " + it->second);
  }
  if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    lines.push_back("Content-Length: 0");
  }
  for (const auto& [name, value] : fields) {
    if (name == "User-Agent" || name == "Content-Length" || name == "Host") continue;
    lines.push_back(name + ": " + value);
  }
  if (!fields.contains("Accept")) lines.push_back("Accept:");  // no field rather than libcurl's */*
  if (!fields.contains("Content-Type")) lines.push_back("Content-Type:");
  if (AddsAcceptEncoding(request)) lines.push_back("Accept-Encoding: gzip");
  return lines;
}

// Out of line, where TrustStore is complete.
HttpsClient::HttpsClient() = default;

HttpsClient::~HttpsClient() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpsClient::Configure(std::string_view pem_bundle, std::size_t max_body_bytes) {
  trust_ = std::make_unique<TrustStore>(pem_bundle);
  max_body_bytes_ = max_body_bytes;
}

// libcurl's and OpenSSL's global set-up waits for the first exchange: a run
// that only shows the author screen configures the client but never
// connects, and on the small boards that set-up costs more than the screen.
void* HttpsClient::Transfer() {
  if (curl_ == nullptr) {
    // OpenSSL is started before libcurl starts it, with two settings that
    // only this first start can make: no configuration file (openssl.cnf, or
    // the one OPENSSL_CONF names) is read, so that no file or variable of the
    // machine changes the connection; and no clean-up runs at exit, where it
    // would only free what the system takes back anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_ = curl_easy_init();
  }
  return curl_;
}

Result<Reply> HttpsClient::Perform(const Request& request, std::string_view first_method,
                                   Clock::time_point deadline) {
  Hop hop;
  hop.first_method = first_method;
  hop.url = request.url;
  const long remaining = RemainingMs(deadline);
  // libcurl reads a time-out of 0 as "no limit", so an expired deadline never
  // reaches it.
  if (remaining <= 0) return std::unexpected(hop.RequestFailure(kHeadTimeout));
  const std::optional<std::string> host = HostOf(request.url);
  if (!host) return std::unexpected(hop.RequestFailure("invalid URL"));

  hop.trust = trust_.get();
  hop.host = *host;
  hop.deadline = deadline;
  hop.max_body_bytes = max_body_bytes_;
  hop.added_accept_encoding = AddsAcceptEncoding(request);
  curl_slist* wire = WireHeader(request);
  CURL* curl = static_cast<CURL*>(Transfer());
  char error_buffer[CURL_ERROR_SIZE] = "";

  // A fragment names a part of the resource for the reader; it is never sent.
  const std::string wire_url(WithoutFragment(request.url));
  curl_easy_setopt(curl, CURLOPT_URL, wire_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                   request.method == "GET" ? nullptr : request.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, wire);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remaining);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, remaining);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
  // Without it a stalled threaded name lookup holds the call past the deadline.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
  // CURL_SSLVERSION_MAX_TLSv1_3 spelled out: the macro's enum shift trips -Wconversion.
  const long tls_versions = long{CURL_SSLVERSION_TLSv1_2} | (long{CURL_SSLVERSION_TLSv1_3} << 16);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, tls_versions);
  curl_easy_setopt(curl, CURLOPT_SSL_ENABLE_ALPN, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // With both NULL libcurl loads no CA file or directory of its own; the
  // store comes from the context callback alone.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Hop::OnSslContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &hop);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Hop::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Hop::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(wire);

  // Once the reply is a redirect to follow, how its body ended does not
  // matter: read to its end, cut short here, or broken off, the exchange
  // goes on to the Location, and a failure there names that URL.
  if (hop.following) return Reply{hop.status, std::move(hop.header), {}};
  if (hop.stopped) return std::unexpected(std::move(*hop.stopped));
  if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(hop.Timeout());
  if (rc != CURLE_OK && !hop.head_complete) {
    if (std::optional<std::string> cause = HeadLimitCause(curl, rc))
      return std::unexpected(hop.RequestFailure(*cause));
  }
  if (rc == CURLE_PEER_FAILED_VERIFICATION) {
    long verify = X509_V_OK;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
    if (verify != X509_V_OK)
      return std::unexpected(hop.RequestFailure(VerifyFailureText(verify, hop.host)));
  }
  const bool reading_body = hop.ReadingBody();
  if (rc == CURLE_PARTIAL_FILE && reading_body) return Fail("unexpected EOF");
  if (rc != CURLE_OK) {
    const std::string cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return reading_body ? Fail(cause) : std::unexpected(hop.RequestFailure(cause));
  }
  if (hop.gzip) {
    if (Result<void> finished = hop.gzip->Finish(); !finished)
      return std::unexpected(finished.error());
  }
  return Reply{hop.status, std::move(hop.header), std::move(hop.body)};
}

Result<Reply> HttpsClient::Do(const Request& request) {
  const Clock::time_point deadline = Clock::now() + RequestTimeout;
  Request current = request;
  bool body_dropped = false;
  for (int requests = 1;; ++requests) {
    Result<Reply> reply = Perform(current, request.method, deadline);
    if (!reply) return reply;
    // A redirect without a Location is the reply.
    const std::string* location_field = FindField(reply->header, "Location");
    if (!IsRedirect(reply->status) || location_field == nullptr || location_field->empty()) {
      return reply;
    }

    const std::string location = *location_field;
    Result<std::string> next_url = ResolveLocation(current.url, location);
    if (!next_url) {
      return Fail(RequestErrorText(request.method, current.url,
                                   "failed to parse Location header " + text::QuoteText(location) +
                                       ": " + next_url.error().message));
    }
    const int status = reply->status;
    Request next{current.method, std::move(*next_url), request.header};
    if (status == 301 || status == 302 || status == 303) {
      if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
      body_dropped = true;
    }
    if (body_dropped) {
      for (const char* name :
           {"Content-Type", "Content-Encoding", "Content-Location", "Content-Language"}) {
        next.header.Remove(name);
      }
    }
    if (requests >= kMaxRequests) {
      return Fail(RequestErrorText(request.method, next.url, "stopped after 10 redirects"));
    }
    current = std::move(next);
  }
}

}  // namespace orvanel
