// The test build's service data: the same program as the shipped one,
// pointed at a loopback stand-in with a test CA.  Linked into the test build
// only, which is never installed; the shipped program has no way to change
// its endpoint or trust store.
//
//   ORVANEL_TEST_URL       the quotation endpoint (https://localhost:PORT/...)
//   ORVANEL_TEST_ROOTS     a PEM file of roots trusted beside the compiled-in
//                          bundle (the stand-in's CA), indexed at the first
//                          exchange as any bundle without an index
//   ORVANEL_TEST_COMPILED_ROOTS  optional: 0 leaves the compiled-in bundle
//                          out, so that the file's roots are the only ones
//                          (the benchmarks' one-root floor)
//   ORVANEL_TEST_MAX_BODY  optional: the reply body cap in bytes, for
//                          benchmarks that time replies larger than the
//                          shipped cap
//   ORVANEL_TEST_DEADLINE_MS  optional: the exchange's deadline in
//                          milliseconds, for scripts that want the texts of
//                          a deadline without waiting out the shipped one
//   ORVANEL_TEST_CURL_TEXTS  optional: "easy" or "url" prints the linked
//                          libcurl's own text of each code, from 0 up
//                          (curl_easy_strerror, curl_url_strerror), one a
//                          line, and ends the run there with status 0, so
//                          that tests can compare the program's failure
//                          texts with the libcurl it was built with
//   ORVANEL_TEST_CURL_TEXT  optional: the name of a libcurl code that scripts
//                          ask for (CURLE_COULDNT_CONNECT) prints its text
//                          alone, and ends the run there with status 0, so
//                          that they name the code instead of counting lines
//   ORVANEL_TEST_MEMO_FLOOD  optional: a size in bytes; prints a reply body
//                          of at most that size whose texts collide in this
//                          build's own standard string hash
//                          (tests/support/hash_flood.h: the standard library
//                          and word size are the target's), and ends the run
//                          there with status 0
//   ORVANEL_TEST_FACTS     optional: 1 prints the shipped program's client
//                          options, one name=value a line (get_latest_url,
//                          service_host, request_timeout_ms, max_body_bytes,
//                          max_reply_records, max_redirect_body_bytes, the
//                          report's bound for that body cap, max_report_bytes,
//                          and the head limits of the linked libcurl as this
//                          build was configured with them: max_header_line_bytes,
//                          max_head_bytes), and ends the run there with
//                          status 0, so that scripts and the documents' test
//                          take them from the build instead of copying them
//
// With the compiled-in bundle the test build verifies as the program does:
// through the bundle's compiled index, decoding only the roots a chain asks
// for.
//
// Everything else is the shipped options.  They are read as the program
// starts, before main; without the first two the run ends there with status
// 125 (unless ORVANEL_TEST_CURL_TEXTS, ORVANEL_TEST_CURL_TEXT,
// ORVANEL_TEST_MEMO_FLOOD or ORVANEL_TEST_FACTS ends it first).
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/client_options.h"
#include "client/compiled_roots.h"
#include "client/service_client.h"
#include "client/service_data.h"
#include "report/print_table.h"
#include "tests/support/reply_fillings.h"

