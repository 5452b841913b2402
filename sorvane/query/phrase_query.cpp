/*
 * Turns a list of terms into numbered phrase terms of one field and compiles them into a
 * PhraseWeight. The constructor fixes field and offsets; build_weight checks the schema before it
 * gathers BM25 statistics, and a weight built without them marks an unscored search.
 */
#include "sorvane/query/phrase_query.h"

#include "sorvane-common/fatal.h"
#include "sorvane/query/bm25_statistics.h"
#include "sorvane/query/phrase_weight.h"

namespace sorvane {

PhraseQuery::PhraseQuery(std::vector<Term> terms) {
  // This test comes first because common_field reads the front term, and the field is taken before
  // number_terms consumes the vector.
  if (terms.size() <= 1) fatal("A phrase query is required to have strictly more than one term.");
  field_ = common_field(terms, "All terms from a phrase query must belong to the same field");
  phrase_terms_ = number_terms(std::move(terms));
}

std::string PhraseQuery::debug_text() const {
  return "PhraseQuery { field: " + field_debug_text(field_) +
         ", phrase_terms: " + offset_terms_debug_text(phrase_terms_) + ", slop: " + std::to_string(slop_) + " }";
}

EngineResult<std::unique_ptr<Weight>> PhraseQuery::build_weight(const EnableScoring& scoring) const {
  SORVANE_TRY(check_positions_indexed(scoring.schema(), field_));
  std::optional<Bm25Weight> similarity;
  if (scoring.is_scoring_enabled()) {
    std::vector<Term> terms;
    terms.reserve(phrase_terms_.size());
    // Offsets are dropped here, and a word repeated in the phrase is passed once per occurrence.
    for (const auto& offset_term : phrase_terms_) terms.push_back(offset_term.second);
    SORVANE_ASSIGN_OR_RETURN(auto bm25, bm25_weight_for_terms(*scoring.searcher(), terms));
    similarity = std::move(bm25);
  }
  return std::unique_ptr<Weight>(std::make_unique<PhraseWeight>(phrase_terms_, std::move(similarity), slop_));
}

void PhraseQuery::visit_terms(const TermVisitor& visitor) const { visit_offset_terms(phrase_terms_, visitor); }

}  // namespace sorvane
