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
//   reply data exceeded N records
// (N the limit the caller gives: the program's is the max_reply_records of
// its client options) after the whole body was found well-formed and free of
// values of the wrong kind.  The body's size alone does not bound what it
// decodes into: a record costs its ten strings however short its JSON
// (ClientOptions::max_reply_records gives their size by build).
#ifndef ORVANEL_CLIENT_REPLY_DECODER_H_
#define ORVANEL_CLIENT_REPLY_DECODER_H_

#include <cstddef>
#include <string_view>

#include "client/error.h"
#include "client/records.h"

namespace orvanel {

// Decodes a reply body into at most `max_records` records.
Result<GetLatestBody> DecodeGetLatestBody(std::string_view body, std::size_t max_records);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_REPLY_DECODER_H_
