/*
 * Default seek, buffer fill and counts, built on doc and advance alone; they start at the current
 * doc and move the set forward.
 */
#include "sorvane/query/doc_set.h"

namespace sorvane {

DocId DocSet::seek(DocId target) {
  DocId d = doc();
  while (d < target) d = advance();
  return d;
}

size_t DocSet::fill_buffer(std::span<DocId, kDocSetBufferLen> buffer) {
  DocId d = doc();
  if (d == TERMINATED) return 0;
  size_t n = 0;
  while (true) {
    buffer[n++] = d;
    d = advance();
    // The set already stands on the first doc not stored, so the next call continues there without
    // loss.
    if (d == TERMINATED || n == kDocSetBufferLen) return n;
  }
}

uint32_t DocSet::count_alive(const DeleteBitSet& alive) {
  uint32_t n = 0;
  for (DocId d = doc(); d != TERMINATED; d = advance()) {
    // Docs come in increasing order, so with 8 bits doc 8 ends the count.
    if (d >= alive.num_bits()) break;
    if (alive.is_alive(d)) ++n;
  }
  return n;
}

uint32_t DocSet::count_all() {
  uint32_t n = 0;
  for (DocId d = doc(); d != TERMINATED; d = advance()) ++n;
  return n;
}

}  // namespace sorvane
