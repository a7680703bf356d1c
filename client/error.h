// The error value of the quotation exchange's operations that can fail: the
// exchange and its transfer, the gzip reader and the reply decoder.  Other
// parts keep error types of their own: the report a text
// (report/print_table.h), the writes to the standard streams a
// std::error_code (text/standard_streams.h), the root bundle's date-line
// check a DistrustLineError (client/root_index.h).
//
// An error carries only the text that finally reaches the user (the failure
// log line shows it after its fixed prefix).  Operations return
// Result<T>; the first error ends an operation and travels up unchanged.
#ifndef ORVANEL_CLIENT_ERROR_H_
#define ORVANEL_CLIENT_ERROR_H_

#include <expected>
#include <string>
#include <utility>

namespace orvanel {

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_ERROR_H_
