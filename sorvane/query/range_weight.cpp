#include "sorvane/query/range_weight.h"

#include "sorvane/query/bitset_doc_set.h"
#include "sorvane/query/const_scorer.h"
#include "sorvane/query/term_stream_docs.h"

namespace sorvane {
namespace {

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
  auto inverted = reader.segment_inverted_index(field_);
  if (!inverted) return err(std::move(inverted).error());
  TermStreamerBuilder builder = (*inverted)->terms().range();
  apply_lower(builder, lower_);
  apply_upper(builder, upper_);
  TermStreamer stream = builder.into_stream();
  auto bitset = collect_stream_docs(**inverted, stream, reader.max_doc(), limit_);
  if (!bitset) return err(std::move(bitset).error());
  return std::unique_ptr<Scorer>(
      std::make_unique<ConstScorer>(std::make_unique<BitSetDocSet>(std::move(*bitset)), boost));
}

EngineResult<Explanation> RangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto opened = scorer(reader, 1.0f);
  if (!opened) return err(std::move(opened).error());
  Scorer& s = **opened;
  if (doc == TERMINATED || doc < s.doc() || s.seek(doc) != doc) return err(does_not_match(doc));
  return Explanation("RangeQuery", 1.0f);
}

}  // namespace sorvane
