// How a transfer ended, as the error the user reads.
#include <openssl/x509.h>

#include <optional>
#include <string>

#include "client/transfer.h"

namespace orvanel {
namespace {

std::string VerifyFailureText(long result, std::string_view host) {
  std::string cause = "tls: failed to verify certificate: ";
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

// The cause of a failure that libcurl met while reading a reply head, when
// the head passed one of libcurl's limits.  libcurl's own texts for these
// name no limit, and a line too long even reads as "Out of memory".
std::optional<std::string> HeadLimitCause(CURL* curl, CURLcode rc) {
  // libcurl counts each line into the head's size before it compares the
  // total with its limit.
  long head_size = 0;
  if (curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &head_size) == CURLE_OK &&
      static_cast<std::size_t>(head_size) > kMaxHeadBytes) {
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

}  // namespace

std::optional<Error> TransferFailure(CURL* curl, CURLcode rc, const Hop& hop,
                                     const char* error_buffer) {
  // Once the reply is a redirect to follow, how its body ended does not
  // matter: read to its end, cut short here, or broken off, the exchange
  // goes on to the Location, and a failure there names that URL.
  if (hop.following) return std::nullopt;
  if (hop.stopped) return *hop.stopped;
  if (rc == CURLE_OPERATION_TIMEDOUT) return hop.Timeout();
  if (rc != CURLE_OK && !hop.head_complete) {
    if (std::optional<std::string> cause = HeadLimitCause(curl, rc)) {
      return hop.RequestFailure(*cause);
    }
  }
  if (rc == CURLE_PEER_FAILED_VERIFICATION) {
    long verify = X509_V_OK;
    if (curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK &&
        verify != X509_V_OK) {
      return hop.RequestFailure(VerifyFailureText(verify, hop.host));
    }
  }
  const bool reading_body = hop.ReadingBody();
  if (rc == CURLE_PARTIAL_FILE && reading_body) return Error{"unexpected EOF"};
  if (rc != CURLE_OK) {
    const std::string cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    return reading_body ? Error{cause} : hop.RequestFailure(cause);
  }
  if (hop.gzip) {
    if (Result<void> finished = hop.gzip->Finish(); !finished) return finished.error();
  }
  return std::nullopt;
}

}  // namespace orvanel
