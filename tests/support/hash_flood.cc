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

// A word of the hash, read from text as the hash reads it: in the machine's
// own byte order (both libraries load words with memcpy).
template <typename Word>
Word Load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

template <typename Word>
bool AllPlain(Word word) {
  char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  for (const char c : bytes) {
    if (!Plain(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void PutPlain(std::string& text, std::size_t at, std::size_t length, XorShift& random) {
  for (std::size_t i = 0; i < length; ++i) {
    text[at + i] = static_cast<char>(0x23 + random.Next() % 0x39);  // '#'..'['
  }
}

// The inverse of an odd number modulo 2^bits, by Newton's iteration.
template <typename Word>
constexpr Word Inverse(Word a) {
  Word x = a;  // right to 3 bits for odd a
  for (int i = 0; i < 5; ++i) x = static_cast<Word>(x * (2 - a * x));
  return x;
}

// The two word hashes, each a chain of steps that can be undone:
//   libstdc++'s _Hash_bytes, 64-bit: h = seed ^ (len * kMul);
//     per word w: h = (h ^ Mix(w)) * kMul, Mix(w) = ShiftMix(w * kMul) * kMul,
//     ShiftMix(v) = v ^ (v >> 47);
//   libc++'s murmur2, 32-bit: h = len;
//     per word w: h = (h * kMul) ^ Mix(w), Mix(w) = ((w*kMul) ^ (w*kMul >> 24)) * kMul;
// each then ends in a mix that is a bijection, so equal states give equal
// hashes.  A shift by half the word or more undoes itself.
struct LibstdcxxHash64 {
  using Word = std::uint64_t;
  static constexpr Word kMul = (Word{0xc6a4a793} << 32) + 0x5bd1e995;
  static constexpr Word kInverse = Inverse(kMul);
  static constexpr int kShift = 47;
  static Word Start(std::size_t length) { return 0xc70f6907 ^ (length * kMul); }
  static Word Shift(Word v) { return v ^ (v >> kShift); }
  static Word Mix(Word w) { return Shift(w * kMul) * kMul; }
  static Word Unmix(Word m) { return Shift(m * kInverse) * kInverse; }
  static Word Step(Word h, Word w) { return (h ^ Mix(w)) * kMul; }
  // The word w with Step(h, w) == to.
  static Word Solve(Word h, Word to) { return Unmix(h ^ (to * kInverse)); }
};

struct LibcxxHash32 {
  using Word = std::uint32_t;
  static constexpr Word kMul = 0x5bd1e995;
  static constexpr Word kInverse = Inverse(kMul);
  static constexpr int kShift = 24;
  static Word Start(std::size_t length) { return static_cast<Word>(length); }
  static Word Shift(Word v) { return v ^ (v >> kShift); }
  static Word Mix(Word w) { return Shift(w * kMul) * kMul; }
  static Word Unmix(Word m) { return Shift(m * kInverse) * kInverse; }
  static Word Step(Word h, Word w) { return (h * kMul) ^ Mix(w); }
  static Word Solve(Word h, Word to) { return Unmix((h * kMul) ^ to); }
};
static_assert(LibstdcxxHash64::kMul * LibstdcxxHash64::kInverse == 1);
static_assert(static_cast<std::uint32_t>(LibcxxHash32::kMul * LibcxxHash32::kInverse) == 1);

// Pairs of words that take the hash's state from `from` to `to`, `count`
// of them: the first word chosen, the second solved for.
template <typename Hash>
std::vector<std::string> Steps(typename Hash::Word from, typename Hash::Word to, std::size_t count,
                               XorShift& random) {
  using Word = typename Hash::Word;
  std::vector<std::string> steps;
  std::string step(2 * sizeof(Word), ' ');
  while (steps.size() < count) {
    PutPlain(step, 0, sizeof(Word), random);
    const Word second = Hash::Solve(Hash::Step(from, Load<Word>(step.data())), to);
    if (!AllPlain(second)) continue;
    std::memcpy(step.data() + sizeof(Word), &second, sizeof second);
    steps.push_back(step);
  }
  return steps;
}

// Each pair of words of a text is one of `per_stage` steps between fixed
// states, so that every combination of steps ends in the same state:
// per_stage^stages texts for stages * per_stage solved words.
template <typename Hash>
std::vector<std::string> SolvedCollisions(std::size_t count, std::size_t length) {
  using Word = typename Hash::Word;
  const std::size_t stages = length / (2 * sizeof(Word));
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
  Word state = Hash::Start(length);
  for (std::size_t i = 0; i < stages; ++i) {
    const auto next = static_cast<Word>(random.Next());
    steps.push_back(Steps<Hash>(state, next, per_stage, random));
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

// Texts tried one after another, each a fresh plain start whose last 8
// bytes are varied until its hash falls into bucket 0: one random word a
// try, so that the hash is most of the cost.
std::vector<std::string> FoundCollisions(std::size_t count, std::size_t length,
                                         std::size_t buckets) {
  XorShift random;
  std::vector<std::string> texts;
  std::unordered_set<std::string> seen;
  std::string text(length, ' ');
  while (texts.size() < count) {
    PutPlain(text, 0, length - 8, random);
    do {
      const std::uint64_t word = random.Next();
      for (std::size_t i = 0; i < 8; ++i) {
        text[length - 8 + i] = static_cast<char>(0x23 + ((word >> (8 * i)) & 0xFF) % 0x39);
      }
    } while (std::hash<std::string_view>{}(text) % buckets != 0);
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

// The solved texts where this build's library is one whose hash they undo.
std::vector<std::string> Solved(std::size_t count, std::size_t length) {
#if defined(__GLIBCXX__)
  if constexpr (sizeof(std::size_t) == 8) return SolvedCollisions<LibstdcxxHash64>(count, length);
#elif defined(_LIBCPP_VERSION)
  if constexpr (sizeof(std::size_t) == 4) return SolvedCollisions<LibcxxHash32>(count, length);
#endif
  return {};
}

bool AllCollide(const std::vector<std::string>& texts) {
  if (texts.empty()) return false;
  const std::size_t hash = std::hash<std::string_view>{}(texts.front());
  for (const std::string& text : texts) {
    if (std::hash<std::string_view>{}(text) != hash) return false;
  }
  return true;
}

}  // namespace

bool MakesFullCollisions() { return AllCollide(Solved(4, 32)); }

std::vector<std::string> CollidingTexts(std::size_t count, std::size_t length,
                                        std::size_t buckets) {
  // Checked against the library itself, so that a library whose hash
  // differs from the one undone here is met by trying instead.
  if (std::vector<std::string> texts = Solved(count, length); AllCollide(texts)) return texts;
  return FoundCollisions(count, length, buckets);
}

std::size_t BucketsFor(std::size_t entries) {
  std::unordered_set<std::string_view> index;
  index.reserve(entries);
  return index.bucket_count();
}

}  // namespace orvanel::testing
