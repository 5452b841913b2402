// BooleanWeight over a real segment: the combination rules through every
// operation (scorer, count, the three visits), scores, explanations, and
// which combinations keep a plain term scorer list.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sorvane/collector/top_score_collector.h"
#include "sorvane/query/all_query.h"
#include "sorvane/query/boolean_query.h"
#include "sorvane/query/boolean_weight.h"
#include "sorvane/query/query_test_corpus.h"
#include "sorvane/query/term_query.h"
#include "sorvane/query/test_scorers.h"

namespace sorvane {
namespace {

using testing_support::TestCorpus;
using testing_support::text_corpus;

// 300 is a multiple of 30, the period in which the "a", "b" and "c" rules repeat, so each
// combination of the three occurs, and a broad match needs several 64-doc batches.
constexpr DocId kDocs = 300;

// Doc i holds "a" when i is even (1 to 3 times), "b" when i % 3 == 0, "c"
// when i % 5 == 0.
bool has(char term, DocId i) { return term == 'a' ? i % 2 == 0 : term == 'b' ? i % 3 == 0 : i % 5 == 0; }

const TestCorpus& corpus() {
  // Built once and shared by the tests, all in one segment. "a" is written i % 3 + 1 times: once
  // in doc 0, three times in doc 2, twice in doc 4, so term frequencies differ between docs. The
  // extra "w" makes docs with "c" longer, and "x" is in each doc.
  static const TestCorpus c = [] {
    std::vector<std::string> texts;
    for (DocId i = 0; i < kDocs; ++i) {
      std::string text = "x ";
      if (has('a', i)) {
        for (DocId t = 0; t <= i % 3; ++t) text += "a ";
      }
      if (has('b', i)) text += "b ";
      if (has('c', i)) text += "c w ";
      texts.push_back(text);
    }
    return text_corpus({texts});
  }();
  return c;
}

std::unique_ptr<Query> term(const std::string& text, RecordOption option = RecordOption::WithFreqs) {
  return std::make_unique<TermQuery>(Term::from_field_text(0, text), option);
}

BooleanQuery boolean(std::vector<std::pair<Occur, std::string>> clauses, uint64_t minimum = 0) {
  std::vector<BooleanQuery::Subquery> subqueries;
  for (const auto& [occur, text] : clauses) subqueries.emplace_back(occur, term(text));
  return BooleanQuery(std::move(subqueries), minimum);
}

std::unique_ptr<Weight> weight_of(const Query& q, bool scoring = true) {
  const Searcher& s = *corpus().searcher;
  auto w = q.build_weight(scoring ? EnableScoring::enabled(s) : EnableScoring::disabled(s.schema(), &s));
  EXPECT_TRUE(w.ok());
  return std::move(*w);
}

// The score of each doc under one term query.
std::map<DocId, float> term_scores(const std::string& text) {
  std::map<DocId, float> out;
  auto w = weight_of(*term(text));
  EXPECT_TRUE(w->visit_docs_scored(corpus().segment(), [&](DocId d, float s) { out[d] = s; }).ok());
  return out;
}

// What each way of walking one query gave, in the order the docs arrived. `unscored_off` comes
// from a second weight built with scoring off; the other fields share one weight with scoring on.
struct Walks {
  std::vector<DocId> scorer, scored, unscored, pruned, unscored_off;
  uint32_t count = 0;
  std::map<DocId, float> scores;
};

Walks walks(const Query& q) {
  const SegmentReader& seg = corpus().segment();
  Walks out;
  auto w = weight_of(q);
  auto s = w->scorer(seg, 1.0f);
  EXPECT_TRUE(s.ok());
  // A scorer opens on its first doc, so doc() is read before the first advance; an empty one
  // starts at TERMINATED.
  for (DocId d = (*s)->doc(); d != TERMINATED; d = (*s)->advance()) out.scorer.push_back(d);
  EXPECT_TRUE(w->visit_docs_scored(seg, [&](DocId d, float score) {
                 out.scored.push_back(d);
                 out.scores[d] = score;
               }).ok());
  EXPECT_TRUE(w->visit_docs_unscored(seg, [&](std::span<const DocId> b) {
                 out.unscored.insert(out.unscored.end(), b.begin(), b.end());
               }).ok());
  // Pruning would drop low scores. Starting from the lowest float and handing the same value back
  // keeps the threshold down, so each match is offered and the docs can be compared with the other
  // walks.
  const float lowest = std::numeric_limits<float>::lowest();
  EXPECT_TRUE(w->top_k_with_pruning(lowest, seg, [&](DocId d, float) {
                 out.pruned.push_back(d);
                 return lowest;
               }).ok());
  out.count = *w->count(seg);
  // With scoring off an optional Should beside Must clauses is dropped, which must not change the
  // docs found.
  EXPECT_TRUE(weight_of(q, false)
                  ->visit_docs_unscored(seg,
                                        [&](std::span<const DocId> b) {
                                          out.unscored_off.insert(out.unscored_off.end(), b.begin(), b.end());
                                        })
                  .ok());
  return out;
}

std::vector<DocId> docs_where(const std::function<bool(DocId)>& match) {
  std::vector<DocId> out;
  for (DocId i = 0; i < kDocs; ++i) {
    if (match(i)) out.push_back(i);
  }
  return out;
}

// Each case states the matching docs as a predicate over the corpus rules, independent of the
// scorers, and the same docs must come back from the five walks and the count.
TEST(BooleanWeight, CombinationRulesHoldInEveryOperation) {
  constexpr Occur S = Occur::Should, M = Occur::Must, N = Occur::MustNot;
  struct Case {
    const char* name;
    std::vector<std::pair<Occur, std::string>> clauses;
    uint64_t minimum;
    std::function<bool(DocId)> match;
  };
  auto a = [](DocId i) { return has('a', i); };
  auto b = [](DocId i) { return has('b', i); };
  auto c = [](DocId i) { return has('c', i); };
  auto none = [](DocId) { return false; };
  // The cases cover the branches of combine_scorers. For "minimum 2 of 3", n = 3 and m = 2 need a
  // MinShouldMatchScorer: doc 6 has "a" and "b" and matches, doc 5 has only "c" and does not. For
  // "one Must, minimum 1", n = 0 and m = 1 give an empty result though "a" is present. In the last
  // case the minimum empties the positive side before the exclusion is built.
  const std::vector<Case> cases = {
      {"no clauses", {}, 0, none},
      {"one MustNot", {{N, "a"}}, 0, none},
      {"all MustNot", {{N, "a"}, {N, "b"}}, 0, none},
      {"one Should", {{S, "a"}}, 0, a},
      {"one Should, minimum 1", {{S, "a"}}, 1, a},
      {"one Should, minimum 2", {{S, "a"}}, 2, none},
      {"one Must", {{M, "a"}}, 0, a},
      {"one Must, minimum 1", {{M, "a"}}, 1, none},
      {"minimum above the Should count", {{S, "a"}, {S, "b"}}, 3, none},
      {"minimum with no Should", {{M, "a"}, {M, "b"}}, 1, none},
      {"minimum equal to the Should count", {{S, "a"}, {S, "b"}}, 2, [&](DocId i) { return a(i) && b(i); }},
      {"Should union", {{S, "a"}, {S, "b"}}, 0, [&](DocId i) { return a(i) || b(i); }},
      {"Should union, minimum 1", {{S, "a"}, {S, "c"}}, 1, [&](DocId i) { return a(i) || c(i); }},
      {"Must with an optional Should", {{M, "a"}, {S, "b"}}, 0, a},
      {"Must with a required Should union",
       {{M, "a"}, {S, "b"}, {S, "c"}},
       1,
       [&](DocId i) { return a(i) && (b(i) || c(i)); }},
      {"minimum 2 of 3", {{S, "a"}, {S, "b"}, {S, "c"}}, 2, [&](DocId i) { return a(i) + b(i) + c(i) >= 2; }},
      {"Must, Must, MustNot", {{M, "a"}, {M, "b"}, {N, "c"}}, 0, [&](DocId i) { return a(i) && b(i) && !c(i); }},
      {"Should union less MustNot",
       {{S, "b"}, {S, "c"}, {N, "a"}},
       0,
       [&](DocId i) { return (b(i) || c(i)) && !a(i); }},
      {"MustNot beside an empty positive side", {{M, "a"}, {N, "b"}}, 1, none},
  };
  for (const Case& c : cases) {
    const BooleanQuery q = boolean(c.clauses, c.minimum);
    const std::vector<DocId> want = docs_where(c.match);
    const Walks got = walks(q);
    EXPECT_EQ(got.scorer, want) << c.name;
    EXPECT_EQ(got.scored, want) << c.name;
    EXPECT_EQ(got.unscored, want) << c.name;
    EXPECT_EQ(got.pruned, want) << c.name;
    EXPECT_EQ(got.unscored_off, want) << c.name;
    EXPECT_EQ(got.count, want.size()) << c.name;
  }
}

TEST(BooleanWeight, ScoresAddTheMatchingScoringClauses) {
  const std::map<DocId, float> a = term_scores("a"), b = term_scores("b");
  // Exact float comparison works here because there are at most two addends, whose order cannot
  // change the sum. Doc 2 expects the score of "a", doc 3 that of "b", doc 6 both.
  auto plus_b = [&](DocId d) {
    float s = 0.0f;
    if (a.contains(d)) s += a.at(d);
    if (b.contains(d)) s += b.at(d);
    return s;
  };
  // A union, a Must with an optional Should, and a union with an exclusion take three separate
  // scorer paths; "c" adds nothing to the sum, as MustNot has no score.
  for (const BooleanQuery& q :
       {boolean({{Occur::Should, "a"}, {Occur::Should, "b"}}), boolean({{Occur::Must, "a"}, {Occur::Should, "b"}}),
        boolean({{Occur::Should, "a"}, {Occur::Should, "b"}, {Occur::MustNot, "c"}})}) {
    const Walks got = walks(q);
    ASSERT_FALSE(got.scores.empty());
    for (const auto& [doc, score] : got.scores) EXPECT_EQ(score, plus_b(doc)) << q.debug_text() << " doc " << doc;
  }
  // A single clause is that clause's scorer, boost included.
  auto single = weight_of(boolean({{Occur::Should, "a"}}))->scorer(corpus().segment(), 2.0f);
  auto plain = weight_of(*term("a"))->scorer(corpus().segment(), 2.0f);
  ASSERT_TRUE(single.ok() && plain.ok());
  EXPECT_NE(dynamic_cast<TermScorer*>(single->get()), nullptr);
  EXPECT_EQ((*single)->score(), (*plain)->score());
  // Doc 0 holds "a", so a freshly opened scorer stands on it, and a boost of 2.0 doubles the
  // unboosted score.
  EXPECT_EQ((*single)->score(), 2.0f * a.at(0));
}

TEST(BooleanWeight, NoScoreVariantScoresUnionsOne) {
  std::vector<BooleanWeight::Clause> clauses;
  const Searcher& s = *corpus().searcher;
  for (const char* t : {"a", "b"}) {
    clauses.emplace_back(Occur::Should, *term(t)->build_weight(EnableScoring::disabled(s.schema(), &s)));
  }
  const BooleanWeight w(std::move(clauses), 1, false, CombinerKind::NoScore);
  std::vector<DocId> docs;
  ASSERT_TRUE(w.visit_docs_scored(corpus().segment(), [&](DocId d, float score) {
                 docs.push_back(d);
                 EXPECT_EQ(score, 1.0f);
               }).ok());
  EXPECT_EQ(docs, docs_where([](DocId i) { return has('a', i) || has('b', i); }));
  // Doc 3 matches through "b". With scoring off the explanation ends before the clauses are asked,
  // hence no details.
  auto e = w.explain(corpus().segment(), 3);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->description(), "BooleanQuery with no scoring");
  EXPECT_EQ(e->value(), 1.0f);
  EXPECT_TRUE(e->details().empty());
}

TEST(BooleanWeight, ExplanationListsTheClausesThatMatch) {
  const SegmentReader& seg = corpus().segment();
  auto w = weight_of(boolean({{Occur::Should, "a"}, {Occur::Should, "b"}, {Occur::MustNot, "c"}}));
  auto only_a = w->explain(seg, 2);  // "a" and not "b"
  ASSERT_TRUE(only_a.ok());
  EXPECT_EQ(only_a->description(), "BooleanClause. sum of ...");
  // The summed score is that of "a" alone; "b" fails to explain doc 2 and is left out, and the
  // MustNot clause is never asked.
  EXPECT_EQ(only_a->value(), term_scores("a").at(2));
  ASSERT_EQ(only_a->details().size(), 1u);
  EXPECT_EQ(only_a->details()[0].description(), "TermQuery, product of...");
  // Doc 6 has "a" and "b" but not "c", so both Should clauses supply a detail.
  auto both = w->explain(seg, 6);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->details().size(), 2u);

