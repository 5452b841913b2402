#pragma once
// PhrasePrefixQuery: a phrase of one field whose last word is only a
// prefix (expanded to at most max_expansions dictionary terms).
//
// With phrase terms the weight is a PhrasePrefixWeight, and the field must
// be indexed with positions. The prefix alone becomes a RangeWeight over
// the terms that begin with it (at most max_expansions of them, constant
// score); that path checks nothing of the field.

#include <cstdint>
#include <memory>
#include <vector>

#include "sorvane/query/phrase_terms.h"
#include "sorvane/query/query.h"
#include "sorvane/query/range_weight.h"

namespace sorvane {

class PhrasePrefixQuery final : public Query {
 public:
  static constexpr uint32_t kDefaultMaxExpansions = 50;

  // Offsets 0, 1, 2, ... in the order given; the last term becomes the
  // prefix, the others the phrase terms. Stops the process when given no
  // term. Terms of more than one field are a broken precondition as well.
  explicit PhrasePrefixQuery(std::vector<Term> terms);

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<PhrasePrefixQuery>(*this); }
  // "PhrasePrefixQuery { field: Field(<n>), phrase_terms: [...],
  // prefix: (<offset>, Term(...)), max_expansions: <n> }".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  // Every phrase term, needing positions; the prefix is not visited.
  void visit_terms(const TermVisitor& visitor) const override;

  Field field() const { return field_; }
  const std::vector<OffsetTerm>& phrase_terms() const { return phrase_terms_; }
  const OffsetTerm& prefix() const { return prefix_; }
  uint32_t max_expansions() const { return max_expansions_; }
  // How many dictionary terms the prefix may expand to (50 by default).
  void set_max_expansions(uint32_t max_expansions) { max_expansions_ = max_expansions; }

  // The weight of the prefix alone: value bytes from the prefix's
  // (included) to its prefix end (excluded; unbounded when the prefix is
  // empty or only 0xFF bytes), limited to max_expansions terms.
  std::unique_ptr<RangeWeight> prefix_range_weight() const;

 private:
  PhrasePrefixQuery(Field field, std::vector<OffsetTerm> phrase_terms, OffsetTerm prefix)
      : field_(field), phrase_terms_(std::move(phrase_terms)), prefix_(std::move(prefix)) {}
  static PhrasePrefixQuery from_terms(std::vector<Term> terms);

  Field field_;
  std::vector<OffsetTerm> phrase_terms_;
  OffsetTerm prefix_;
  uint32_t max_expansions_ = kDefaultMaxExpansions;
};

}  // namespace sorvane