namespace orvanel {
namespace {

// Runs first of this file's start-up work, before anything is required.
const bool curl_texts_printed = [] {
  const char* kind = std::getenv("ORVANEL_TEST_CURL_TEXTS");
  if (kind == nullptr) return false;
  if (std::string_view(kind) == "easy") {
    for (int code = 0; code < CURL_LAST; ++code) {
      std::printf("%s\n", curl_easy_strerror(static_cast<CURLcode>(code)));
    }
  } else if (std::string_view(kind) == "url") {
    for (int code = 0; code < CURLUE_LAST; ++code) {
      std::printf("%s\n", curl_url_strerror(static_cast<CURLUcode>(code)));
    }
  } else {
    std::fputs("orvanel_testbuild: ORVANEL_TEST_CURL_TEXTS is easy or url\n", stderr);
    std::_Exit(125);
  }
  std::fflush(stdout);
  std::_Exit(0);
}();

// The libcurl codes whose text scripts ask for by name: a name keeps meaning
// one code whatever libcurl's numbering or the shape of the list above.
constexpr struct {
  std::string_view name;
  CURLcode code;
} kNamedCurlCodes[] = {
    {"CURLE_COULDNT_CONNECT", CURLE_COULDNT_CONNECT},
};

const bool curl_text_printed = [] {
  const char* name = std::getenv("ORVANEL_TEST_CURL_TEXT");
  if (name == nullptr) return false;
  for (const auto& named : kNamedCurlCodes) {
    if (named.name == name) {
      std::printf("%s\n", curl_easy_strerror(named.code));
      std::fflush(stdout);
      std::_Exit(0);
    }
  }
  std::fprintf(stderr, "orvanel_testbuild: ORVANEL_TEST_CURL_TEXT names no code it knows: %s\n",
               name);
  std::_Exit(125);
}();

const bool facts_printed = [] {
  const char* wanted = std::getenv("ORVANEL_TEST_FACTS");
  if (wanted == nullptr) return false;
  if (std::string_view(wanted) != "1") {
    std::fputs("orvanel_testbuild: ORVANEL_TEST_FACTS is 1\n", stderr);
    std::_Exit(125);
  }
  const ClientOptions shipped;
  std::printf("get_latest_url=%.*s\n", static_cast<int>(shipped.get_latest_url.size()),
              shipped.get_latest_url.data());
  std::printf("service_host=%s\n",
              HostOf(std::string(shipped.get_latest_url)).value_or("").c_str());
  std::printf("request_timeout_ms=%lld\n", static_cast<long long>(shipped.request_timeout.count()));
  std::printf("max_body_bytes=%zu\n", shipped.max_body_bytes);
  std::printf("max_reply_records=%zu\n", shipped.max_reply_records());
  std::printf("max_redirect_body_bytes=%zu\n", shipped.max_redirect_body_bytes);
  std::printf("max_report_bytes=%zu\n", MaxReportBytes(shipped.max_body_bytes));
  std::printf("max_header_line_bytes=%zu\n", kMaxHeaderLineBytes);
  std::printf("max_head_bytes=%zu\n", kMaxHeadBytes);
  std::fflush(stdout);
  std::_Exit(0);
}();

const bool memo_flood_printed = [] {
  const char* bytes = std::getenv("ORVANEL_TEST_MEMO_FLOOD");
  if (bytes == nullptr) return false;
  char* end = nullptr;
  const unsigned long long size = std::strtoull(bytes, &end, 10);
  if (*bytes == '\0' || *end != '\0') {
    std::fputs("orvanel_testbuild: ORVANEL_TEST_MEMO_FLOOD is a size in bytes\n", stderr);
    std::_Exit(125);
  }
  const std::string body = testing::MemoFloodFilling(static_cast<std::size_t>(size));
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}();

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

// An optional number from the environment, or `otherwise`.
std::size_t NumberOr(const char* name, std::size_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : otherwise;
}

ClientOptions TestOptions() {
  ClientOptions options;
  options.get_latest_url = Required("ORVANEL_TEST_URL");
  options.max_body_bytes = NumberOr("ORVANEL_TEST_MAX_BODY", options.max_body_bytes);
  options.request_timeout = std::chrono::milliseconds(
      NumberOr("ORVANEL_TEST_DEADLINE_MS", options.request_timeout.count()));
  return options;
}

const ClientOptions test_options = TestOptions();

const std::string test_roots = ReadFile(Required("ORVANEL_TEST_ROOTS"));

bool CompiledRootsTrusted() {
  const char* compiled = std::getenv("ORVANEL_TEST_COMPILED_ROOTS");
  return compiled == nullptr || std::string_view(compiled) != "0";
}

}  // namespace

ClientOptions ServiceOptions() { return test_options; }

std::string_view RootBundle() {
  return CompiledRootsTrusted() ? CompiledRootBundle() : std::string_view();
}

std::span<const RootIndexEntry> RootIndex() {
  return CompiledRootsTrusted() ? CompiledRootIndex() : std::span<const RootIndexEntry>();
}

std::string_view AddedRoots() { return test_roots; }

}  // namespace orvanel
