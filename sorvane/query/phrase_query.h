#pragma once
// PhraseQuery: documents holding the terms of one field at consecutive
// positions, scored with BM25 over the summed idf of its terms and the
// number of phrase occurrences in a document. The field must be indexed
// with positions.

#include <cstdint>
#include <memory>
#include <vector>

#include "sorvane/query/phrase_terms.h"
#include "sorvane/query/query.h"

namespace sorvane {

class PhraseQuery final : public Query {
 public:
  // Offsets 0, 1, 2, ... in the order given, slop 0. Stops the process
  // when given fewer than two terms or terms of more than one field (a
  // single word is a term query; the caller must build that instead).
  explicit PhraseQuery(std::vector<Term> terms);

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<PhraseQuery>(*this); }
  // "PhraseQuery { field: Field(<n>), phrase_terms: [(0, Term(...)), ...],
  // slop: <n> }".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  // Every phrase term, needing positions.
  void visit_terms(const TermVisitor& visitor) const override;

  Field field() const { return field_; }
  const std::vector<OffsetTerm>& phrase_terms() const { return phrase_terms_; }
  uint32_t slop() const { return slop_; }

 private:
  Field field_;
  // Sorted by offset.
  std::vector<OffsetTerm> phrase_terms_;
  uint32_t slop_ = 0;
};

}  // namespace sorvane
