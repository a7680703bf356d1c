// Fuzz target: reply bytes to records or an error.
//
// Beyond not crashing, it checks what holds for every input: an error is one
// of the decoder's own kinds (a syntax error or a value of the wrong kind),
// and every decoded text is valid UTF-8, since invalid bytes and unpaired
// surrogate escapes are replaced while decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/client_options.h"
#include "client/reply_decoder.h"
#include "text/utf8.h"

namespace {

bool IsDecoderError(const std::string& message) {
  return message.starts_with("invalid character ") || message == "unexpected end of JSON input" ||
         message.starts_with("json: cannot unmarshal ") ||
         message.starts_with("reply data exceeded ");
}

bool TextsAreValidUtf8(const orvanel::GetLatestBody& body) {
  if (!orvanel::text::IsValidUtf8(body.Message)) return false;
  for (const orvanel::GetLatestData& record : body.Data) {
    for (const std::string* text :
         {&record.CurrencyType, &record.CurrencyCHName, &record.CurrencyENName, &record.Reference,
          &record.ForeignBuy, &record.ForeignSell, &record.CashBuy, &record.CashSell,
          &record.PublishDate, &record.PublishTime}) {
      if (!orvanel::text::IsValidUtf8(*text)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The record limit of the program's 4 MiB bodies.
  const orvanel::Result<orvanel::GetLatestBody> decoded =
      orvanel::DecodeGetLatestBody(body, orvanel::ClientOptions{}.max_reply_records());
  if (decoded ? !TextsAreValidUtf8(*decoded) : !IsDecoderError(decoded.error().message)) {
    std::abort();
  }
  return 0;
}
