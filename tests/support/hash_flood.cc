#include "tests/support/hash_flood.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace orvanel::testing {
namespace {

// A fixed generator: the same texts on every run.
class XorShift {
 public:
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Printable ASCII but for the blank, '"' and '\\'.
bool Plain(unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '\\'; }

bool AllPlain(std::uint64_t word) {
  for (int i = 0; i < 8; ++i) {
    if (!Plain(static_cast<unsigned char>(word >> (8 * i)))) return false;
  }
  return true;
}

std::uint64_t PlainWord(XorShift& random) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) {
    word |= static_cast<std::uint64_t>(0x23 + random.Next() % 0x39) << (8 * i);  // '#'..'['
  }
  return word;
}

void PutWord(std::string& text, std::size_t at, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) text[at + i] = static_cast<char>(word >> (8 * i));
}

// libstdc++'s _Hash_bytes for 64-bit size_t, over texts of whole 8-byte
// words (read little-endian, as on the x86_64 hosts that build the tests):
//   h = seed ^ (len * mul); per word w: h = (h ^ Mix(w)) * mul;
// then a final mix that is a bijection, so equal h means equal hashes.
constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr std::uint64_t kSeed = 0xc70f6907;

constexpr std::uint64_t ShiftMix(std::uint64_t v) { return v ^ (v >> 47); }

// The inverse of kMul modulo 2^64, by Newton's iteration.
constexpr std::uint64_t Inverse(std::uint64_t a) {
  std::uint64_t x = a;  // right to 3 bits for odd a
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}
constexpr std::uint64_t kMulInverse = Inverse(kMul);
static_assert(kMul * kMulInverse == 1);

std::uint64_t Mix(std::uint64_t word) { return ShiftMix(word * kMul) * kMul; }

// The word w with Mix(w) == mixed (ShiftMix by 47 undoes itself).
std::uint64_t Unmix(std::uint64_t mixed) { return ShiftMix(mixed * kMulInverse) * kMulInverse; }

// Pairs of words that take the hash's state from `from` to `to`, `count`
// of them: the first word chosen, the second solved for.
std::vector<std::string> Steps(std::uint64_t from, std::uint64_t to, std::size_t count,
                               XorShift& random) {
  std::vector<std::string> steps;
  std::string step(16, ' ');
  while (steps.size() < count) {
    const std::uint64_t first = PlainWord(random);
    const std::uint64_t second = Unmix(((from ^ Mix(first)) * kMul) ^ (to * kMulInverse));
    if (!AllPlain(second)) continue;
    PutWord(step, 0, first);
    PutWord(step, 8, second);
    steps.push_back(step);
  }
  return steps;
}

// Each 16 bytes of a text are one of `per_stage` steps between fixed states,
// so that every combination of steps ends in the same state: per_stage^stages
// texts for stages * per_stage solved words.
std::vector<std::string> SolvedCollisions(std::size_t count, std::size_t length) {
  const std::size_t stages = length / 16;
  // The fewest steps per stage whose combinations reach `count`.
  const auto reach = [stages, count](std::size_t per_stage) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < stages && combinations < count; ++i) combinations *= per_stage;
    return combinations >= count;
  };
  std::size_t per_stage = 2;
  while (!reach(per_stage)) ++per_stage;
  XorShift random;
  std::vector<std::vector<std::string>> steps;
  std::uint64_t state = kSeed ^ (length * kMul);
  for (std::size_t i = 0; i < stages; ++i) {
    const std::uint64_t next = random.Next();
    steps.push_back(Steps(state, next, per_stage, random));
    state = next;
  }
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t n = 0; texts.size() < count; ++n) {
    std::string text;
    for (std::size_t i = 0, rest = n; i < stages; ++i, rest /= per_stage) {
      text += steps[i][rest % per_stage];
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<std::string> FoundCollisions(std::size_t count, std::size_t length,
                                         std::size_t buckets) {
  XorShift random;
  std::vector<std::string> texts;
  std::unordered_set<std::string> seen;
  std::string text(length, ' ');
  while (texts.size() < count) {
    for (std::size_t i = 0; i < length; i += 8) PutWord(text, i, PlainWord(random));
    if (std::hash<std::string_view>{}(text) % buckets != 0) continue;
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

}  // namespace

bool MakesFullCollisions() {
#if defined(__GLIBCXX__) && defined(__x86_64__)
  return sizeof(std::size_t) == 8;
#else
  return false;
#endif
}

std::vector<std::string> CollidingTexts(std::size_t count, std::size_t length,
                                        std::size_t buckets) {
  if (MakesFullCollisions()) return SolvedCollisions(count, length);
  return FoundCollisions(count, length, buckets);
}

std::size_t BucketsFor(std::size_t entries) {
  std::unordered_set<std::string_view> index;
  index.reserve(entries);
  return index.bucket_count();
}

}  // namespace orvanel::testing
