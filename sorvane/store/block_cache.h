#pragma once
// A least-recently-used map from a store block's start offset to its bytes.
//
// Not synchronised: the store reader holds its mutex around each call.
// Values are shared byte views, so an evicted block stays alive while a
// caller still holds it.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

#include "sorvane-common/owned_bytes.h"

namespace sorvane {

class BlockCache {
 public:
  explicit BlockCache(size_t capacity) : capacity_(capacity) {}

  // The block, marked most recently used.
  std::optional<OwnedBytes> get(uint64_t key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Puts or replaces the block, evicting the least recently used one when
  // the cache is full.
  void put(uint64_t key, OwnedBytes block) {
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(block);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    if (index_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, std::move(block));
    index_.emplace(key, order_.begin());
  }

  size_t len() const { return index_.size(); }

 private:
  using Entry = std::pair<uint64_t, OwnedBytes>;
  size_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
};

}  // namespace sorvane
