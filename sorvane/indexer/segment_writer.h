#pragma once
// SegmentWriter: the in-memory segment one indexing worker fills, and its
// finalisation into the segment's component files.
//
// Documents get ids 0, 1, 2, ... in the order they are added. Per
// document, in this order: every value goes to the fast-field writer (in
// document order); the values are grouped by field (stable, so values of
// one field keep their order) and each indexed field, in increasing field
// id, becomes terms in the term index and, where the field records them, a
// field norm; the stored values go to the document store. The tokens of
// text values are queued and recorded in runs of a few hundred, across
// documents (see PostingsWriter::queue_text): the term index lags by at
// most one run, recorded before finalisation, and mem_usage counts it once
// recorded.
//
// Term keys: u32 BE field id, the type letter, the value bytes (u64 BE;
// i64 XOR 2^63 BE; f64 in its order-preserving form; bool as u64 0/1;
// dates in nanoseconds truncated to whole seconds, XOR 2^63, BE; raw bytes;
// the 16 IP octets). Text positions continue across the values of a field
// within a document.
//
// Term table: it starts with the largest 2^k buckets (10 <= k <= 15) whose
// 8 x 2^k bytes stay below a third of the budget and doubles as terms come
// (budgets under 24,579 bytes are refused). Sized for the budget from the
// start it held 4 MiB of a 15 MB budget, most of it empty, where a segment
// has some 60,000 terms: the budget goes to postings instead, and a bulk
// load makes fewer, larger segments.
//
// Finalisation order: field norms (their buffers also give the block maxima),
// postings and term dictionaries field by field (fields without terms get
// no sections), the ".fast" file, then the files are closed. The first
// error ends it; the partial files belong to no committed segment.
//
// Belongs to one thread; takes no lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorvane/core/engine_error.h"
#include "sorvane/core/segment.h"
#include "sorvane/fieldnorm/fieldnorm_writer.h"
#include "sorvane/indexer/fast_field_writer.h"
#include "sorvane/indexer/segment_serializer.h"
#include "sorvane/postings/indexing_context.h"
#include "sorvane/postings/json_postings_writer.h"
#include "sorvane/postings/postings_writer.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/schema.h"
#include "sorvane/tokenizer/analyzer.h"

namespace sorvane {

inline constexpr size_t kMinPerThreadMemoryBudget = 24579;

// Buckets of the initial term table for a per-thread budget, or the
// InvalidArgument error of a budget that is too small.
EngineResult<size_t> compute_initial_table_size(size_t per_thread_memory_budget);

class SegmentWriter {
 public:
  // Sizes the term table, opens the component files, and prepares one
  // postings writer and one analyzer per field (text and JSON fields with
  // indexing use their tokenizer, others "default"): SchemaError "Error
  // getting tokenizer for field: <name>" for a name the index's registry
  // lacks. Schema, settings and registries come from the segment's index.
  // With a pool, the term table and the arena pages of the term index and
  // the fast fields come from it and go back to it when the writer is
  // destroyed.
  static EngineResult<SegmentWriter> for_segment(size_t per_thread_memory_budget, const Segment& segment,
                                                 std::shared_ptr<ArenaPool> pool = nullptr);

  SegmentWriter(SegmentWriter&&) noexcept = default;
  SegmentWriter& operator=(SegmentWriter&&) noexcept = delete;

  // Indexes `doc` as document max_doc(); on success max_doc() grows by one.
  // A failure leaves the segment unusable (it is abandoned, not finalised).
  EngineResult<void> add_document(const DefaultDocument& doc);

  // Writes and closes every component file; the writer is spent
  // afterwards. The caller records max_doc() in the segment's meta.
  EngineResult<void> finalize();

  uint32_t max_doc() const { return max_doc_; }
  const Segment& segment() const { return serializer_.segment(); }
  // Bytes counted against the budget: term index and arenas, fast-field
  // writer, field-norm buffers, the open document-store block.
  size_t mem_usage();
  // Buckets of the term table now.
  size_t term_table_buckets() const { return ctx_->term_index.num_buckets(); }

 private:
  SegmentWriter(Schema schema, SegmentSerializer serializer, std::unique_ptr<IndexingContext> ctx,
                PerFieldPostingsWriter postings, std::vector<Analyzer> analyzers, FieldnormWriter fieldnorms,
                FastFieldWriter fast)
      : schema_(std::move(schema)),
        serializer_(std::move(serializer)),
        ctx_(std::move(ctx)),
        postings_(std::move(postings)),
        analyzers_(std::move(analyzers)),
        fieldnorms_(std::move(fieldnorms)),
        fast_(std::move(fast)) {}

  EngineResult<void> index_field(uint32_t doc, const DefaultDocument& document, Field field,
                                 std::span<const DocEntry> run);
  EngineResult<void> finalize_postings();

  Schema schema_;
  SegmentSerializer serializer_;
  std::unique_ptr<IndexingContext> ctx_;  // boxed: its arenas stay put when the writer moves
  PerFieldPostingsWriter postings_;
  std::vector<Analyzer> analyzers_;  // by field id
  FieldnormWriter fieldnorms_;
  FastFieldWriter fast_;
  uint32_t max_doc_ = 0;

  // Reused from document to document.
  std::string term_buffer_;
  std::vector<DocEntry> sorted_entries_;
  JsonPathWriter json_path_;
  JsonPositionStates json_states_;
  std::optional<Analyzer> facet_analyzer_;
};

}  // namespace sorvane
