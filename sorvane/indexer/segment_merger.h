#pragma once
// SegmentMerger: turns several segments into one new segment.
//
// The alive documents of the inputs get new doc ids 0, 1, 2, ... segment
// after segment, in the order the segments were given, and in increasing
// old doc id inside a segment; deleted documents do not reach the new
// segment. `write` then, in this order:
//   1. builds the doc mapping (new doc id -> (segment ordinal, old doc id));
//   2. copies each document's field-norm ids (not recomputed) into the new
//      ".fieldnorm" and finishes that file;
//   3. re-opens the new field norms, which give the postings' block maxima;
//   4. merges the term dictionaries field by field and rewrites every
//      posting list (and its positions) under the new doc ids; a term whose
//      documents are all deleted is left out;
//   5. stacks or copies the document stores: a store of a segment without
//      deletes and with at least 6 blocks is appended block for block,
//      other stores document by document;
//   6. merges the fast-field columnars into the new ".fast" file (rows
//      stacked when no input has deletes, else in doc-mapping order), with
//      a column for every fast field of the schema even without values;
//   7. closes the new segment's files.
//
// Total tokens of a field in the new segment, per input: its recorded count
// without deletes; with deletes, the lengths its field norms give the alive
// documents, or, for a field without norms, the count scaled by the alive
// share (rounded down).
//
// Inputs are trusted no further than their bytes: a posting outside its
// segment, postings or stores that hold other documents than the segment
// counts, or norms of the wrong length fail the merge with a data-corruption
// error, never with a read outside the data.
//
// A merger is used once (open, write, drop) on one thread. Its readers keep
// the inputs' files alive until it goes.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sorvane-columnar/merge_row_order.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/core/segment.h"
#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/indexer/segment_serializer.h"
#include "sorvane/reader/segment_reader.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

// Document counts of a merged segment stay below 2^31.
inline constexpr uint64_t kMaxMergedDocs = uint64_t{1} << 31;

class SegmentMerger {
 public:
  // Opens a reader for every segment that has an alive document, in the
  // given order. InvalidArgument "The segment resulting from this merge
  // would have <n> docs,which exceeds the limit 2147483648." when the alive
  // documents add up to 2^31 or more.
  static EngineResult<SegmentMerger> open(const Schema& schema, std::span<const Segment> segments);

  // Writes the new segment through `serializer` and closes it; returns the
  // new segment's document count. The first error ends the merge; the
  // partial files belong to no committed segment.
  EngineResult<uint32_t> write(SegmentSerializer serializer);

  uint32_t max_doc() const { return max_doc_; }
  const std::vector<std::shared_ptr<const SegmentReader>>& readers() const { return readers_; }

 private:
  SegmentMerger(Schema schema, std::vector<std::shared_ptr<const SegmentReader>> readers, uint32_t max_doc)
      : schema_(std::move(schema)), readers_(std::move(readers)), max_doc_(max_doc) {}

  void build_doc_mapping();
  EngineResult<void> write_fieldnorms(CompositeFileWriter& out) const;
  EngineResult<uint64_t> total_num_tokens(Field field,
                                          std::span<const std::shared_ptr<const InvertedIndexReader>> inverted) const;
  EngineResult<void> write_postings(SegmentPostingsSerializer& out, const FieldNormReaders& new_norms);
  EngineResult<void> write_field_postings(Field field, RecordOption option, PostingsSerializer& out,
                                          std::span<const std::shared_ptr<const InvertedIndexReader>> inverted);
  EngineResult<void> write_storable_fields(StoreWriter& out) const;
  EngineResult<void> write_fast_fields(Writer& out);

  Schema schema_;
  std::vector<std::shared_ptr<const SegmentReader>> readers_;
  uint32_t max_doc_;
  // New doc id -> (segment ordinal, old doc id).
  std::vector<columnar::RowAddr> doc_mapping_;
  // Per segment, old doc id -> new doc id (kNoDoc for deleted documents).
  std::vector<std::vector<uint32_t>> reverse_maps_;
  // Reused from term to term and document to document.
  std::vector<uint32_t> positions_;
  std::vector<uint32_t> gaps_;
};

// The alive-document sum of a merge as the new segment's document count, or
// the InvalidArgument error above.
EngineResult<uint32_t> merged_doc_count(uint64_t alive_docs);

// The field's norms in one input segment; SchemaError "Field norm not found
// for field <name>. Was the field set to record norm during indexing?" when
// the segment has no section for the field.
EngineResult<FieldNormReader> require_fieldnorm_reader(const FieldNormReaders& norms, const Schema& schema,
                                                       Field field);

}  // namespace sorvane
