#pragma once
// BitSet: a set of doc ids below max_value that a weight fills before
// handing the docs out (fuzzy and term-set matching).
//
// Doc d is bit d % 64 (bit 0 the lowest) of word d / 64; there are
// (max_value + 63) / 64 words, and `len` counts the set bits.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorvane/core/doc_id.h"

namespace sorvane {

class BitSet {
 public:
  // An empty set covering the docs 0 .. max_value - 1 (max_value at most
  // TERMINATED, so every member is a real doc id).
  static BitSet with_max_value(uint32_t max_value);

  // Adds doc (below max_value; stops otherwise).
  void insert(DocId doc);
  bool contains(DocId doc) const;

  uint32_t len() const { return len_; }
  uint32_t max_value() const { return max_value_; }
  const std::vector<uint64_t>& words() const { return words_; }

 private:
  explicit BitSet(uint32_t max_value) : words_((static_cast<size_t>(max_value) + 63) / 64, 0), max_value_(max_value) {}

  std::vector<uint64_t> words_;
  uint32_t len_ = 0;
  uint32_t max_value_;
};

}  // namespace sorvane
