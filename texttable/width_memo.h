// The width memo: remembered results of the measure, so that a text measured
// again (every cell is measured once per line for the column widths and again
// when it is placed) costs a lookup instead of a decode.
//
// A bounded map keyed by (AmbiguousWide, text), the key that decides a result
// once the rest of the modes are fixed for the run.  When a new key would
// exceed the capacity the least recently used entry is dropped; a hit makes
// its entry the most recently used.  The memo never measures anything itself
// and is never cleared.
//
// The texts come from a server, which may choose them to collide in the
// index: the index hashes them with a keyed hash whose key each process
// draws at random (keyed_hash.h), so that no reply can know which texts
// share a bucket.  The index's buckets are made at the first insertion.
//
// Thread safety: lookups and insertions are O(1) and take the memo's own
// lock, so one memo may be shared by any number of threads.
#ifndef ORVANEL_TEXTTABLE_WIDTH_MEMO_H_
#define ORVANEL_TEXTTABLE_WIDTH_MEMO_H_

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvanel::texttable {

class WidthMemo {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  // REQUIRES: capacity > 0.
  explicit WidthMemo(std::size_t capacity = kDefaultCapacity);
  WidthMemo(const WidthMemo&) = delete;
  WidthMemo& operator=(const WidthMemo&) = delete;

  // The remembered width; a hit makes the entry the most recently used.
  std::optional<int> Find(bool ambiguous_wide, std::string_view text);

  // Remembers a width (a present key is refreshed and made most recent).
  void Insert(bool ambiguous_wide, std::string_view text, int width);

  std::size_t size() const;

  // The most entries that share one bucket of the index: what a lookup may
  // have to walk.  For tests and benchmarks; walks every bucket.
  std::size_t LongestBucket() const;

 private:
  struct Entry {
    bool ambiguous_wide;
    std::string text;
    int width;
  };
  // Views into the entries' own strings, which list nodes never move.
  struct Key {
    bool ambiguous_wide;
    std::string_view text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_WIDTH_MEMO_H_
