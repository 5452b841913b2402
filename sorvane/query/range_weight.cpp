/*
 * Turns a pair of bounds into a term stream, gathers the documents of those terms in a bitset and
 * gives them all one score. Explaining runs the same scorer, so both agree on what matches.
 */
#include "sorvane/query/range_weight.h"

#include "sorvane/query/bitset_doc_set.h"
#include "sorvane/query/const_scorer.h"
#include "sorvane/query/term_stream_docs.h"

namespace sorvane {
namespace {

// An unbounded side passes neither test and leaves the builder open there.
void apply_lower(TermStreamerBuilder& builder, const FstBound& bound) {
  if (bound.kind == FstBound::Kind::Included) builder.ge(bound.key);
  if (bound.kind == FstBound::Kind::Excluded) builder.gt(bound.key);
}

void apply_upper(TermStreamerBuilder& builder, const FstBound& bound) {
  if (bound.kind == FstBound::Kind::Included) builder.le(bound.key);
  if (bound.kind == FstBound::Kind::Excluded) builder.lt(bound.key);
}

}  // namespace

EngineResult<std::unique_ptr<Scorer>> RangeWeight::scorer(const SegmentReader& reader, float boost) const {
  SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(field_));
  TermStreamerBuilder builder = inverted->terms().range();
  apply_lower(builder, lower_);
  apply_upper(builder, upper_);
  TermStreamer stream = builder.into_stream();
  SORVANE_ASSIGN_OR_RETURN(auto bitset, collect_stream_docs(*inverted, stream, reader.max_doc(), limit_));
  return std::unique_ptr<Scorer>(
      std::make_unique<ConstScorer>(std::make_unique<BitSetDocSet>(std::move(bitset)), boost));
}

EngineResult<Explanation> RangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, scorer(reader, 1.0f));
  Scorer& s = *opened;
  // The order matters: TERMINATED is refused first, since an exhausted scorer would report it as
  // equal, and a doc before the current one is refused because seek only moves forward.
  if (doc == TERMINATED || doc < s.doc() || s.seek(doc) != doc) return err(does_not_match(doc));
  return Explanation("RangeQuery", 1.0f);
}

}  // namespace sorvane
