// The test build's service data: the same program as the shipped one,
// pointed at a loopback stand-in with a test CA.  Linked into the test build
// only, which is never installed; the shipped program has no way to change
// its endpoint or trust store.
//
//   ORVANEL_TEST_URL       the quotation endpoint (https://localhost:PORT/...)
//   ORVANEL_TEST_ROOTS     a PEM file used in place of the compiled-in bundle
//   ORVANEL_TEST_MAX_BODY  optional: the reply body cap in bytes, for
//                          benchmarks that time replies larger than the
//                          shipped cap
//
// They are read as the program starts, before main; without the first two
// the run ends there with status 125.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/service_client.h"
#include "client/service_data.h"

namespace orvanel {
namespace {

const char* Required(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    std::fputs("orvanel_testbuild: set ORVANEL_TEST_URL and ORVANEL_TEST_ROOTS\n", stderr);
    std::_Exit(125);
  }
  return value;
}

// Read in one go with the C library: the benchmarks count this program's
// instructions, and a stream read of a whole root list would add its own.
std::string ReadFile(const char* path) {
  std::string text;
  if (std::FILE* file = std::fopen(path, "rb")) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

std::size_t BodyCap() {
  const char* cap = std::getenv("ORVANEL_TEST_MAX_BODY");
  return cap != nullptr ? std::strtoull(cap, nullptr, 10) : kMaxReplyBodyBytes;
}

const std::string test_roots = ReadFile(Required("ORVANEL_TEST_ROOTS"));

}  // namespace

std::string_view RootBundle() { return test_roots; }

const std::string_view GetLatestURL = Required("ORVANEL_TEST_URL");

const std::size_t ReplyBodyCap = BodyCap();

}  // namespace orvanel
