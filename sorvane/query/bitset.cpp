/*
 * Sets and tests single bits; an insert out of range aborts the process, while a lookup out of
 * range is just false.
 */
#include "sorvane/query/bitset.h"

#include <cstdlib>

namespace sorvane {

BitSet BitSet::with_max_value(uint32_t max_value) {
  if (max_value > TERMINATED) std::abort();
  return BitSet(max_value);
}

void BitSet::insert(DocId doc) {
  if (doc >= max_value_) std::abort();
  uint64_t& word = words_[doc / 64];
  const uint64_t bit = uint64_t{1} << (doc % 64);
  // Inserting a duplicate leaves len_ unchanged.
  if ((word & bit) == 0) {
    word |= bit;
    ++len_;
  }
}

bool BitSet::contains(DocId doc) const { return doc < max_value_ && (words_[doc / 64] >> (doc % 64) & 1) != 0; }

}  // namespace sorvane