  // Doc 10 has "a" but also "c"; doc 1 has none of the three; 305 and TERMINATED fail the max_doc
  // test before any seek. The caller sees the same kind of error for the four.
  for (DocId doc : {DocId{10}, DocId{1}, kDocs + 5, TERMINATED}) {  // excluded, no match, past the segment
    auto e = w->explain(seg, doc);
    ASSERT_FALSE(e.ok()) << doc;
    EXPECT_EQ(e.error().display(),
              "An invalid argument was passed: 'Document #(" + std::to_string(doc) + ") does not match'");
  }
  EXPECT_FALSE(weight_of(boolean({}))->explain(seg, 0).ok());
}

TEST(BooleanWeight, UnscoredVisitsEndWithAShortBatch) {
  auto batches = [](const TestCorpus& c, const Query& q) {
    // Batch sizes are recorded, not docs: a batch shorter than 64 is what marks the end, so the
    // sizes show that one comes last, even if it is empty.
    std::vector<size_t> sizes;
    const Searcher& s = *c.searcher;
    auto w = q.build_weight(EnableScoring::enabled(s));
    EXPECT_TRUE(w.ok());
    EXPECT_TRUE(
        (*w)->visit_docs_unscored(c.segment(), [&](std::span<const DocId> b) { sizes.push_back(b.size()); }).ok());
    return sizes;
  };
  // i % 3 == 0 or i % 5 == 0 below 300: 140 docs.
  EXPECT_EQ(batches(corpus(), boolean({{Occur::Should, "b"}, {Occur::Should, "c"}})),
            (std::vector<size_t>{64, 64, 12}));
  // Neither word is in the corpus; the visit still calls back once, with an empty batch.
  EXPECT_EQ(batches(corpus(), boolean({{Occur::Should, "nothing"}, {Occur::Should, "absent"}})),
            (std::vector<size_t>{0}));
  EXPECT_EQ(batches(corpus(), boolean({})), (std::vector<size_t>{0}));
  std::vector<std::string> texts(100, "x");
  // Docs 0 to 63 each hold one of the two words and the rest neither, so the first batch is
  // exactly full and a further empty one has to end the visit.
  for (size_t i = 0; i < 64; ++i) texts[i] = i % 2 ? "a" : "b";
  EXPECT_EQ(batches(text_corpus({texts}), boolean({{Occur::Should, "a"}, {Occur::Should, "b"}})),
            (std::vector<size_t>{64, 0}));
}

