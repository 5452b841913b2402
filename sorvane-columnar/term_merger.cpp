/*
 * Merges sorted key streams by keeping those on the current key in a list and the others in a
 * heap. Each advance steps the listed streams, returns them to the heap, then takes out the
 * smallest key with all streams that share it.
 */
#include "sorvane-columnar/term_merger.h"

#include <algorithm>

namespace sorvane::columnar {

namespace {

int compare_keys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const auto cmp = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

// std heap functions keep the largest element on top: "a after b".
struct ItemAfter {
  bool operator()(const TermMerger::Item& a, const TermMerger::Item& b) const {
    const int cmp = compare_keys(a.key(), b.key());
    if (cmp != 0) return cmp > 0;
    // Equal keys leave the heap by ascending ordinal, which gives current_items its order.
    return a.segment_ord > b.segment_ord;
  }
};

}  // namespace

TermMerger::TermMerger(std::vector<std::pair<uint64_t, SSTableStreamer>> streams) {
  current_.reserve(streams.size());
  heap_.reserve(streams.size());
  for (auto& [segment_ord, streamer] : streams) current_.push_back(Item{std::move(streamer), segment_ord});
}

IoResult<bool> TermMerger::advance() {
  for (Item& item : current_) {
    SORVANE_ASSIGN_OR_RETURN(auto advanced, item.streamer.advance());
    // An exhausted stream is not put back and goes away when current_ is cleared.
    if (!advanced) continue;
    // In the first round key_ is still empty, and comparing against it would refuse a stream that
    // begins with the empty key.
    if (started_ && compare_keys(item.key(), key_) <= 0) {
      return err(IoError::invalid_data("Corrupted dictionary: keys out of order"));
    }
    heap_.push_back(std::move(item));
    std::push_heap(heap_.begin(), heap_.end(), ItemAfter{});
  }
  current_.clear();
  started_ = true;
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), ItemAfter{});
  current_.push_back(std::move(heap_.back()));
  heap_.pop_back();
  const auto first = current_.front().key();
  // Copied because the next advance compares with this key after the streams have moved on.
  key_.assign(first.begin(), first.end());
  while (!heap_.empty() && compare_keys(heap_.front().key(), key_) == 0) {
    std::pop_heap(heap_.begin(), heap_.end(), ItemAfter{});
    current_.push_back(std::move(heap_.back()));
    heap_.pop_back();
  }
  return true;
}

}  // namespace sorvane::columnar
