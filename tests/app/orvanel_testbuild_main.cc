// The test build of orvanel: the same program, pointed at a loopback stand-in
// with a test CA.  Built for the whole-program tests only and never installed;
// the shipped program has no way to change its endpoint or trust store.
//
//   ORVANEL_TEST_URL    the quotation endpoint (https://localhost:PORT/...)
//   ORVANEL_TEST_ROOTS  a PEM file used in place of the compiled-in bundle
//   ORVANEL_TEST_MAX_BODY  optional: the reply body cap in bytes, for
//                       benchmarks that time replies larger than the
//                       shipped cap
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/orvanel.h"

int main(int argc, char** argv) {
  const char* url = std::getenv("ORVANEL_TEST_URL");
  const char* roots = std::getenv("ORVANEL_TEST_ROOTS");
  if (url == nullptr || roots == nullptr) {
    std::fputs("orvanel_testbuild: set ORVANEL_TEST_URL and ORVANEL_TEST_ROOTS\n", stderr);
    return 125;
  }
  // Read in one go with the C library: the benchmarks count this program's
  // instructions, and a stream read of a whole root list would add its own.
  std::string pem;
  if (std::FILE* file = std::fopen(roots, "rb")) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      pem.append(buffer, n);
    std::fclose(file);
  }
  orvanel::ServiceEndpoint endpoint{pem, url};
  if (const char* max_body = std::getenv("ORVANEL_TEST_MAX_BODY")) {
    endpoint.max_body_bytes = std::strtoull(max_body, nullptr, 10);
  }
  return orvanel::RunOrvanel(argc, argv, endpoint);
}
