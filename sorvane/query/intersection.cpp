/*
 * Builds the conjunction of several scorers: orders them by size hint, aligns them on a first
 * common doc, and hands the two sparsest over as leads and the rest as a list.
 */
#include "sorvane/query/intersection.h"

#include "sorvane/query/empty_scorer.h"
#include "sorvane/query/insertion_sort.h"
#include "sorvane/query/term_scorer.h"

namespace sorvane {

std::unique_ptr<Scorer> intersect_clause_scorers(std::vector<std::unique_ptr<Scorer>> scorers) {
  if (scorers.empty()) return std::make_unique<EmptyScorer>();
  if (scorers.size() == 1) return std::move(scorers[0]);
  // The size hints are read once: a hint may cost a walk over sub-scorers.
  std::vector<std::pair<uint32_t, std::unique_ptr<Scorer>>> ordered;
  ordered.reserve(scorers.size());
  for (auto& s : scorers) ordered.emplace_back(s->size_hint(), std::move(s));
  stable_insertion_sort(std::span(ordered), [](const auto& entry) { return entry.first; });

  // Plain pointers suffice for aligning: moving the owners later does not move the scorers.
  std::vector<Scorer*> members;
  members.reserve(ordered.size());
  for (auto& entry : ordered) members.push_back(entry.second.get());
  if (align_on_common_doc(std::span<Scorer* const>(members)) == TERMINATED) return std::make_unique<EmptyScorer>();

  std::vector<std::unique_ptr<Scorer>> others;
  // At least two scorers remain here, so the subtraction cannot wrap.
  others.reserve(ordered.size() - 2);
  for (size_t i = 2; i < ordered.size(); ++i) others.push_back(std::move(ordered[i].second));
  std::unique_ptr<Scorer>& left = ordered[0].second;
  std::unique_ptr<Scorer>& right = ordered[1].second;
  // Both leads share one template type, so a single term scorer is not enough. Ownership is
  // released only after both checks succeed, which leaves the pair intact for the general form.
  if (dynamic_cast<TermScorer*>(left.get()) && dynamic_cast<TermScorer*>(right.get())) {
    std::unique_ptr<TermScorer> l(static_cast<TermScorer*>(left.release()));
    std::unique_ptr<TermScorer> r(static_cast<TermScorer*>(right.release()));
    return std::make_unique<Intersection<TermScorer>>(std::move(l), std::move(r), std::move(others));
  }
  return std::make_unique<Intersection<Scorer>>(std::move(left), std::move(right), std::move(others));
}

}  // namespace sorvane
