/*
 * Computes SipHash over a byte string and draws the key this process uses with it. One template
 * does the hashing: it absorbs the input as 64-bit words into a four-word state, mixes further and
 * folds the state into the result. The key comes from the first random source that fills all 16
 * bytes, or else from a hash of the exec's bytes. It then stays fixed, since hashes taken under
 * different keys cannot be compared.
 */
#include "texttable/keyed_hash.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace orvanel::texttable {
namespace {

// REQUIRES: 0 < b < 64, since a shift by 64 is undefined.
std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Little-endian load of `n` <= 8 bytes, whatever the machine's byte order:
// the boards include big-endian MIPS.
std::uint64_t Load(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The cast to unsigned char keeps bytes from 0x80 up from sign-extending over the higher ones.
    // Bytes 01 02 load as 0x0201.
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
  }

  void Absorb(std::uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) Round();
    v0 ^= m;
  }
};

template <int kCompressionRounds, int kFinalRounds>
std::uint64_t SipHash(const SipKey& key, std::string_view data) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
             key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = data.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.Absorb(Load(data.data() + i, 8), kCompressionRounds);
  // The tail is at most 7 bytes, so the length's low byte has bits 56 to 63 to itself. Of 13
  // bytes, 8 go through the loop and 5 join 0x0D here. Without the length, a tail and the same
  // tail plus a zero byte would give one word.
  const std::uint64_t last = (static_cast<std::uint64_t>(data.size()) << 56) |
                             Load(data.data() + whole, data.size() - whole);
  s.Absorb(last, kCompressionRounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < kFinalRounds; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

bool ReadAll(int fd, unsigned char* buf, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file counts as failure, so a partly filled buffer is not accepted.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool FromGetrandom(unsigned char* buf, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::getrandom(buf + got, size - got, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool FromUrandom(unsigned char* buf, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = ReadAll(fd, buf, size);
  ::close(fd);
  return ok;
}

// The exec's random bytes also seed the C library's stack guard, so they
// are hashed, under a key made of this process's addresses, before use.
SipKey FromExecRandom() {
  unsigned char random[16] = {};
  if (const auto* at_random = reinterpret_cast<const unsigned char*>(::getauxval(AT_RANDOM))) {
    std::memcpy(random, at_random, sizeof random);
  }
  const std::string_view bytes(reinterpret_cast<const char*>(random), sizeof random);
  const SipKey mix{reinterpret_cast<std::uintptr_t>(&random),
                   reinterpret_cast<std::uintptr_t>(&FromExecRandom)};
  // Swapping the halves of mix sets the two words apart; under one key the same bytes would give
  // k1 equal to k0.
  return {SipHash24(mix, bytes), SipHash24({mix.k1, mix.k0}, bytes)};
}

SipKey DrawKey() {
  unsigned char bytes[16];
  // Each source fills from the start, so bytes left by a getrandom that failed part way are
  // overwritten.
  if (FromGetrandom(bytes, sizeof bytes) || FromUrandom(bytes, sizeof bytes)) {
    return {Load(reinterpret_cast<const char*>(bytes), 8),
            Load(reinterpret_cast<const char*>(bytes) + 8, 8)};
  }
  return FromExecRandom();
}

}  // namespace

std::uint64_t SipHash24(const SipKey& key, std::string_view data) {
  return SipHash<2, 4>(key, data);
}

std::uint64_t SipHash13(const SipKey& key, std::string_view data) {
  return SipHash<1, 3>(key, data);
}

const SipKey& ProcessSipKey() {
  // Initialised once; concurrent first callers wait for it.
  static const SipKey key = DrawKey();
  return key;
}

}  // namespace orvanel::texttable
