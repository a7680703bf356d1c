/*
 * Runs each piece of input through one zlib stream and a 16 KiB stack buffer whose content goes to
 * the sink. The stream and two flags last from one Feed to the next, so a member may be split
 * anywhere between pieces. Finish belongs after the last Feed.
 */
#include "client/gzip_reader.h"

#include <zlib.h>

#include <string>

namespace orvanel {

// 16 + MAX_WBITS: a gzip wrapper, not zlib's own.
GzipReader::GzipReader()
    : stream_(std::make_unique<z_stream_s>()),
      init_result_(inflateInit2(stream_.get(), 16 + MAX_WBITS)) {}

GzipReader::~GzipReader() {
  if (init_result_ == Z_OK) inflateEnd(stream_.get());
}

Result<void> GzipReader::Feed(std::string_view in, const Sink& sink) {
  if (init_result_ != Z_OK) {
    return Fail("gzip: cannot start the decoder: " +
                std::string(stream_->msg != nullptr ? stream_->msg : zError(init_result_)));
  }
  z_stream& stream = *stream_;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  unsigned char buffer[16384];
  while (stream.avail_in > 0) {
    // The restart waits for further input, so a body that ends with its member needs none.
    if (member_done_) {
      if (inflateReset(&stream) != Z_OK) return Fail("gzip: cannot restart the decoder");
      member_done_ = false;
    }
    in_member_ = true;
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    const int rc = inflate(&stream, Z_NO_FLUSH);
    // The sink is called before rc is looked at, so bytes decoded ahead of a corrupt spot still
    // reach it. A stop here leaves in_member_ set, and Finish would then fail.
    if (!sink(
            std::string_view(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out))) {
      return {};
    }
    if (rc == Z_STREAM_END) {
      member_done_ = true;
      in_member_ = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      const std::string_view msg = stream.msg != nullptr ? stream.msg : "";
      // The order matters: zlib's "incorrect header check" holds both words, while "incorrect data
      // check" holds only the second.
      return Fail(msg.find("header") != std::string_view::npos  ? "gzip: invalid header"
                  : msg.find("check") != std::string_view::npos ? "gzip: invalid checksum"
                                                                : "flate: corrupt input");
    }
  }
  return {};
}

Result<void> GzipReader::Finish() const {
  // Empty input never sets the flag, so it passes.
  if (in_member_) return Fail("unexpected EOF");
  return {};
}

}  // namespace orvanel
