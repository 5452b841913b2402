#pragma once
// A stable sort for the short lists of scorers the combining code orders
// (up to about 20 entries): insertion sort, no allocation.

#include <span>
#include <utility>

namespace sorvane {

// Sorts by key(entry) ascending; entries with equal keys keep their order.
template <class T, class Key>
void stable_insertion_sort(std::span<T> entries, Key key) {
  for (size_t i = 1; i < entries.size(); ++i) {
    for (size_t j = i; j > 0 && key(entries[j]) < key(entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
  }
}

}  // namespace sorvane
