#pragma once
// BooleanQuery: an ordered list of subqueries, each with how it occurs,
// and the least number of Should subqueries a match must satisfy.
//
// The query owns its subqueries; its weight is a summing BooleanWeight
// (boolean_weight.h) over the subqueries' weights, built in order (the
// first error is returned).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sorvane/query/occur.h"
#include "sorvane/query/query.h"

namespace sorvane {

class BooleanQuery final : public Query {
 public:
  using Subquery = std::pair<Occur, std::unique_ptr<Query>>;

  explicit BooleanQuery(std::vector<Subquery> subqueries, uint64_t minimum_number_should_match = 0)
      : subqueries_(std::move(subqueries)), minimum_number_should_match_(minimum_number_should_match) {}

  // Clones each subquery through its own clone_query.
  std::unique_ptr<Query> clone_query() const override;
  // "BooleanQuery { subqueries: [(Must, <inner>), ...],
  // minimum_number_should_match: <n> }".
  std::string debug_text() const override;
  EngineResult<std::unique_ptr<Weight>> build_weight(const EnableScoring& scoring) const override;
  // Visits the subqueries in order.
  void visit_terms(const TermVisitor& visitor) const override;

  const std::vector<Subquery>& subqueries() const { return subqueries_; }
  uint64_t minimum_number_should_match() const { return minimum_number_should_match_; }

 private:
  std::vector<Subquery> subqueries_;
  uint64_t minimum_number_should_match_;
};

}  // namespace sorvane
