/*
 * Matches and scores one term. The query checks the field and makes a weight holding the term and
 * its BM25 statistics; the weight then opens a cursor over each segment's postings, on which
 * scoring, explaining, visiting and top-k pruning all run. Only a count without deletes skips the
 * cursor. Since a damaged cursor looks like one that simply ended, each walk must ask for its
 * error before reporting success.
 */
#include "sorvane/query/term_query.h"

#include <array>
#include <span>

#include "sorvane-common/as_bytes.h"

namespace sorvane {
namespace {

// Damaged postings end a cursor early; the walk that ran into them fails.
EngineResult<void> term_postings_state(const TermScorer& scorer) {
  if (auto e = scorer.error()) return err(std::move(*e));
  return ok();
}

}  // namespace

EngineResult<std::unique_ptr<Weight>> TermQuery::build_weight(const EnableScoring& scoring) const {
  SORVANE_ASSIGN_OR_RETURN(auto weight, term_weight(scoring));
  return std::unique_ptr<Weight>(std::move(weight));
}

EngineResult<std::unique_ptr<TermWeight>> TermQuery::term_weight(const EnableScoring& scoring) const {
  const FieldEntry& entry = scoring.schema().get_field_entry(term_.field());
  if (!entry.is_indexed()) return err(EngineError::schema_error("Field " + entry.name + " is not indexed."));
  // Without scoring the weight reads doc ids only, whatever record option the query asked for, and
  // needs no searcher statistics.
  if (!scoring.is_scoring_enabled()) {
    return std::make_unique<TermWeight>(term_, RecordOption::Basic, false, Bm25Weight::neutral());
  }
  SORVANE_ASSIGN_OR_RETURN(auto bm25, bm25_weight_for_terms(*scoring.searcher(), std::span<const Term>(&term_, 1)));
  return std::make_unique<TermWeight>(term_, record_option_, true, std::move(bm25));
}

EngineResult<std::unique_ptr<TermScorer>> TermWeight::term_scorer(const SegmentReader& reader, float boost) const {
  const Field field = term_.field();
  SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(field));

  // The constant length 1 stays in place when scoring is off, the field has no norms, or the
  // segment stores none for it.
  FieldNormReader fieldnorms = FieldNormReader::constant(reader.max_doc(), 1);
  if (scoring_enabled_ && reader.schema().get_field_entry(field).has_fieldnorms()) {
    SORVANE_ASSIGN_OR_RETURN(auto stored, reader.fieldnorm_reader_for_field(field));
    if (stored) fieldnorms = std::move(*stored);
  }

  auto postings = inverted->read_postings(as_bytes(term_.value_bytes()), record_option_);
  if (!postings) return err(std::move(postings).error());
  // A term absent from the segment is no error; it gives an empty cursor.
  SegmentPostings cursor = *postings ? std::move(**postings) : SegmentPostings::empty();
  // The block bounds were chosen with this segment's average field length
  // (as the postings serializer computes it); scores use the searcher's.
  std::optional<float> written_avgdl;
  if (scoring_enabled_ && reader.max_doc() > 0) {
    // For example, 2,560 tokens in 128 docs give 20; if the searcher's average is 4, the scorer is
    // told 20 so that it can correct the block bounds. Equal averages leave the value unset. The
    // max_doc check above prevents a division by zero.
    const float avgdl = static_cast<float>(inverted->total_num_tokens()) / static_cast<float>(reader.max_doc());
    if (avgdl != bm25_.average_fieldnorm()) written_avgdl = avgdl;
  }
  return std::make_unique<TermScorer>(std::move(cursor), std::move(fieldnorms), bm25_.boost_by(boost), written_avgdl);
}

EngineResult<std::unique_ptr<Scorer>> TermWeight::scorer(const SegmentReader& reader, float boost) const {
  SORVANE_ASSIGN_OR_RETURN(auto scorer, term_scorer(reader, boost));
  return std::unique_ptr<Scorer>(std::move(scorer));
}

