/*
 * Compiles a query into a Weight for one searcher, then hands the work to that weight, segment by
 * segment.
 */
#include "sorvane/query/query.h"

namespace sorvane {

EngineResult<Explanation> Query::explain(const Searcher& searcher, DocAddress address) const {
  SORVANE_ASSIGN_OR_RETURN(auto weight, build_weight(EnableScoring::enabled(searcher)));
  // The doc id is local to its segment, so the ordinal must pick the reader first.
  return weight->explain(searcher.segment_reader(address.segment_ord), address.doc_id);
}

EngineResult<uint64_t> Query::count(const Searcher& searcher) const {
  SORVANE_ASSIGN_OR_RETURN(auto weight, build_weight(EnableScoring::disabled(searcher.schema(), &searcher)));
  uint64_t total = 0;
  for (const auto& reader : searcher.segment_readers()) {
    SORVANE_ASSIGN_OR_RETURN(auto n, weight->count(*reader));
    total += n;
  }
  return total;
}

std::string field_debug_text(Field field) { return "Field(" + std::to_string(field) + ")"; }

}  // namespace sorvane
