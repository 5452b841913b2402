#pragma once
// TermSetQuery: documents holding any of a set of terms, over any number
// of fields.
//
// Its weight does not exist yet, so build_weight gives
// "TermSetQuery cannot be searched yet".

#include <map>
#include <memory>
#include <vector>

#include "sorvane/query/query.h"

namespace sorvane {

class TermSetQuery final : public Query {
 public:
  // The terms grouped by field. Fields are kept in increasing order so the
  // debug text and the visiting order are fixed; within a field the terms
  // keep the order given.
  explicit TermSetQuery(std::vector<Term> terms);

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<TermSetQuery>(*this); }
  // "TermSetQuery { terms_map: {Field(<n>): [Term(...), ...], ...} }".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  // Every term of every field, not needing positions.
  void visit_terms(const TermVisitor& visitor) const override;

  const std::map<Field, std::vector<Term>>& terms_map() const { return terms_map_; }

 private:
  std::map<Field, std::vector<Term>> terms_map_;
};

}  // namespace sorvane
