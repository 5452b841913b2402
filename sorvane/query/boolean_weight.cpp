/*
 * Turns the clauses of a boolean query into one scorer per segment and runs a weight's operations
 * over it. combine_scorers opens the clause scorers, groups them by Occur, applies the minimum and
 * yields either a plain list of term scorers or one boxed scorer. scorer and explain box that
 * result; the visits walk it, wrapping a list in an unboxed union; top-k hands a list to
 * block_wand. Damaged postings look like an ordinary end, so the walks ask for the error state
 * afterwards.
 */
#include "sorvane/query/boolean_weight.h"

#include <array>
#include <optional>

#include "sorvane/query/buffered_union.h"
#include "sorvane/query/empty_scorer.h"
#include "sorvane/query/exclusion_scorer.h"
#include "sorvane/query/intersection.h"
#include "sorvane/query/min_should_match_scorer.h"
#include "sorvane/query/must_should_scorer.h"

namespace sorvane {
namespace {

std::unique_ptr<Scorer> empty() { return std::make_unique<EmptyScorer>(); }

// Takes the scorers as term scorers when every one is.
std::optional<TermScorerList> as_term_scorers(std::vector<std::unique_ptr<Scorer>>& scorers) {
  // Two passes, because release gives up ownership: a mixed group is found before any scorer is
  // taken, so on nullopt the caller's vector is whole and can still go into a boxed union.
  for (const auto& s : scorers) {
    if (dynamic_cast<TermScorer*>(s.get()) == nullptr) return std::nullopt;
  }
  TermScorerList terms;
  terms.reserve(scorers.size());
  for (auto& s : scorers) terms.emplace_back(static_cast<TermScorer*>(s.release()));
  return terms;
}

// Damaged postings end a term scorer early; a walk that met them fails.
EngineResult<void> postings_state(const TermScorerList& terms) {
  for (const auto& t : terms) {
    if (auto e = t->error()) return err(std::move(*e));
  }
  return ok();
}

// Runs f on the combination as one scorer: a term scorer list through an
// unboxed union of the combiner C, anything else as it is.
template <class C, class F>
void with_scorer(CombinedScorer& combined, F&& f) {
  if (auto* terms = std::get_if<TermScorerList>(&combined)) {
    BufferedUnion<TermScorer, C> scorer(std::move(*terms));
    f(static_cast<Scorer&>(scorer));
  } else {
    f(*std::get<std::unique_ptr<Scorer>>(combined));
  }
}

}  // namespace

std::unique_ptr<Scorer> into_boxed_scorer(CombinedScorer combined, CombinerKind kind) {
  if (auto* terms = std::get_if<TermScorerList>(&combined)) return make_buffered_union(std::move(*terms), kind);
  return std::move(std::get<std::unique_ptr<Scorer>>(combined));
}

CombinedScorer union_clause_scorers(std::vector<std::unique_ptr<Scorer>> scorers, CombinerKind kind) {
  // Checked before the term test, so a lone term scorer comes back boxed and a TermScorerList made
  // from a non-empty group has at least two entries.
  if (scorers.size() == 1) return std::move(scorers[0]);
  if (std::optional<TermScorerList> terms = as_term_scorers(scorers)) {
    bool all_read_freqs = true;
    for (const auto& t : *terms) all_read_freqs = all_read_freqs && t->reads_term_freqs();
    if (all_read_freqs) return std::move(*terms);
    return make_buffered_union(std::move(*terms), kind);
  }
  return make_buffered_union(std::move(scorers), kind);
}

EngineResult<CombinedScorer> BooleanWeight::combine_scorers(const SegmentReader& reader, float boost,
                                                            CombinerKind kind) const {
  std::vector<std::unique_ptr<Scorer>> should, must, must_not;
  for (const auto& [occur, weight] : clauses_) {
    // Each clause is opened before the minimum is looked at, so a clause that fails to open fails
    // the call even where the counts alone would give an empty result.
    SORVANE_ASSIGN_OR_RETURN(auto s, weight->scorer(reader, boost));
    switch (occur) {
      case Occur::Should: should.push_back(std::move(s)); break;
      case Occur::Must: must.push_back(std::move(s)); break;
      case Occur::MustNot: must_not.push_back(std::move(s)); break;
    }
  }

  enum class Role { None, Optional, Required };
  Role role = Role::None;
  std::optional<CombinedScorer> should_scorer;
  const uint64_t n = should.size();
  const uint64_t m = minimum_number_should_match_;
  if (n == 0) {
    if (m > 0) return CombinedScorer(empty());
  } else if (n < m) {
    return CombinedScorer(empty());
  } else if (m <= 1) {
    role = m == 0 ? Role::Optional : Role::Required;
    should_scorer = union_clause_scorers(std::move(should), kind);
  } else if (m == n) {
    // Needing n of n is an intersection. The role stays None: Must c with Should a and b and m = 2
    // gives the group c, a, b, intersected below.
    for (auto& s : should) must.push_back(std::move(s));
  } else {
    role = Role::Required;
    should_scorer = with_combiner(kind, [&]<class C>(C) -> CombinedScorer {
      // m lies strictly between 1 and should.size() here, so the cast to size_t loses nothing.
      return std::make_unique<MinShouldMatchScorer<C>>(std::move(should), static_cast<size_t>(m));
    });
  }

  std::unique_ptr<Scorer> exclusion;
  if (!must_not.empty()) {
    exclusion =
        into_boxed_scorer(union_clause_scorers(std::move(must_not), CombinerKind::NoScore), CombinerKind::NoScore);
  }

  CombinedScorer positive;
  if (role == Role::None) {
    if (must.empty()) return CombinedScorer(empty());
    positive = intersect_clause_scorers(std::move(must));
  } else if (must.empty()) {
    // A term scorer list can survive through this branch alone, and then only if there is no
    // exclusion.
    positive = std::move(*should_scorer);
  } else if (role == Role::Required) {
    must.push_back(into_boxed_scorer(std::move(*should_scorer), kind));
    positive = intersect_clause_scorers(std::move(must));
  } else if (scoring_enabled_) {
    // The required side decides the docs, the optional one adds score. The condition is the
    // weight's own flag, not `kind`, so an unscored visit of a scoring weight takes this path too.
    std::unique_ptr<Scorer> required = intersect_clause_scorers(std::move(must));
    std::unique_ptr<Scorer> optional = into_boxed_scorer(std::move(*should_scorer), kind);
    positive = with_combiner(combiner_, [&]<class C>(C) -> std::unique_ptr<Scorer> {
      return std::make_unique<MustShouldScorer<C>>(std::move(required), std::move(optional));
    });
  } else {
    positive = intersect_clause_scorers(std::move(must));
  }

  if (!exclusion) return positive;
  return CombinedScorer(
      std::make_unique<ExclusionScorer>(into_boxed_scorer(std::move(positive), kind), std::move(exclusion)));
}

EngineResult<std::unique_ptr<Scorer>> BooleanWeight::scorer(const SegmentReader& reader, float boost) const {
  // One clause goes through the same rules: it comes back as its own
  // scorer, or as an EmptyScorer when the minimum rules it out.
  const CombinerKind kind = scoring_enabled_ ? combiner_ : CombinerKind::NoScore;
  SORVANE_ASSIGN_OR_RETURN(auto combined, combine_scorers(reader, boost, kind));
  return into_boxed_scorer(std::move(combined), kind);
}

EngineResult<Explanation> BooleanWeight::explain(const SegmentReader& reader, DocId doc) const {
  SORVANE_ASSIGN_OR_RETURN(auto opened, scorer(reader, 1.0f));
  Scorer& s = *opened;
  // A cursor never moves back: a doc before the current one does not match,
  // nor does TERMINATED or an id past the segment.
  if (doc >= reader.max_doc() || doc < s.doc() || s.seek(doc) != doc) return err(does_not_match(doc));
  if (!scoring_enabled_) return Explanation("BooleanQuery with no scoring", 1.0f);
  Explanation explanation("BooleanClause. sum of ...", s.score());
  for (const auto& [occur, weight] : clauses_) {
    if (occur == Occur::MustNot) continue;
    // A Should clause that misses the document returns an error here, which is dropped rather than
    // passed on.
    if (auto detail = weight->explain(reader, doc)) explanation.add_detail(std::move(*detail));
  }
  return explanation;
}

EngineResult<void> BooleanWeight::visit_docs_scored(const SegmentReader& reader,
                                                    const ScoredDocCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto combined, combine_scorers(reader, 1.0f, combiner_));
  EngineResult<void> state = ok();
  with_combiner(combiner_, [&]<class C>(C) {
    with_scorer<C>(combined, [&](Scorer& s) {
      for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) callback(d, s.score());
      // Read after the loop: by then the callback has already had the docs before the damage, and
      // the error tells the caller they are incomplete.
      state = walk_state(s);
    });
  });
  return state;
}

