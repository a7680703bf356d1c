// Fuzz target: reply bytes to records or an error.
//
// Beyond not crashing, it checks that the syntax check and the JSON library
// agree: whatever passes the check must parse (a library error would surface
// as an "[json.exception" text), and a text the library accepts must not be
// refused as a syntax error (nesting beyond the depth limit aside).  The
// library reads a NUL byte as the end of its input, so texts holding one are
// left out of that comparison.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/reply_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const orvanel::Result<orvanel::GetLatestBody> decoded = orvanel::DecodeGetLatestBody(body);
  if (decoded) return 0;
  const std::string& message = decoded.error().message;
  if (message.starts_with("[json.exception")) std::abort();
  const bool syntax_error = message.starts_with("invalid character") ||
                            message == "unexpected end of JSON input";
  if (syntax_error && message.find("exceeded max depth") == std::string::npos &&
      body.find('\0') == std::string_view::npos && nlohmann::json::accept(body)) {
    std::abort();
  }
  return 0;
}
