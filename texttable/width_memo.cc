#include "texttable/width_memo.h"

#include <algorithm>
#include <functional>

namespace orvanel::texttable {

std::size_t WidthMemo::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::string_view>{}(key.text) ^ static_cast<std::size_t>(key.ambiguous_wide);
}

WidthMemo::WidthMemo(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  index_.reserve(capacity_ + 1);
}

std::optional<int> WidthMemo::Find(bool ambiguous_wide, std::string_view text) {
  const std::lock_guard lock(mu_);
  const auto it = index_.find(Key{ambiguous_wide, text});
  if (it == index_.end()) return std::nullopt;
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
  entries_.push_front(Entry{ambiguous_wide, std::string(text), width});
  index_.emplace(Key{ambiguous_wide, entries_.front().text}, entries_.begin());
  if (entries_.size() > capacity_) {
    const Entry& oldest = entries_.back();
    index_.erase(Key{oldest.ambiguous_wide, oldest.text});
    entries_.pop_back();
  }
}

std::size_t WidthMemo::size() const {
  const std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace orvanel::texttable
