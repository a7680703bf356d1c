/*
 * Compresses test data with zlib, either as one whole gzip member or as two stretches of an
 * unfinished one. A single z_stream carries its state through successive Deflate calls, so the
 * second zero stretch continues the first and has no gzip header. Both stretches are built on the
 * first call and then kept.
 */
#include "tests/support/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace orvanel::testing {
namespace {

// Compresses `in` with `flush` and appends what deflate produced to `out`.
void Deflate(z_stream& z, std::string_view in, int flush, std::string& out) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  unsigned char buffer[65536];
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int rc = deflate(&z, flush);
    // Z_BUF_ERROR is no failure here: when output exactly filled the buffer, the loop calls again
    // and may find nothing left to write.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("deflate");
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
  } while (z.avail_out == 0 || z.avail_in > 0);
}

void StartGzip(z_stream& z) {
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
}

// 64 MiB of zeros, ended by a full flush.
std::string ZeroStretch(z_stream& z) {
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  for (int i = 0; i < 63; ++i) Deflate(z, zeros, Z_NO_FLUSH, out);
  Deflate(z, zeros, Z_FULL_FLUSH, out);
  return out;
}

}  // namespace

std::string Gzip(std::string_view data) {
  z_stream z{};
  StartGzip(z);
  std::string out;
  Deflate(z, data, Z_FINISH, out);
  deflateEnd(&z);
  return out;
}

const EndlessGzip& EndlessZeros() {
  static const EndlessGzip stream = [] {
    z_stream z{};
    StartGzip(z);
    EndlessGzip s;
    s.start = ZeroStretch(z);
    s.repeat = ZeroStretch(z);
    deflateEnd(&z);
    return s;
  }();
  return stream;
}

}  // namespace orvanel::testing
