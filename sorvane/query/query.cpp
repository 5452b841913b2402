#include "sorvane/query/query.h"

namespace sorvane {

EngineResult<Explanation> Query::explain(const Searcher& searcher, DocAddress address) const {
  auto weight = build_weight(EnableScoring::enabled(searcher));
  if (!weight) return err(std::move(weight).error());
  return (*weight)->explain(searcher.segment_reader(address.segment_ord), address.doc_id);
}

EngineResult<uint64_t> Query::count(const Searcher& searcher) const {
  auto weight = build_weight(EnableScoring::disabled(searcher.schema(), &searcher));
  if (!weight) return err(std::move(weight).error());
  uint64_t total = 0;
  for (const auto& reader : searcher.segment_readers()) {
    auto n = (*weight)->count(*reader);
    if (!n) return err(std::move(n).error());
    total += *n;
  }
  return total;
}

std::string field_debug_text(Field field) { return "Field(" + std::to_string(field) + ")"; }

}  // namespace sorvane
