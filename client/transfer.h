// One request and its reply on a libcurl handle, redirects not followed.
//
// A Hop is the state of that round trip, shared with libcurl's callbacks:
// what the request set up, what the reply head and body brought, and the
// error with which a callback ended the transfer.  SetUpTransfer puts every
// option on the handle and checks each; TransferFailure turns how the
// transfer ended into the error the user reads, or nothing when it succeeded.
//
// Internal to the client (service_client.cc); one transfer at a time.
#ifndef ORVANEL_CLIENT_TRANSFER_H_
#define ORVANEL_CLIENT_TRANSFER_H_

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/client_options.h"
#include "client/error.h"
#include "client/gzip_reader.h"
#include "client/http_message.h"

namespace orvanel {

class TrustStore;  // client/trust_store.h

using Clock = std::chrono::steady_clock;

// The client holds trailers to the head limit (kMaxHeadBytes,
// client/client_options.h) as well.
struct Hop {
  // Set before the transfer.
  const ClientOptions* options = nullptr;  // the client's
  TrustStore* trust = nullptr;
  std::string_view first_method;       // named in failures before the final head
  std::string_view url;                // of this request
  std::string host;                    // checked against the server's certificate
  bool added_accept_encoding = false;  // gzip replies are then decoded here
  Clock::time_point deadline;          // of the whole exchange

  // What arrives.
  int status = 0;
  bool head_complete = false;  // the blank line after a final (non-1xx) head
  // Bytes of every header line so far: interim heads, the final head and
  // the trailers after a chunked body.
  std::size_t head_bytes = 0;
  // The reply is a redirect that will be followed: its body is only drained,
  // and nothing that happens to this transfer afterwards is an error.
  bool following = false;
  std::size_t drained = 0;  // bytes of a redirect's body read and dropped
  ReplyHeader header;       // the fields the client acts on (see Keep)
  std::string body;
  std::optional<GzipReader> gzip;
  // The error with which a callback ended the transfer (libcurl itself only
  // learns that a callback refused the data).  The callbacks also watch the
  // deadline: libcurl checks its own time-out only between reads, and one
  // read of a compressed body can take long to inflate.  A read that brings
  // no data at all is cut short in OpenSSL instead (see OnSslContext).
  std::optional<Error> stopped;

  // Refuses the data in hand: the value for a libcurl callback to return.
  std::size_t Stop(Error error);

  // A failure while the body of the final reply is read has no method and
  // URL in front.
  bool ReadingBody() const { return head_complete && !following; }

  Error RequestFailure(std::string_view cause) const;
  Error Timeout() const;
  // The head, or the head and trailers, passed kMaxHeadBytes.
  Error HeadTooLong() const;

  // Keeps a field of the final head when the client acts on it (Location,
  // Content-Encoding, Content-Length, Transfer-Encoding), the first of each
  // name; every other field is dropped as it arrives.
  void Keep(std::string_view name, std::string_view value);

  // Adds decoded body bytes, refusing any beyond the options' max_body_bytes.
  bool AppendBody(std::string_view piece);
  // Whether the transfer goes on to the body: not for a redirect whose
  // announced body is too long to drain.
  bool OnHeadComplete();
  // Reads and drops a piece of a redirect's body; false ends the transfer.
  bool Drain(std::size_t piece);

  // libcurl's callbacks; `user` is the Hop.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
  static CURLcode OnSslContext(CURL* curl, void* ssl_ctx, void* user);
};

// The milliseconds left until `deadline`, rounded up; 0 or less once passed.
long RemainingMs(Clock::time_point deadline);

// Sets every option of one transfer of `hop`'s request: `method` to
// `wire_url` with the `header` lines, within `remaining_ms`, libcurl's
// failure texts into `error_buffer` (CURL_ERROR_SIZE bytes).  The first
// option libcurl refuses ends the set-up with a text naming it.
Result<void> SetUpTransfer(CURL* curl, Hop& hop, const std::string& method,
                           const std::string& wire_url, curl_slist* header, char* error_buffer,
                           long remaining_ms);

// Takes the request's own pointers off the handle again, so that nothing on
// it points at memory of a finished transfer.
Result<void> ClearTransfer(CURL* curl);

// The error a finished transfer ended with (`rc` is curl_easy_perform's),
// or nothing when the reply is complete.  A redirect to follow is never an
// error, however its body ended.
std::optional<Error> TransferFailure(CURL* curl, CURLcode rc, const Hop& hop,
                                     const char* error_buffer);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_TRANSFER_H_
