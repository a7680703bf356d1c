/*
 * Keeps the entries in a list ordered by recency and an index of views into the list's own
 * strings. A hit or a refresh moves its node to the front, an insertion adds there and evicts from
 * the back, and one mutex covers both structures.
 */
#include "texttable/width_memo.h"

#include <algorithm>

#include "texttable/keyed_hash.h"

namespace orvanel::texttable {

std::size_t WidthMemo::KeyHash::operator()(const Key& key) const noexcept {
  return static_cast<std::size_t>(SipHash13(ProcessSipKey(), key.text)) ^
         static_cast<std::size_t>(key.ambiguous_wide);
}

WidthMemo::WidthMemo(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::optional<int> WidthMemo::Find(bool ambiguous_wide, std::string_view text) {
  const std::lock_guard lock(mu_);
  const auto it = index_.find(Key{ambiguous_wide, text});
  if (it == index_.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterator and the text view held by the
  // index stay valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->width;
}

void WidthMemo::Insert(bool ambiguous_wide, std::string_view text, int width) {
  const std::lock_guard lock(mu_);
  if (const auto it = index_.find(Key{ambiguous_wide, text}); it != index_.end()) {
    it->second->width = width;
    entries_.splice(entries_.begin(), entries_, it->second);
    return;
  }
  // The buckets for a full memo are made at the first insertion, not
  // before: a run that measures nothing (the author screen) never pays for
  // them.
  if (entries_.empty()) index_.reserve(capacity_ + 1);
  entries_.push_front(Entry{ambiguous_wide, std::string(text), width});
  // The key views the stored copy, since the caller's text may not outlive this call.
  index_.emplace(Key{ambiguous_wide, entries_.front().text}, entries_.begin());
  if (entries_.size() > capacity_) {
    const Entry& oldest = entries_.back();
    // Erased from the index first: the key views text that pop_back destroys.
    index_.erase(Key{oldest.ambiguous_wide, oldest.text});
    entries_.pop_back();
  }
}

std::size_t WidthMemo::LongestBucket() const {
  const std::lock_guard lock(mu_);
  std::size_t longest = 0;
  for (std::size_t b = 0; b < index_.bucket_count(); ++b) {
    longest = std::max(longest, index_.bucket_size(b));
  }
  return longest;
}

std::size_t WidthMemo::size() const {
  const std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace orvanel::texttable
