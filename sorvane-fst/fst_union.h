#pragma once
// FstUnion: merges several key-ordered streams into one.
//
// Each call to next() gives the next distinct key with the (stream position,
// output) of every input stream that holds it, ordered by output ascending.
// A min-heap holds one slot per live stream: its position, a copy of its
// current key and its output, ordered by key bytes and then by output.
//
// S is any stream with `std::optional<std::pair<std::span<const uint8_t>,
// uint64_t>> next()` (FstStream, or a term dictionary's streamer).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sorvane {

struct FstUnionEntry {
  size_t index;     // position of the stream in the input list
  uint64_t output;  // its output for the key

  bool operator==(const FstUnionEntry&) const = default;
};

template <class S>
class FstUnion {
 public:
  explicit FstUnion(std::vector<S> streams) : streams_(std::move(streams)) {
    heap_.reserve(std::max<size_t>(4, streams_.size()));
    for (size_t i = 0; i < streams_.size(); ++i) refill(Slot{i, {}, 0});
  }

  // The next distinct key (valid until the next call) and its entries.
  std::optional<std::pair<std::span<const uint8_t>, std::span<const FstUnionEntry>>> next() {
    if (returned_) {
      Slot slot = std::move(*returned_);
      returned_.reset();
      refill(std::move(slot));
    }
    if (heap_.empty()) return std::nullopt;
    std::pop_heap(heap_.begin(), heap_.end(), Greater{});
    returned_ = std::move(heap_.back());
    heap_.pop_back();
    entries_.clear();
    entries_.push_back({returned_->index, returned_->output});
    while (!heap_.empty() && heap_.front().key == returned_->key) {
      std::pop_heap(heap_.begin(), heap_.end(), Greater{});
      Slot slot = std::move(heap_.back());
      heap_.pop_back();
      entries_.push_back({slot.index, slot.output});
      refill(std::move(slot));
    }
    return std::pair{std::span<const uint8_t>(returned_->key), std::span<const FstUnionEntry>(entries_)};
  }

  std::vector<S>& streams() { return streams_; }

 private:
  struct Slot {
    size_t index;
    std::vector<uint8_t> key;
    uint64_t output;
  };
  // Makes std's max-heap functions keep the smallest (key, output) on top.
  struct Greater {
    bool operator()(const Slot& a, const Slot& b) const {
      const auto cmp = std::lexicographical_compare_three_way(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
      if (cmp != 0) return cmp > 0;
      return a.output > b.output;
    }
  };

  // Advances the slot's stream and puts the slot back if it gave a key.
  void refill(Slot slot) {
    auto item = streams_[slot.index].next();
    if (!item) return;
    slot.key.assign(item->first.begin(), item->first.end());
    slot.output = item->second;
    heap_.push_back(std::move(slot));
    std::push_heap(heap_.begin(), heap_.end(), Greater{});
  }

  std::vector<S> streams_;
  std::vector<Slot> heap_;
  std::optional<Slot> returned_;
  std::vector<FstUnionEntry> entries_;
};

}  // namespace sorvane
