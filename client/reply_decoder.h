// Decoding of the quotation service's JSON reply into GetLatestBody.
//
// The whole body must be well-formed JSON: a syntax error anywhere decodes
// nothing, and wins over a value of the wrong kind met before it.  It reads,
// for example,
//   invalid character '<' looking for beginning of value
//   unexpected end of JSON input
// The body is read once; the value is decoded by these rules:
//  - object keys match a field's key exactly, else ignoring letter case with
//    simple case folding (so "CODE", "Data" and "currencytype" match); other
//    keys are skipped, whatever their values;
//  - an absent key or a null leaves the field at its initial value; null for
//    "data" gives an empty list, a null element an all-empty record, a null
//    body an empty reply;
//  - a value of the wrong kind fails the decode: decoding goes on, and the
//    first mismatch is reported, naming the JSON kind found, the field and the
//    expected type;
//  - "code" must be an integer literal (no fraction, no exponent) within the
//    signed 32-bit range;
//  - texts are decoded by the JSON rules; bytes that are not valid UTF-8 and
//    unpaired surrogate escapes become U+FFFD.
// Nesting deeper than 10,000 levels is refused as a syntax error.
//
// A reply of more than kMaxReplyRecords records fails with
//   reply data exceeded 20000 records
// after the whole body was found well-formed and free of values of the wrong
// kind.  The body's size alone does not bound what it decodes into: each
// record takes some 320 bytes however short its JSON, so a 4 MiB body of
// "{}," would otherwise make 1.4 million of them.
#ifndef ORVANEL_CLIENT_REPLY_DECODER_H_
#define ORVANEL_CLIENT_REPLY_DECODER_H_

#include <cstddef>
#include <string_view>

#include "client/error.h"
#include "client/records.h"

namespace orvanel {

// The most records a reply may hold.  The service lists 27 currencies; a
// list of every currency there is has fewer than 200, and 20,000 records of
// its kind take about 4.5 MB of JSON, past the reply body cap.
inline constexpr std::size_t kMaxReplyRecords = 20000;

Result<GetLatestBody> DecodeGetLatestBody(std::string_view body);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_REPLY_DECODER_H_
