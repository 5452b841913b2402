#pragma once
// TopKBuffer: keeps the best top_n of a stream of (value, document key)
// entries with a rising threshold.
//
// Hit order, best first: greater value first; equal values by document key
// ascending (a doc id, or a document address by segment_ord then doc_id).
// A float that is not a number ranks after every number, which keeps the
// order total for the selection and the sort (where such hits land is
// otherwise free).
//
// The entry array has a fixed capacity of 2 x max(top_n, 1), reserved at
// creation and never grown: a push into a full buffer first cuts it back
// to top_n by a linear-time selection (top_hits_select), so each selection
// pays for at least top_n pushes and nothing is allocated per hit. Only the
// final top_n entries are ever sorted. The threshold, absent until the
// first selection, is the value of the best entry a selection dropped; it
// only rises, and pushes strictly below it are refused at once.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace sorvane {

template <typename Value, typename Key>
struct TopKEntry {
  Value value;
  Key key;
  friend bool operator==(const TopKEntry&, const TopKEntry&) = default;
};

namespace top_k_detail {

template <typename Key>
bool key_less(const Key& a, const Key& b) {
  if constexpr (std::is_integral_v<Key>) {
    return a < b;
  } else {
    return std::tie(a.segment_ord, a.doc_id) < std::tie(b.segment_ord, b.doc_id);
  }
}

inline size_t saturating_add(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

}  // namespace top_k_detail

// Whether a comes before b in hit order.
template <typename Value, typename Key>
bool hit_order_before(const TopKEntry<Value, Key>& a, const TopKEntry<Value, Key>& b) {
  if constexpr (std::is_floating_point_v<Value>) {
    const bool a_nan = std::isnan(a.value);
    const bool b_nan = std::isnan(b.value);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.value != b.value) return a.value > b.value;
  } else {
    if (a.value != b.value) return a.value > b.value;
  }
  return top_k_detail::key_less(a.key, b.key);
}

template <typename Value, typename Key>
class TopKBuffer;

template <typename Value, typename Key>
Value top_hits_select(TopKBuffer<Value, Key>& buffer);

template <typename Value, typename Key>
class TopKBuffer {
 public:
  using Entry = TopKEntry<Value, Key>;

  explicit TopKBuffer(size_t top_n)
      : top_n_(top_n), capacity_(top_k_detail::saturating_add(std::max<size_t>(top_n, 1), std::max<size_t>(top_n, 1))) {
    entries_.reserve(capacity_);
  }

  // Refused when strictly below the threshold (a NaN is never refused
  // here); a full buffer is cut back to top_n first.
  void push(Value value, Key key) {
    if (threshold_ && value < *threshold_) return;
    if (entries_.size() == capacity_) threshold_ = top_hits_select(*this);
    entries_.push_back(Entry{value, key});
  }

  // Starts a buffer with a threshold already set (a collector refusing
  // nothing but still handing a threshold back from the start).
  void set_threshold(Value threshold) { threshold_ = threshold; }

  const std::optional<Value>& threshold() const { return threshold_; }
  size_t top_n() const { return top_n_; }
  size_t capacity() const { return capacity_; }
  size_t size() const { return entries_.size(); }

  // At most top_n entries in hit order.
  std::vector<Entry> into_sorted() && {
    if (entries_.size() > top_n_) top_hits_select(*this);
    std::sort(entries_.begin(), entries_.end(), hit_order_before<Value, Key>);
    return std::move(entries_);
  }

 private:
  friend Value top_hits_select<Value, Key>(TopKBuffer& buffer);

  size_t top_n_;
  size_t capacity_;
  std::vector<Entry> entries_;
  std::optional<Value> threshold_;
};

// Keeps the top_n best entries (unordered) and returns the value of the
// best entry dropped. Called only when the buffer holds more than top_n.
template <typename Value, typename Key>
Value top_hits_select(TopKBuffer<Value, Key>& buffer) {
  auto& entries = buffer.entries_;
  const auto nth = entries.begin() + static_cast<std::ptrdiff_t>(buffer.top_n_);
  std::nth_element(entries.begin(), nth, entries.end(), hit_order_before<Value, Key>);
  const Value threshold = nth->value;
  entries.erase(nth, entries.end());
  return threshold;
}

}  // namespace sorvane
