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
// A reply of more records than the caller allows fails with
//   reply data exceeded 20971 records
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

// The most records a reply body of at most `body_cap` bytes may decode into:
// one per 200 bytes of the cap, 20,971 under the program's 4 MiB.  The
// service's records take 214 to 230 bytes of JSON each, so no reply of them
// within the cap comes near it (the service lists 27).
constexpr std::size_t MaxReplyRecords(std::size_t body_cap) { return body_cap / 200; }

// Decodes a reply body into at most `max_records` records.
Result<GetLatestBody> DecodeGetLatestBody(std::string_view body, std::size_t max_records);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_REPLY_DECODER_H_
