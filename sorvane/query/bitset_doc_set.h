#pragma once
// BitSetDocSet: walks the members of an owned BitSet in increasing order.
//
// The cursor is a word index (`bucket_`) and the not yet visited bits of
// that word (`cursor_word_`); the lowest remaining bit is taken with a
// count-trailing-zeros and empty words are skipped whole. Once exhausted
// the bucket stands past the last word, so every later call stays at
// TERMINATED.

#include <cstdint>

#include "sorvane/query/bitset.h"
#include "sorvane/query/doc_set.h"

namespace sorvane {

class BitSetDocSet final : public DocSet {
 public:
  // Positioned on the lowest member (TERMINATED when there is none).
  explicit BitSetDocSet(BitSet bitset);

  DocId advance() override;
  DocId seek(DocId target) override;
  DocId doc() const override { return doc_; }
  // The number of members.
  uint32_t size_hint() const override { return bitset_.len(); }

 private:
  // Takes the lowest bit of the cursor word, or of the first non-empty word
  // after it; TERMINATED when none is left.
  DocId take_next();

  BitSet bitset_;
  uint64_t cursor_word_ = 0;
  uint32_t bucket_ = 0;
  DocId doc_ = TERMINATED;
};

BitSetDocSet bitset_docset_new(BitSet bitset);

}  // namespace sorvane
