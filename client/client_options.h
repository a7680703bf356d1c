// The quotation client's settings, in one place.
//
// A default-constructed ClientOptions holds the shipped values: the program
// uses it as it is, and the test build and the benchmarks change only the
// fields they need (tests/app/testbuild_service_data.cc).  The client reads
// them from the options it was configured with and nowhere else.
//
// The reply-head limits below are not settings of the client but facts of
// the linked libcurl, stated here as the build was configured with them.
#ifndef ORVANEL_CLIENT_CLIENT_OPTIONS_H_
#define ORVANEL_CLIENT_CLIENT_OPTIONS_H_

#include <chrono>
#include <cstddef>
#include <string_view>

namespace orvanel {

struct ClientOptions {
  // The quotation endpoint: https, the service's host, the default port, the path.
  std::string_view get_latest_url = "https://papi.icbc.com.cn/exchanges/ns/getLatest";

  // The one deadline of an exchange, over every request, redirect and body read.
  std::chrono::milliseconds request_timeout{5000};

  // The largest reply body accepted, counted after decompression.  The
  // service's real reply is about 6 KB (27 currencies); a list of every
  // currency in the world would still be under 50 KB.  The cap is hundreds
  // of times that, while a body at the cap still decodes and prints within a
  // few tens of MiB of memory on a 64 MB board.  Without a cap an endless or
  // highly compressed reply would take all the memory there is.
  std::size_t max_body_bytes = std::size_t{4} << 20;

  // Requests sent in one exchange at most: a redirect in the reply to the
  // last of them ends the exchange.
  int max_requests = 10;

  // A redirect's own body is read and dropped only when it announces no
  // length or one within this, and stops being read past it.  Reading a
  // small body lets the connection serve the next request; a longer one is
  // not worth the wait, so its transfer ends and its connection closes.
  std::size_t max_redirect_body_bytes = std::size_t{2} << 10;

  // The key-exchange groups offered, in OpenSSL's list syntax: the hybrid
  // post-quantum group first, with key shares ("*") for it and for X25519 so
  // that a server without the hybrid group answers without a
  // HelloRetryRequest.
  std::string_view groups = "*X25519MLKEM768:*X25519:P-256:P-384:P-521";

  // The groups offered when the linked OpenSSL refuses `groups` (one without
  // the hybrid group or the "*" syntax, before 3.5); the first gets the key share.
  std::string_view classic_groups = "X25519:P-256:P-384:P-521";

  // The most records a reply body may decode into: one per 200 bytes of the
  // body cap.  A record is ten strings however short its JSON (320 bytes in
  // a 64-bit libstdc++ build, 240 with a 64-bit libc++, 120 on the 32-bit
  // boards), so a body of "{}," would otherwise make one per three bytes.
  // The service's records take 214 to 230 bytes of JSON each, so no honest
  // reply within the cap comes near it.
  constexpr std::size_t max_reply_records() const { return max_body_bytes / 200; }
};

// The reply-head limits compiled into the linked libcurl: one header line,
// and every line of a head together.  Debian's libcurl keeps libcurl's own
// (client/CMakeLists.txt states them); the static builds compile theirs in
// tools/static/build-deps.sh, which hands them to the build.
inline constexpr std::size_t kMaxHeaderLineBytes = ORVANEL_CURL_MAX_HEADER_LINE;
inline constexpr std::size_t kMaxHeadBytes = ORVANEL_CURL_MAX_HEAD;

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_CLIENT_OPTIONS_H_
