/*
 * Hands out a bitset's members in increasing order. cursor_word_ holds the bits of word bucket_
 * not yet handed out, and `take_next` consumes them for the constructor, `advance` and `seek`
 * alike.
 */
#include "sorvane/query/bitset_doc_set.h"

#include <bit>

namespace sorvane {

BitSetDocSet::BitSetDocSet(BitSet bitset) : bitset_(std::move(bitset)) {
  if (!bitset_.words().empty()) cursor_word_ = bitset_.words()[0];
  doc_ = take_next();
}

BitSetDocSet bitset_docset_new(BitSet bitset) { return BitSetDocSet(std::move(bitset)); }

DocId BitSetDocSet::take_next() {
  const std::vector<uint64_t>& words = bitset_.words();
  while (cursor_word_ == 0) {
    if (bucket_ + 1 >= words.size()) {
      // The cursor word stays 0 here, so further calls end here again.
      bucket_ = static_cast<uint32_t>(words.size());
      return TERMINATED;
    }
    cursor_word_ = words[++bucket_];
  }
  const uint32_t bit = static_cast<uint32_t>(std::countr_zero(cursor_word_));
  // Clears the lowest set bit: 1100 & 1011 leaves 1000.
  cursor_word_ &= cursor_word_ - 1;
  return bucket_ * 64 + bit;
}

DocId BitSetDocSet::advance() {
  if (doc_ == TERMINATED) return TERMINATED;
  doc_ = take_next();
  return doc_;
}

DocId BitSetDocSet::seek(DocId target) {
  if (doc_ == TERMINATED || doc_ >= target) return doc_;
  if (target >= bitset_.max_value()) {
    bucket_ = static_cast<uint32_t>(bitset_.words().size());
    cursor_word_ = 0;
    doc_ = TERMINATED;
    return doc_;
  }
  const uint32_t target_bucket = target / 64;
  // Stepping on within the current word keeps bits already consumed from coming back.
  if (target_bucket <= bucket_) {
    while (doc_ < target) doc_ = take_next();
    return doc_;
  }
  // Jump to the target's word and drop its bits below target.
  bucket_ = target_bucket;
  // Target 70 selects word 1 and clears its bits 0 to 5.
  cursor_word_ = bitset_.words()[bucket_] & (~uint64_t{0} << (target % 64));
  doc_ = take_next();
  return doc_;
}

}  // namespace sorvane
