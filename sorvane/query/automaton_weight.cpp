/*
 * Turns the dictionary terms an automaton accepts into one bitset of documents and scores them all
 * alike. `explain` builds that same scorer again for the segment, so each call repeats the whole
 * term walk.
 */
#include "sorvane/query/automaton_weight.h"

#include "sorvane-common/as_bytes.h"
#include "sorvane/query/bitset_doc_set.h"
#include "sorvane/query/const_scorer.h"
#include "sorvane/query/prefix_end.h"
#include "sorvane/query/term_stream_docs.h"

namespace sorvane {

EngineResult<std::unique_ptr<Scorer>> AutomatonWeight::scorer(const SegmentReader& reader, float boost) const {
  SORVANE_ASSIGN_OR_RETURN(auto inverted, reader.segment_inverted_index(field_));
  TermStreamerBuilder builder = inverted->terms().search(*automaton_);
  std::optional<std::string> upper;
  if (json_path_bytes_) {
    builder.ge(as_bytes(*json_path_bytes_));
    // Exclusive upper bound of the keys starting with the path; without one the walk is bounded
    // only from below.
    upper = prefix_end(*json_path_bytes_);
    if (upper) builder.lt(as_bytes(*upper));
  }
  TermStreamer stream = builder.into_stream();
  SORVANE_ASSIGN_OR_RETURN(auto bitset, collect_stream_docs(*inverted, stream, reader.max_doc()));
  return std::unique_ptr<Scorer>(
      std::make_unique<ConstScorer>(std::make_unique<BitSetDocSet>(std::move(bitset)), boost));
}

EngineResult<Explanation> AutomatonWeight::explain(const SegmentReader& reader, DocId doc) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, scorer(reader, 1.0f));
  Scorer& s = *opened;
  // TERMINATED is refused first, because seeking to it on an exhausted scorer would return it and
  // look like a match.
  if (doc == TERMINATED || doc < s.doc() || s.seek(doc) != doc) {
    return err(EngineError::invalid_argument("Document does not exist"));
  }
  return Explanation("AutomatonScorer", 1.0f);
}

}  // namespace sorvane