TEST(BooleanWeight, TermScorerListOnlyForShouldTermsReadingFrequencies) {
  const SegmentReader& seg = corpus().segment();
  const Searcher& s = *corpus().searcher;
  struct Case {
    const char* name;
    // The unique_ptr subqueries make a Case move-only, so the cases are moved in one at a time
    // through `add`, as an initializer list would have to copy them.
    std::vector<BooleanQuery::Subquery> clauses;
    uint64_t minimum;
    bool list;
  };
  auto sub = [](Occur o, std::unique_ptr<Query> q) { return BooleanQuery::Subquery(o, std::move(q)); };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::vector<BooleanQuery::Subquery> clauses, uint64_t minimum, bool list) {
    cases.push_back(Case{name, std::move(clauses), minimum, list});
  };
  {
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, term("b")));
    add("two Should terms", std::move(v), 0, true);
  }
  {
    // A missing term still opens as a term scorer, so it does not break up the list.
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, term("absent")));
    add("a term the segment lacks", std::move(v), 1, true);
  }
  {
    // m = n = 2 moves both terms into the Must group, and an intersection is boxed.
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, term("b")));
    add("minimum 2", std::move(v), 2, false);
  }
  {
    // The union is optional beside the Must here, so the list is boxed into the scorer that pairs
    // the two.
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, term("b")));
    v.push_back(sub(Occur::Must, term("c")));
    add("with a Must", std::move(v), 0, false);
  }
  {
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, term("b")));
    v.push_back(sub(Occur::MustNot, term("c")));
    add("with a MustNot", std::move(v), 0, false);
  }
  {
    // One scorer of another type fails the cast check, and the whole group becomes a boxed union.
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, std::make_unique<AllQuery>()));
    add("a Should that is not a term", std::move(v), 0, false);
  }
  {
    // Both are term scorers, but "b" reads no frequencies, so the list is turned into a boxed
    // union.
    std::vector<BooleanQuery::Subquery> v;
    v.push_back(sub(Occur::Should, term("a")));
    v.push_back(sub(Occur::Should, term("b", RecordOption::Basic)));
    add("a term read without frequencies", std::move(v), 0, false);
  }
  for (const Case& c : cases) {
    std::vector<BooleanQuery::Subquery> copies;
    for (const auto& [o, q] : c.clauses) copies.emplace_back(o, q->clone_query());
    auto w = BooleanQuery(std::move(copies), c.minimum).build_weight(EnableScoring::enabled(s));
    ASSERT_TRUE(w.ok()) << c.name;
    auto combined = static_cast<const BooleanWeight&>(**w).combine_scorers(seg, 1.0f, CombinerKind::Summing);
    ASSERT_TRUE(combined.ok()) << c.name;
    EXPECT_EQ(std::holds_alternative<TermScorerList>(*combined), c.list) << c.name;
  }
}

