#include "client/service_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

#include "client/service_data.h"
#include "client/transfer.h"
#include "client/trust_store.h"
#include "client/url_reference.h"
#include "text/quote.h"

namespace orvanel {

// The process-wide client lives until the process ends and is never torn
// down: at exit the system takes back its memory and sockets anyway, and
// freeing the libcurl handle and the trust store one by one would only cost
// time on every run.  LeakSanitizer does not count it: it stays reachable.
HttpsClient& ServiceClient = *new HttpsClient;

void ConfigureServiceClient() {
  ServiceClient.Configure(ServiceOptions(),
                          {{RootBundle(), RootIndex()}, {AddedRoots(), std::nullopt}});
}

namespace {

// Lets libcurl check that a Location resolved against the URL of the
// request it answered is a URL it can request, in libcurl's form.
Result<std::string> ResolveLocation(const std::string& target) {
  CURLU* u = curl_url();
  if (u == nullptr) return Fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, target.c_str(), 0);
  char* resolved = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_URL, &resolved, 0);
  Result<std::string> result =
      rc == CURLUE_OK ? Result<std::string>(std::string(resolved)) : Fail(curl_url_strerror(rc));
  curl_free(resolved);
  curl_url_cleanup(u);
  return result;
}

// A redirect to a URL with user information is refused: libcurl would send
// it as an Authorization field to whatever host the Location names, and the
// password would stand in the text of every later failure.  The text shows
// the URL without it.
Error UserInfoRefusal(std::string_view method, std::string_view url) {
  return Error{RequestErrorText(method, WithoutUserInfo(url),
                                "refused a redirect to a URL with user information")};
}

// The request's header lines as libcurl takes them; nullptr when memory ran
// out.
curl_slist* WireHeader(const Request& request) {
  curl_slist* list = nullptr;
  for (const std::string& line : WireHeaderLines(request)) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return list;
}

}  // namespace

std::optional<std::string> HostOf(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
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

// Out of line, where TrustStore is complete.
HttpsClient::HttpsClient() = default;

HttpsClient::~HttpsClient() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpsClient::Configure(const ClientOptions& options, std::vector<TrustedBundle> roots) {
  options_ = options;
  trust_ = std::make_unique<TrustStore>(std::move(roots));
}

// libcurl's and OpenSSL's global set-up waits for the first exchange: a run
// that only shows the author screen configures the client but never
// connects, and on the small boards that set-up costs more than the screen.
Result<void*> HttpsClient::Transfer() {
  if (curl_ != nullptr) return curl_;
  // OpenSSL is started before libcurl starts it, with two settings that only
  // this first start can make: no configuration file (openssl.cnf, or the one
  // OPENSSL_CONF names) is read, so that no file or variable of the machine
  // changes the connection; and no clean-up runs at exit, where it would only
  // free what the system takes back anyway.
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
    return Fail("OpenSSL cannot be started");
  }
  // libcurl opens the file SSLKEYLOGFILE names when it starts, and then
  // writes every connection's TLS secrets into it.  The connection's keys are
  // nobody's business: the variable is gone before libcurl can read it (the
  // context callback also clears any key-log callback).
  unsetenv("SSLKEYLOGFILE");
  if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return Fail(std::string("libcurl cannot be started: ") + curl_easy_strerror(rc));
  }
  curl_ = curl_easy_init();
  if (curl_ == nullptr) return Fail("libcurl cannot make a transfer");
  return curl_;
}

Result<Reply> HttpsClient::Perform(const Request& request, std::string_view first_method,
                                   Clock::time_point deadline) {
  Hop hop;
  hop.first_method = first_method;
  hop.url = request.url;
  hop.deadline = deadline;
  const long remaining = RemainingMs(deadline);
  // libcurl reads a time-out of 0 as "no limit", so an expired deadline never
  // reaches it.
  if (remaining <= 0) return std::unexpected(hop.Timeout());
  const std::optional<std::string> host = HostOf(request.url);
  if (!host) return std::unexpected(hop.RequestFailure("invalid URL"));
  hop.options = &options_;
  hop.trust = trust_.get();
  hop.host = *host;
  hop.added_accept_encoding = AddsAcceptEncoding(request);

  const Result<void*> transfer = Transfer();
  if (!transfer) return std::unexpected(hop.RequestFailure(transfer.error().message));
  CURL* curl = static_cast<CURL*>(*transfer);
  curl_slist* wire = WireHeader(request);
  if (wire == nullptr) return std::unexpected(hop.RequestFailure("out of memory"));
  // A fragment names a part of the resource for the reader; it is never sent.
  const std::string wire_url(WithoutFragment(request.url));
  char error_buffer[CURL_ERROR_SIZE] = "";
  Result<void> ready =
      SetUpTransfer(curl, hop, request.method, wire_url, wire, error_buffer, remaining);
  const CURLcode rc = ready ? curl_easy_perform(curl) : CURLE_OK;
  const Result<void> cleared = ClearTransfer(curl);
  curl_slist_free_all(wire);
  if (!ready) return std::unexpected(hop.RequestFailure(ready.error().message));
  if (!cleared) return std::unexpected(hop.RequestFailure(cleared.error().message));

  if (std::optional<Error> failure = TransferFailure(curl, rc, hop, error_buffer)) {
    return std::unexpected(std::move(*failure));
  }
  // A redirect's body was only drained, so it comes back empty.
  return Reply{hop.status, std::move(hop.header), std::move(hop.body)};
}

Result<Reply> HttpsClient::Do(const Request& request) {
  const Clock::time_point deadline = Clock::now() + options_.request_timeout;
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
    const std::string target = ResolveReference(current.url, location);
    // The compiled-in roots protect only what stays on TLS: a redirect to
    // any other scheme (plain http above all) is refused, with a text of
    // the client's own so that it reads the same whatever the libcurl, and
    // that names the URL without any user information (see below).  The
    // scheme named is the one of the URL shown: a "scheme" such as
    // "\\alice" of "\\alice:pw@h" is a user name to a browser.
    if (!EqualFoldAscii(SchemeOf(target), "https")) {
      const std::string shown = WithoutUserInfo(target);
      return Fail(RequestErrorText(request.method, shown,
                                   "refused a redirect to the scheme " +
                                       text::QuoteText(SchemeOf(shown)) +
                                       ": only https is followed"));
    }
    // Checked before libcurl sees the target, whose failure text would
    // quote the Location.
    if (HasUserInfo(target)) return std::unexpected(UserInfoRefusal(request.method, target));
    Result<std::string> next_url = ResolveLocation(target);
    if (!next_url) {
      // The Location is quoted as the server sent it, but for what a laxer
      // reader than libcurl's would take for user information.
      return Fail(RequestErrorText(request.method, current.url,
                                   "failed to parse Location header " +
                                       text::QuoteText(WithoutUserInfo(location)) + ": " +
                                       next_url.error().message));
    }
    // libcurl finds an authority where the generic syntax has none
    // ("https:/alice@h/" is https://alice@h/ to it), so its form is checked
    // as well.
    if (HasUserInfo(*next_url)) return std::unexpected(UserInfoRefusal(request.method, *next_url));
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
    if (requests >= options_.max_requests) {
      return Fail(RequestErrorText(
          request.method, next.url,
          "stopped after " + std::to_string(options_.max_requests) + " redirects"));
    }
    current = std::move(next);
  }
}

}  // namespace orvanel
