#pragma once
// DocSet: a cursor over doc ids of one segment in increasing order.
//
// Contract every doc set keeps:
// - a new doc set stands on its first doc (TERMINATED when it has none);
//   `doc` reads the current doc without moving;
// - `advance` moves to the next doc and returns it, TERMINATED forever after
//   the last one;
// - `seek(target)` moves to the first doc >= target and returns it; target is
//   never below the current doc, and the cursor never moves backwards;
// - `fill_buffer` writes the current doc and the following ones (at most 64)
//   and leaves the doc set on the first doc not written;
// - the two counts consume the doc set from the current doc on.
//
// The defaults below need only `advance` and `doc`; doc sets that can do
// better (postings, bitsets) override them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/core/doc_id.h"

namespace sorvane {

// Doc ids handed over per buffered call (fill_buffer, unscored visits).
inline constexpr size_t kDocSetBufferLen = 64;

class DocSet {
 public:
  virtual ~DocSet() = default;

  virtual DocId advance() = 0;
  // Default: advance until the doc reaches target.
  virtual DocId seek(DocId target);
  // Default: store doc, advance; stop after 64 stores or when advance gives
  // TERMINATED. An exhausted doc set writes nothing and returns 0.
  virtual size_t fill_buffer(std::span<DocId, kDocSetBufferLen> buffer);
  virtual DocId doc() const = 0;
  // An estimate of how many docs the set holds, used to order cursors.
  virtual uint32_t size_hint() const = 0;
  // Counts the remaining docs alive in `alive` (bit doc % 8 of byte doc / 8).
  // A doc beyond the bitset cannot come from the segment; the count stops
  // there rather than read outside the bits.
  virtual uint32_t count_alive(const DeleteBitSet& alive);
  // Counts the remaining docs, deleted ones included.
  virtual uint32_t count_all();
};

}  // namespace sorvane