TEST(BooleanWeight, AClauseErrorFailsTheWeight) {
  // Field 0, which term("a") asks for, is stored but not indexed here, so the term clause cannot
  // build its weight, and its message must come through unchanged.
  SchemaBuilder b;
  ASSERT_TRUE(b.add_field(FieldEntry{"stored", FieldType::text(TextOptions{std::nullopt, true, {}, false})}).ok());
  const Schema schema = std::move(b).build();
  std::vector<BooleanQuery::Subquery> v;
  v.emplace_back(Occur::Should, term("a"));
  auto w = BooleanQuery(std::move(v), 0).build_weight(EnableScoring::disabled(schema));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().display(), "Schema error: 'Field stored is not indexed.'");
}

// A clause whose scorer is cut short by damaged data.
class CutShortWeight final : public Weight {
 public:
  EngineResult<std::unique_ptr<Scorer>> scorer(const SegmentReader&, float) const override {
    // Gives docs 1 and 2, then ends with the error "cut" instead of a plain end.
    return testing_support::failing_list_scorer({1, 2}, "cut");
  }
  EngineResult<Explanation> explain(const SegmentReader&, DocId doc) const override { return err(does_not_match(doc)); }
};

// Every walk of a combination holding such a clause fails instead of
// giving a short result.
TEST(BooleanWeight, AClauseCutShortFailsEveryWalk) {
  const SegmentReader& seg = corpus().segment();
  const Searcher& s = *corpus().searcher;
  struct Shape {
    const char* name;
    Occur cut;
    Occur other;
    uint64_t minimum;
    bool scoring;
    // An optional clause beside required ones is read only for scores.
    bool read_unscored = true;
  };
  for (const Shape& shape : {Shape{"union", Occur::Should, Occur::Should, 0, true},
                             Shape{"union without scores", Occur::Should, Occur::Should, 0, false},
                             Shape{"intersection", Occur::Must, Occur::Must, 0, true},
                             Shape{"optional beside required", Occur::Should, Occur::Must, 0, true, false},
                             Shape{"exclusion", Occur::MustNot, Occur::Must, 0, true}}) {
    auto make = [&] {
      std::vector<BooleanWeight::Clause> clauses;
      clauses.emplace_back(shape.cut, std::make_unique<CutShortWeight>());
      // "x" is in each of the 300 docs, so in a union the intact clause carries the walk on long
      // after the cut; the error must still be found at the end.
      auto other = term("x")->build_weight(EnableScoring::enabled(s));
      clauses.emplace_back(shape.other, std::move(*other));
      return BooleanWeight(std::move(clauses), shape.minimum, shape.scoring,
                           shape.scoring ? CombinerKind::Summing : CombinerKind::NoScore);
    };
    const std::string expected = "An invalid argument was passed: 'cut'";
    auto scored = make().visit_docs_scored(seg, [](DocId, float) {});
    ASSERT_FALSE(scored.ok()) << shape.name;
    EXPECT_EQ(scored.error().display(), expected) << shape.name;
    auto unscored = make().visit_docs_unscored(seg, [](std::span<const DocId>) {});
    auto count = make().count(seg);
    // In "optional beside required" the unscored walk follows the required clause alone and never
    // reaches the cut, so it succeeds; the scored walks read the optional clause and fail.
    if (shape.read_unscored) {
      ASSERT_FALSE(unscored.ok()) << shape.name;
      EXPECT_EQ(unscored.error().display(), expected) << shape.name;
      ASSERT_FALSE(count.ok()) << shape.name;
      EXPECT_EQ(count.error().display(), expected) << shape.name;
    } else {
      EXPECT_TRUE(unscored.ok()) << shape.name;
      EXPECT_TRUE(count.ok()) << shape.name;
    }
    const float lowest = std::numeric_limits<float>::lowest();
    // CutShortWeight gives no TermScorer, so this takes the doc-by-doc branch of top-k; the
    // threshold stays at the lowest float so that low scores are not passed over.
    auto pruned = make().top_k_with_pruning(lowest, seg, [&](DocId, float) { return lowest; });
    ASSERT_FALSE(pruned.ok()) << shape.name;
    EXPECT_EQ(pruned.error().display(), expected) << shape.name;
  }
}

