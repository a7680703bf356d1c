// A keyed hash for tables whose keys come from outside the program.
//
// A hash table keyed by a server's texts is only as fast as its buckets are
// short.  The standard library's string hash is unseeded and public, so a
// server that knows it can send thousands of texts that share one bucket and
// make every lookup walk them all.  SipHash (Aumasson and Bernstein) keyed
// with a secret that each process draws from the system's random source
// leaves a server nothing to aim at: without the key, which texts collide
// cannot be known.
//
// SipHashKey() is drawn once, at its first call, from getrandom(); where that
// cannot answer (a kernel without it, a board so early in its boot that the
// pool is not ready) it falls back to /dev/urandom, and last to the 16
// random bytes the kernel hands every process at exec (AT_RANDOM), hashed
// so that they do not show.  Safe from any thread; nothing fails.
#ifndef ORVANEL_TEXTTABLE_KEYED_HASH_H_
#define ORVANEL_TEXTTABLE_KEYED_HASH_H_

#include <cstdint>
#include <string_view>

namespace orvanel::texttable {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-2-4, the reference form (its published test vectors hold).
std::uint64_t SipHash24(const SipKey& key, std::string_view data);

// SipHash-1-3: fewer rounds, the form hash tables use where speed counts
// and outputs are never shown.
std::uint64_t SipHash13(const SipKey& key, std::string_view data);

// The process's secret key, drawn at the first call.
const SipKey& ProcessSipKey();

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_KEYED_HASH_H_
