#pragma once
// TermSetQuery: documents holding any of a set of terms, over any number
// of fields, without relevance scoring.
//
// Its weight runs, per field, the set of the field's term values as an
// automaton over the field's dictionary (an AutomatonWeight), and joins the
// fields with a no-score boolean weight needing one of them: one field
// scores the boost, several 1.0. Every field must be indexed.

#include <map>
#include <memory>
#include <vector>

#include "sorvane/query/query.h"

namespace sorvane {

class TermSetQuery final : public Query {
 public:
  // The terms grouped by field, each group sorted by whole term bytes and
  // without repeats. Fields are kept in increasing order so the debug text
  // and the visiting order are fixed.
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