// Eight segments searched through a pool attached to the index give the
// hits of the single-thread executor, and a search started on one of the
// pool's own threads completes.
TEST(BooleanSearch, SameHitsOnEitherExecutorAndFromAPoolThread) {
  std::mt19937 rng(17);
  std::vector<std::vector<std::string>> segments(8);
  for (auto& texts : segments) {
    for (int i = 0; i < 300; ++i) {
      std::string text = "x ";
      for (const char* t : {"a ", "b ", "c "}) {
        if (rng() % 3 == 0) text += std::string(t) + (rng() % 10 == 0 ? t : "");
      }
      texts.push_back(text + std::string(rng() % 8, 'w'));
    }
  }
  auto pool = Executor::with_pool(4, "sorvane-test-search-");
  ASSERT_TRUE(pool.ok());
  const TestCorpus c = text_corpus(segments, testing_support::with_freqs_and_norms(), std::move(*pool));
  // Without this check the two sides below could both run on one thread and agree trivially.
  ASSERT_FALSE(c.searcher->executor().is_single_thread());

  for (const BooleanQuery& q :
       {boolean({{Occur::Should, "a"}, {Occur::Should, "b"}}), boolean({{Occur::Must, "a"}, {Occur::Should, "b"}}),
        boolean({{Occur::Should, "a"}, {Occur::Should, "b"}, {Occur::Should, "c"}}, 2),
        boolean({{Occur::Should, "b"}, {Occur::Should, "c"}, {Occur::MustNot, "a"}})}) {
    for (size_t limit : {size_t{1}, size_t{10}, size_t{200}}) {
      // search_top_docs takes the executor attached to the searcher; the other call is given the
      // single-thread one explicitly.
      auto pooled = search_top_docs(*c.searcher, q, limit, 0);
      auto single = search(*c.searcher, q, TopScoreCollector(limit, 0), Executor::single_thread());
      ASSERT_TRUE(pooled.ok() && single.ok());
      // Order counts in the comparison, so equal scores have to be ranked the same way however the
      // segments were scheduled.
      EXPECT_EQ(*pooled, *single) << q.debug_text() << " limit " << limit;
      EXPECT_EQ(pooled->size(), limit) << q.debug_text();
    }
    // The mapped tasks each start a search that goes back to the pool they run on, so the test
    // gets past this call only if a pool thread can wait for work it has itself submitted.
    auto nested = c.searcher->executor().map([&](const int&) { return search_top_docs(*c.searcher, q, 10, 0); },
                                             std::vector<int>{0, 1});
    ASSERT_TRUE(nested.ok());
    EXPECT_EQ((*nested)[1], *search_top_docs(*c.searcher, q, 10, 0)) << q.debug_text();
  }
}

}  // namespace
}  // namespace sorvane
