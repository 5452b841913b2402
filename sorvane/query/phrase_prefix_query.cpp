/*
 * Splits a list of terms into phrase terms and a trailing prefix, then picks the weight that runs
 * them. Construction goes through from_terms, which checks and numbers the list before anything is
 * stored. build_weight branches on whether phrase terms remain: with none the prefix becomes a
 * dictionary range, otherwise positions are checked first and BM25 statistics are gathered only
 * when scoring is on.
 */
#include "sorvane/query/phrase_prefix_query.h"

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/fatal.h"
#include "sorvane/query/bm25_statistics.h"
#include "sorvane/query/phrase_prefix_weight.h"
#include "sorvane/query/phrase_weight.h"
#include "sorvane/query/prefix_end.h"
#include "sorvane/query/range_weight.h"

namespace sorvane {

PhrasePrefixQuery::PhrasePrefixQuery(std::vector<Term> terms) : PhrasePrefixQuery(from_terms(std::move(terms))) {}

PhrasePrefixQuery PhrasePrefixQuery::from_terms(std::vector<Term> terms) {
  if (terms.empty()) fatal("A phrase prefix query is required to have at least one term.");
  // Must run before number_terms, which takes the terms by move.
  const Field field = common_field(terms, "All terms from a phrase query must belong to the same field");
  std::vector<OffsetTerm> phrase_terms = number_terms(std::move(terms));
  // For "new york ci" the offsets are 0, 1 and 2: the prefix becomes (2, ci) and the phrase keeps
  // 0 and 1.
  OffsetTerm prefix = std::move(phrase_terms.back());
  phrase_terms.pop_back();
  return PhrasePrefixQuery(field, std::move(phrase_terms), std::move(prefix));
}

std::string PhrasePrefixQuery::debug_text() const {
  return "PhrasePrefixQuery { field: " + field_debug_text(field_) +
         ", phrase_terms: " + offset_terms_debug_text(phrase_terms_) + ", prefix: " + offset_term_debug_text(prefix_) +
         ", max_expansions: " + std::to_string(max_expansions_) + " }";
}

EngineResult<std::unique_ptr<Weight>> PhrasePrefixQuery::build_weight(const EnableScoring& scoring) const {
  if (phrase_terms_.empty()) return std::unique_ptr<Weight>(prefix_range_weight());
  SORVANE_TRY(check_positions_indexed(scoring.schema(), field_));
  std::optional<Bm25Weight> similarity;
  if (scoring.is_scoring_enabled()) {
    // The prefix is not in this list, so it adds nothing to the BM25 statistics.
    std::vector<Term> terms;
    terms.reserve(phrase_terms_.size());
    for (const auto& offset_term : phrase_terms_) terms.push_back(offset_term.second);
    SORVANE_ASSIGN_OR_RETURN(auto bm25, bm25_weight_for_terms(*scoring.searcher(), terms));
    similarity = std::move(bm25);
  }
  return std::unique_ptr<Weight>(
      std::make_unique<PhrasePrefixWeight>(phrase_terms_, prefix_, std::move(similarity), max_expansions_));
}

std::unique_ptr<RangeWeight> PhrasePrefixQuery::prefix_range_weight() const {
  const std::string_view value = prefix_.second.value_bytes();
  // "ab" gives the range from "ab" up to but not including "ac".
  const std::optional<std::string> end = prefix_end(value);
  return std::make_unique<RangeWeight>(field_, FstBound::included(as_bytes(value)),
                                       end ? FstBound::excluded(as_bytes(*end)) : FstBound::unbounded(),
                                       max_expansions_);
}

void PhrasePrefixQuery::visit_terms(const TermVisitor& visitor) const { visit_offset_terms(phrase_terms_, visitor); }

}  // namespace sorvane
