// The service connection: one HTTPS client for the whole process.
//
// `ServiceClient` sends a request and returns the whole reply, or an error
// whose text is what the user finally reads.  It promises:
// - HTTP/1.1 over TLS 1.2 or 1.3 only, server name indication, no ALPN; the
//   key exchange groups of the options (the classic ones when the linked
//   OpenSSL refuses the hybrid list);
// - trust comes only from the TrustStore installed by Configure, which
//   decodes a root only when a chain's verification asks for its subject (a
//   run that never connects decodes no certificate);
//   the system's certificate files and directories and SSL_CERT_FILE /
//   SSL_CERT_DIR are never consulted; verification is on and checks the
//   URL's host;
// - no renegotiation: a TLS 1.2 server's HelloRequest is answered with a
//   no_renegotiation warning and no second handshake ever starts; whether
//   the exchange then ends is the server's choice (one that goes on with
//   its reply is read as usual);
// - no proxy, whatever the environment says; no cookies;
// - one deadline, fixed when the exchange starts (request_timeout), over
//   resolution, connection, handshake, every redirect hop and the reading of
//   the body;
// - "Accept-Encoding: gzip" after the request's own fields; a reply with
//   Content-Encoding gzip (any letter case) arrives decompressed;
// - a reply body of at most max_body_bytes after decompression; a
//   longer one ends the exchange as soon as the cap is passed;
// - the deadline is also checked inside the data path, as each piece of the
//   head or body arrives and as a compressed body is inflated, and every TLS
//   record that carries no application data (a KeyUpdate, a
//   NewSessionTicket, a HelloRequest) hands control back to libcurl's own
//   check, so no reply can hold the call much past it, not even an endless
//   run of such records;
// - redirects followed by the usual browser rules (301/302/303 turn a POST
//   into a GET and drop the body fields; 307/308 keep the method), at most
//   max_requests requests per exchange, and only to https: a Location of
//   any other scheme fails the exchange ("refused a redirect to the scheme
//   \"http\": only https is followed"), and so does one to a URL whose
//   authority carries user information ("refused a redirect to a URL with
//   user information"), both before any connection to it.  Neither text
//   shows user information (the URL is named without it), and no
//   credentials of a Location are ever sent.  A redirect's own body never
//   counts against the body cap: it is read and dropped when it announces a
//   length within max_redirect_body_bytes; one that announces a longer
//   length is not read at all, and one of unknown length is read up to
//   max_redirect_body_bytes and no further.  Past that the transfer ends and
//   the next request goes on a new connection;
// - a reply head within the limits of the linked libcurl, on one header line
//   and on the whole head (README.md gives each build's); a longer one ends
//   the exchange with a text that names the limit.  The trailers after a
//   chunked body count against the head limit too, and are otherwise
//   ignored: they change neither the status nor the head.  Of a head only
//   the fields the client acts on are kept (Location, Content-Encoding,
//   Content-Length, Transfer-Encoding), so its cost in memory does not
//   depend on how many lines it is cut into;
// - no TLS secrets written anywhere: SSLKEYLOGFILE is removed from the
//   environment before libcurl starts, and no key-log callback is set;
// - bounded memory: whatever a server sends, the process that makes one
//   exchange and prints its reply stays below a peak resident size of
//   48 MiB, the static build's head limits included (BENCHMARKS.md
//   has the measured peaks).  The reply decoder's record limit
//   (reply_decoder.h) is part of that bound, and so is the report's: it
//   prints at most twice the body cap (MaxReportBytes, report/print_table.h),
//   drawn row by row, and refuses a larger report before writing anything.
//   The largest report of an honest reply within the cap is 1.7 MB.
// Failures before the final reply head read "Post \"URL\": cause" (the first
// request's method, the URL in progress, which is the Location's once a
// redirect is to be followed); failures while the body is read carry the
// cause alone.
//
// Thread safety: one exchange at a time.  The process's client is configured
// once at start-up and then used by the main routine's single exchange.
#ifndef ORVANEL_CLIENT_SERVICE_CLIENT_H_
#define ORVANEL_CLIENT_SERVICE_CLIENT_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_options.h"
#include "client/error.h"
#include "client/http_message.h"
#include "client/root_index.h"

namespace orvanel {

class TrustStore;  // client/trust_store.h

// The settings named above are those of the client's ClientOptions
// (client/client_options.h).
class HttpsClient {
 public:
  // With the shipped options and no trust store: the deadline is there from
  // the start, the transport only once Configure has run.
  HttpsClient();
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Installs the options and the trust store of the root bundles (their roots
  // are decoded as exchanges verify against them).  Cannot fail.
  // REQUIRES: the bundles and their indexes, and the texts the options point
  // at, outlive the client.
  void Configure(const ClientOptions& options, std::vector<TrustedBundle> roots);

  // One exchange.  REQUIRES: Configure has run.
  Result<Reply> Do(const Request& request);

  const ClientOptions& options() const { return options_; }

 private:
  // One request and its reply, redirects not followed.
  Result<Reply> Perform(const Request& request, std::string_view first_method,
                        std::chrono::steady_clock::time_point deadline);

  // The libcurl handle (CURL*), made at the first exchange and kept for
  // connection reuse.
  Result<void*> Transfer();

  ClientOptions options_;
  std::unique_ptr<TrustStore> trust_;
  void* curl_ = nullptr;  // see Transfer()
};

// The host of a URL as libcurl reads it, an IPv6 literal without its
// brackets (the name the server's certificate is checked against); none
// when libcurl cannot read the URL.
std::optional<std::string> HostOf(const std::string& url);

// The process-wide client, never destroyed.
extern HttpsClient& ServiceClient;

// Completes ServiceClient with the linked ServiceOptions, RootBundle and its
// RootIndex, and the AddedRoots (service_data.h).  Called once by start-up,
// after the command line has been parsed.
void ConfigureServiceClient();

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_SERVICE_CLIENT_H_
