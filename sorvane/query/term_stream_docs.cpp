/*
 * Walks a term stream and marks the documents of each term in one bitset, so documents shared by
 * several terms appear once.
 */
#include "sorvane/query/term_stream_docs.h"

#include "sorvane/core/corruption.h"

namespace sorvane {

EngineResult<BitSet> collect_stream_docs(const InvertedIndexReader& inverted, TermStreamer& stream, uint32_t max_doc,
                                         std::optional<uint64_t> limit) {
  BitSet bitset = BitSet::with_max_value(max_doc);
  uint64_t taken = 0;
  while (stream.advance()) {
    // With a limit of 2 the stream still steps to a third term, but its postings are never opened.
    if (limit && taken >= *limit) break;
    ++taken;
    SORVANE_ASSIGN_OR_RETURN(auto blocks, inverted.open_block_postings(stream.value(), RecordOption::Basic));
    while (!blocks.docs().empty()) {
      for (DocId doc : blocks.docs()) {
        if (doc >= max_doc) return err(corruption("a posting beyond the segment's documents"));
        bitset.insert(doc);
      }
      blocks.advance();
    }
    // An empty block ends the loop both at the normal end and on damage; only this check tells
    // them apart.
    if (auto e = blocks.error()) return err(std::move(*e));
  }
  if (stream.corrupted()) return err(corruption("the term dictionary ended on a damaged node"));
  return bitset;
}

}  // namespace sorvane
