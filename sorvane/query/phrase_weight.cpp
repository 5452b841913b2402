/*
 * Compiles phrase terms into per-segment scorers. phrase_scorer does the work: it picks field
 * norms, opens postings with positions for each term and hands them to a PhraseScorer. scorer,
 * explain and top_k_with_pruning each open a fresh one through it and differ in how they treat a
 * null result, which means that the segment lacks a term.
 */
#include "sorvane/query/phrase_weight.h"

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/query/empty_scorer.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

EngineResult<void> check_positions_indexed(const Schema& schema, Field field) {
  const FieldEntry& entry = schema.get_field_entry(field);
  const FieldType::Kind kind = entry.field_type.kind();
  const bool text_like = kind == FieldType::Kind::Text || kind == FieldType::Kind::JsonObject;
  if (text_like && entry.is_indexed() &&
      entry.field_type.index_record_option() == RecordOption::WithFreqsAndPositions) {
    return ok();
  }
  // Fields of other kinds, unindexed fields and fields recording less than positions share this
  // message.
  return err(EngineError::schema_error("Applied phrase query on field " + debug_quoted(entry.name) +
                                       ", which does not have positions indexed"));
}

EngineResult<FieldNormReader> phrase_fieldnorms(const SegmentReader& reader, Field field, bool scoring) {
  if (scoring && reader.schema().get_field_entry(field).has_fieldnorms()) {
    SORVANE_ASSIGN_OR_RETURN(auto stored, reader.fieldnorm_reader_for_field(field));
    if (stored) return std::move(*stored);
  }
  // Even unscored, the reader must cover max_doc documents, because PhraseScorer::phrase_match
  // treats a posting at or past num_docs() as corruption.
  return FieldNormReader::constant(reader.max_doc(), 1);
}

EngineResult<std::unique_ptr<PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentReader& reader,
                                                                        float boost) const {
  std::optional<Bm25Weight> similarity;
  // The boost goes into a separate weight, leaving the member unchanged for later segments.
  if (similarity_) similarity = similarity_->boost_by(boost);
  SORVANE_ASSIGN_OR_RETURN(auto fieldnorms,
                           phrase_fieldnorms(reader, phrase_terms_.front().second.field(), similarity_.has_value()));

  std::vector<std::pair<size_t, SegmentPostings>> postings;
  postings.reserve(phrase_terms_.size());
  SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(phrase_terms_.front().second.field()));
  for (const auto& [offset, term] : phrase_terms_) {
    SORVANE_ASSIGN_OR_RETURN(
        auto opened, inverted->read_postings(as_bytes(term.value_bytes()), RecordOption::WithFreqsAndPositions));
    // One absent term settles the outcome, so the remaining postings are not opened.
    if (!opened) return std::unique_ptr<PhraseScorer>();
    postings.emplace_back(offset, std::move(*opened));
  }
  // The block bounds were chosen with this segment's average field length;
  // scores use the searcher's.
  std::optional<float> written_avgdl;
  // The test on max_doc avoids a division by zero. With 600 tokens in 150 documents the average is
  // 4.0; it is passed on only if the searcher's average differs.
  if (similarity && reader.max_doc() > 0) {
    const float avgdl = static_cast<float>(inverted->total_num_tokens()) / static_cast<float>(reader.max_doc());
    if (avgdl != similarity->average_fieldnorm()) written_avgdl = avgdl;
  }
  return std::make_unique<PhraseScorer>(std::move(postings), std::move(similarity), std::move(fieldnorms), slop_, 0,
                                        written_avgdl);
}

EngineResult<void> PhraseWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                    const PruningCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, phrase_scorer(reader, 1.0f));
  if (!opened) return ok();
  opened->walk_top_k(threshold, callback);
  // Damage found midway ends the walk quietly, so the error is read afterwards; the callback may
  // already have received documents by then.
  if (auto e = opened->error()) return err(std::move(*e));
  return ok();
}

EngineResult<std::unique_ptr<Scorer>> PhraseWeight::scorer(const SegmentReader& reader, float boost) const {
  return scorer_or_empty(phrase_scorer(reader, boost));
}

EngineResult<Explanation> PhraseWeight::explain(const SegmentReader& reader, DocId doc) const {
  // The boost of 1.0 keeps the explained value consistent with the unboosted similarity_ used for
  // the detail.
  return explain_phrase_match(phrase_scorer(reader, 1.0f), doc, "Phrase Scorer", similarity_);
}

}  // namespace sorvane