EngineResult<Explanation> TermWeight::explain(const SegmentReader& reader, DocId doc) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, term_scorer(reader, 1.0f));
  TermScorer& scorer = *opened;
  // The cursor never moves back: a doc before the current one is no match;
  // nor is TERMINATED or any id past the segment, where an exhausted cursor
  // would seem to land.
  if (doc >= reader.max_doc() || doc < scorer.doc() || scorer.seek(doc) != doc) {
    // Damage comes first: a cursor that ended early would otherwise pass for a doc that does not
    // match.
    SORVANE_TRY(term_postings_state(scorer));
    return err(does_not_match(doc));
  }
  Explanation explanation = bm25_.explain(scorer.fieldnorm_id(), scorer.term_freq());
  explanation.add_context("Term=" + term_.debug());
  return explanation;
}

EngineResult<uint32_t> TermWeight::count(const SegmentReader& reader) const {
  // The dictionary's doc_freq still includes deleted docs, so with deletes the postings must be
  // walked. Without them the lookup is enough, and an absent term counts 0.
  if (reader.alive_bitset()) {
    SORVANE_ASSIGN_OR_RETURN(auto scorer, term_scorer(reader, 1.0f));
    const uint32_t n = scorer->count_alive(*reader.alive_bitset());
    SORVANE_TRY(term_postings_state(*scorer));
    return n;
  }
  SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(term_.field()));
  const std::optional<TermInfo> info = inverted->terms().get(as_bytes(term_.value_bytes()));
  return info ? info->doc_freq : 0u;
}

EngineResult<void> TermWeight::visit_docs_scored(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, term_scorer(reader, 1.0f));
  TermScorer& scorer = *opened;
  for (DocId d = scorer.doc(); d != TERMINATED; d = scorer.advance()) callback(d, scorer.score());
  return term_postings_state(scorer);
}

EngineResult<void> TermWeight::visit_docs_unscored(const SegmentReader& reader,
                                                   const DocBatchCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, term_scorer(reader, 1.0f));
  TermScorer& scorer = *opened;
  std::array<DocId, kDocSetBufferLen> buffer;
  while (true) {
    const size_t n = scorer.fill_buffer(buffer);
    // Checked before the callback, so a batch cut short by damage is not handed over.
    if (auto r = term_postings_state(scorer); !r) return r;
    callback(std::span<const DocId>(buffer.data(), n));
    // A short batch marks the end. When the docs exactly fill the last buffer, or there are none,
    // the callback also gets an empty batch.
    if (n < kDocSetBufferLen) return ok();
  }
}

EngineResult<void> TermWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                  const PruningCallback& callback) const {
  return top_k_with_pruning(threshold, reader, callback, nullptr);
}

// Walks block by block. `target` is the first doc not yet dealt with, and the threshold is
// whatever the callback last returned, so each offer can rule out later blocks.
EngineResult<void> TermWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                  const PruningCallback& callback, TermTopKStats* stats) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, term_scorer(reader, 1.0f));
  TermScorer& scorer = *opened;
  SegmentPostings& postings = scorer.postings();
  BlockSegmentPostings& blocks = postings.block_cursor();
  uint32_t decoded = 0;

  DocId target = scorer.doc();
  bool done = target == TERMINATED;
  while (!done) {
    const DocId last = blocks.skip_reader().last_doc_in_block();
    // A bound equal to the threshold does not skip the block, though only a strictly greater score
    // is offered.
    if (scorer.block_max_score() < threshold) {
      // Nothing in this block can beat the threshold: step over it through
      // the skip data alone.
      if (last == TERMINATED) break;
      target = last + 1;
      blocks.shallow_seek(target);
      continue;
    }
    const BlockInfo& info = blocks.skip_reader().block_info();
    if (!info.bit_packed && info.num_docs == 0 && !blocks.block_loaded()) {
      // An empty tail: the postings end with the last full block.
      break;
    }
    // Must be read before the seek below, which loads the block.
    if (!blocks.block_loaded()) ++decoded;
    DocId d = postings.seek(target);
    while (d != TERMINATED) {
      const float score = scorer.score();
      if (score > threshold) threshold = callback(d, score);
      // Stops at the block's last doc instead of advancing, which would decode the next block
      // before its bound is tested. With last 127, the next round starts at target 128.
      if (d == last) {
        target = d + 1;
        blocks.shallow_seek(target);
        break;
      }
      d = postings.advance();
    }
    // After a break at the block's end d is still a real doc, so the walk goes on; it is
    // TERMINATED only when the postings ran out or were damaged, which the final check tells
    // apart.
    done = d == TERMINATED;
  }
  if (stats) stats->blocks_decoded = decoded;
  return term_postings_state(scorer);
}

}  // namespace sorvane