EngineResult<void> BooleanWeight::visit_docs_unscored(const SegmentReader& reader,
                                                      const DocBatchCallback& callback) const {
  SORVANE_ASSIGN_OR_RETURN(auto combined, combine_scorers(reader, 1.0f, CombinerKind::NoScore));
  EngineResult<void> state = ok();
  with_scorer<NoScoreCombiner>(combined, [&](Scorer& s) {
    std::array<DocId, kDocSetBufferLen> buffer;
    while (true) {
      const size_t n = s.fill_buffer(buffer);
      // The state is checked before the batch is handed on, so the batch in which the error shows
      // is not delivered.
      state = walk_state(s);
      if (!state) return;
      callback(std::span<const DocId>(buffer.data(), n));
      // A full batch may be the last one, so the loop goes round again: 64 matches give batches of
      // 64 and 0.
      if (n < kDocSetBufferLen) return;
    }
  });
  return state;
}

EngineResult<void> BooleanWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                     const PruningCallback& callback) const {
  return top_k_with_pruning(threshold, reader, callback, nullptr);
}

EngineResult<void> BooleanWeight::top_k_with_pruning(float threshold, const SegmentReader& reader,
                                                     const PruningCallback& callback, BlockWandStats* stats) const {
  SORVANE_ASSIGN_OR_RETURN(auto combined, combine_scorers(reader, 1.0f, combiner_));
  if (auto* terms = std::get_if<TermScorerList>(&combined)) {
    std::vector<TermScorer*> scorers;
    scorers.reserve(terms->size());
    // Borrowed pointers: `combined` keeps ownership through block_wand, and the list is still
    // there for the error check after it.
    for (const auto& t : *terms) scorers.push_back(t.get());
    block_wand(scorers, threshold, callback, stats);
    return postings_state(*terms);
  }
  Scorer& s = *std::get<std::unique_ptr<Scorer>>(combined);
  for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) {
    const float score = s.score();
    // The callback returns the new threshold: at 1.5 a score of 1.5 is passed over and 2.0 is
    // offered, and the value returned is the bar for the next doc.
    if (score > threshold) threshold = callback(d, score);
  }
  return walk_state(s);
}

}  // namespace sorvane
