// A streaming gzip decoder for a reply body that arrives in pieces.
//
// Concatenated members are decoded one after the other.  The decoded bytes
// go to a sink in pieces of at most 16 KiB, so that a small input that
// inflates to gigabytes is looked at as it grows and can be refused early.
// Failures are error values with the texts the user reads: "gzip: invalid
// header", "gzip: invalid checksum", "flate: corrupt input" for corrupt data,
// "unexpected EOF" for a member cut off, and a text naming zlib's own
// message when the decoder cannot be started.
//
// Not thread-safe: one body, one thread.
#ifndef ORVANEL_CLIENT_GZIP_READER_H_
#define ORVANEL_CLIENT_GZIP_READER_H_

#include <functional>
#include <memory>
#include <string_view>

#include "client/error.h"

struct z_stream_s;  // <zlib.h>

namespace orvanel {

class GzipReader {
 public:
  // Receives decoded bytes; returns false to stop the decoding.
  using Sink = std::function<bool(std::string_view decoded)>;

  GzipReader();
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Decodes the next piece of the input.  Stops early, without error, when
  // the sink returns false; fails on corrupt data, and on every call when
  // the decoder could not be started.
  Result<void> Feed(std::string_view in, const Sink& sink);

  // After the last piece: a member cut off in the middle is an error.
  Result<void> Finish() const;

 private:
  std::unique_ptr<z_stream_s> stream_;
  int init_result_;  // inflateInit2's; anything but Z_OK leaves the reader unusable
  bool member_done_ = false;
  bool in_member_ = false;
};

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_GZIP_READER_H_
