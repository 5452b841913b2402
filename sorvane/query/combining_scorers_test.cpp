// The scorers that combine clause scorers: intersection, union, exclusion,
// required-plus-optional and minimum-match, on small hand-made lists.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "sorvane/query/buffered_union.h"
#include "sorvane/query/const_scorer.h"
#include "sorvane/query/empty_scorer.h"
#include "sorvane/query/exclusion_scorer.h"
#include "sorvane/query/intersection.h"
#include "sorvane/query/min_should_match_scorer.h"
#include "sorvane/query/must_should_scorer.h"
#include "sorvane/query/test_scorers.h"

namespace sorvane {
namespace {

using testing_support::failing_list_scorer;
using testing_support::list_scorer;
using testing_support::ListScorer;
using testing_support::ScoredDoc;

template <class... S>
std::vector<std::unique_ptr<Scorer>> list_of(S&&... s) {
  std::vector<std::unique_ptr<Scorer>> out;
  (out.push_back(std::forward<S>(s)), ...);
  return out;
}

std::vector<DocId> walk_scorer(Scorer& s) {
  std::vector<DocId> out;
  for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) out.push_back(d);
  EXPECT_EQ(s.advance(), TERMINATED);
  return out;
}

TEST(Intersection, YieldsTheCommonDocs) {
  auto two = intersect_clause_scorers(list_of(list_scorer({1, 4, 7, 9}), list_scorer({2, 4, 9})));
  EXPECT_EQ(two->doc(), 4u);
  EXPECT_EQ(two->seek(5), 9u);
  EXPECT_EQ(two->advance(), TERMINATED);
  EXPECT_EQ(two->seek(20), TERMINATED);

  EXPECT_EQ(walk_scorer(*intersect_clause_scorers(list_of(list_scorer({1, 4, 7, 9}), list_scorer({2, 4, 9})))),
            (std::vector<DocId>{4, 9}));
  EXPECT_EQ(walk_scorer(*intersect_clause_scorers(
                list_of(list_scorer({1, 4, 7, 9}), list_scorer({2, 4, 9}), list_scorer({9})))),
            (std::vector<DocId>{9}));
  // A third member holding a doc the first two skip adds nothing.
  EXPECT_EQ(walk_scorer(*intersect_clause_scorers(
                list_of(list_scorer({1, 4, 7, 9}), list_scorer({2, 4, 7, 9}), list_scorer({3, 5, 7, 8})))),
            (std::vector<DocId>{7}));
  // Seeking below or at the current doc stays; between common docs, the next.
  auto three =
      intersect_clause_scorers(list_of(list_scorer({1, 3, 5, 7}), list_scorer({3, 5, 7}), list_scorer({3, 7})));
  EXPECT_EQ(three->doc(), 3u);
  EXPECT_EQ(three->seek(2), 3u);
  EXPECT_EQ(three->seek(4), 7u);
}

TEST(Intersection, EmptyWhenTheMembersShareNothing) {
  std::vector<std::vector<std::unique_ptr<Scorer>>> cases;
  cases.push_back(list_of(list_scorer({1, 3}), list_scorer({2, 4})));
  cases.push_back(list_of(list_scorer({1, 3}), std::make_unique<EmptyScorer>()));
  cases.push_back(list_of());
  for (auto& members : cases) {
    auto s = intersect_clause_scorers(std::move(members));
    EXPECT_NE(dynamic_cast<EmptyScorer*>(s.get()), nullptr);
  }
  // One member is returned as it is.
  auto one = list_scorer({5});
  Scorer* raw = one.get();
  EXPECT_EQ(intersect_clause_scorers(list_of(std::move(one))).get(), raw);
}

TEST(Intersection, DocAndSizeHintAreTheSparsestMembers) {
  // Clause order does not matter: the member with 2 docs leads.
  auto s = intersect_clause_scorers(
      list_of(list_scorer({1, 2, 3, 4, 5, 6, 8}), list_scorer({2, 3, 4, 8}), list_scorer({2, 8})));
  EXPECT_EQ(s->size_hint(), 2u);
  EXPECT_EQ(walk_scorer(*s), (std::vector<DocId>{2, 8}));
}

TEST(Intersection, ScoreSumsLeftRightThenTheOthersInSizeHintOrder) {
  auto s = intersect_clause_scorers(
      list_of(list_scorer({4}, 1.5f), list_scorer({4, 5}, 2.0f), list_scorer({4, 5, 6}, 0.25f)));
  EXPECT_EQ(s->score(), 3.75f);
  // (1e8 + 1) + (0 + -1e8) is 0 in f32 while 1e8 + -1e8 + 1 would be 1:
  // the sparsest two are added first, whatever the clause order.
  auto ordered = intersect_clause_scorers(
      list_of(list_scorer({4, 5, 6}, -1e8f), list_scorer({4, 5}, 1.0f), list_scorer({4}, 1e8f)));
  EXPECT_EQ(ordered->score(), 0.0f);
}

TEST(MustShouldScorer, AddsTheOptionalScoreOncePerDoc) {
  auto required = std::make_unique<ListScorer>(std::vector<ScoredDoc>{{2, 1.0f}, {4, 1.0f}, {6, 1.0f}});
  auto optional = std::make_unique<ListScorer>(std::vector<ScoredDoc>{{4, 0.5f}, {5, 0.5f}});
  ListScorer* opt = optional.get();
  MustShouldScorer<SummingCombiner> s(std::move(required), std::move(optional));
  EXPECT_EQ(s.score(), 1.0f);  // optional not on 2
  const uint32_t moves = opt->moves();
  EXPECT_EQ(s.score(), 1.0f);  // cached: nothing asked again
  EXPECT_EQ(opt->moves(), moves);
  EXPECT_EQ(s.advance(), 4u);
  EXPECT_EQ(s.score(), 1.5f);
  EXPECT_EQ(s.score(), 1.5f);
  EXPECT_EQ(opt->scores(), 1u);
  EXPECT_EQ(s.advance(), 6u);
  EXPECT_EQ(s.score(), 1.0f);
  EXPECT_EQ(walk_scorer(s), (std::vector<DocId>{6}));
}

TEST(MustShouldScorer, AnOptionalScorerAlreadyPastIsNotMoved) {
  auto optional = std::make_unique<ListScorer>(std::vector<ScoredDoc>{{10, 0.5f}});
  ListScorer* opt = optional.get();
  MustShouldScorer<SummingCombiner> s(list_scorer({5, 10}, 2.0f), std::move(optional));
  EXPECT_EQ(s.score(), 2.0f);
  EXPECT_EQ(opt->moves(), 0u);
  EXPECT_EQ(opt->scores(), 0u);
  s.advance();
  EXPECT_EQ(s.score(), 2.5f);

  // Without scores it still follows the required doc, and scores 1.0.
  auto follower = std::make_unique<ListScorer>(std::vector<ScoredDoc>{{3, 0.5f}, {7, 0.5f}});
  ListScorer* f = follower.get();
  MustShouldScorer<NoScoreCombiner> plain(list_scorer({5}, 2.0f), std::move(follower));
  EXPECT_EQ(plain.score(), 1.0f);
  EXPECT_EQ(f->doc(), 7u);
  EXPECT_EQ(f->scores(), 0u);
}

TEST(ExclusionScorer, NeverYieldsAnExcludedDoc) {
  // The doc the positive scorer stands on at creation is excluded too.
  ExclusionScorer s(list_scorer({1, 2, 3, 5, 8}), list_scorer({1, 3, 4, 8}));
  EXPECT_EQ(walk_scorer(s), (std::vector<DocId>{2, 5}));
  ExclusionScorer seeking(list_scorer({1, 2, 3, 5, 8}), list_scorer({3, 4, 5}));
  EXPECT_EQ(seeking.seek(3), 8u);

  for (bool count_all : {false, true}) {
    ExclusionScorer all(list_scorer({2, 4}), list_scorer({1, 2, 3, 4}));
    EXPECT_EQ(all.doc(), TERMINATED);
    EXPECT_EQ(count_all ? all.count_all() : all.count_alive(AliveBitsBuilder::all_alive(8).freeze()), 0u);
  }
}

TEST(MinShouldMatchScorer, MatchesWhereEnoughAgree) {
  auto three = [] {
    return list_of(std::make_unique<ListScorer>(std::vector<ScoredDoc>{{1, 1.0f}, {5, 1.0f}}),
                   std::make_unique<ListScorer>(std::vector<ScoredDoc>{{1, 0.5f}, {7, 1.0f}}),
                   std::make_unique<ListScorer>(std::vector<ScoredDoc>{{5, 0.25f}}));
  };
  MinShouldMatchScorer<SummingCombiner> two(three(), 2);
  EXPECT_EQ(two.doc(), 1u);
  EXPECT_EQ(two.score(), 1.5f);
  EXPECT_EQ(two.advance(), 5u);
  EXPECT_EQ(two.score(), 1.25f);
  EXPECT_EQ(two.advance(), TERMINATED);

  MinShouldMatchScorer<NoScoreCombiner> plain(three(), 2);
  EXPECT_EQ(plain.seek(2), 5u);
  EXPECT_EQ(plain.score(), 1.0f);

  MinShouldMatchScorer<SummingCombiner> above(three(), 4);
  EXPECT_EQ(above.doc(), TERMINATED);
  EXPECT_EQ(above.count_all(), 0u);
}

TEST(BufferedUnion, ExhaustedMembersMakeAnExhaustedUnion) {
  for (int what = 0; what < 3; ++what) {
    auto u = make_buffered_union(list_of(std::make_unique<EmptyScorer>(), list_scorer({})), CombinerKind::Summing);
    EXPECT_EQ(u->doc(), TERMINATED);
    std::array<DocId, kDocSetBufferLen> buffer;
    const uint32_t n = what == 0   ? static_cast<uint32_t>(u->fill_buffer(buffer))
                       : what == 1 ? u->count_all()
                                   : u->count_alive(AliveBitsBuilder::all_alive(8).freeze());
    EXPECT_EQ(n, 0u) << what;
  }
}

TEST(BufferedUnion, EachDocOnceWithItsCombinedScore) {
  auto sum = make_buffered_union(list_of(list_scorer({3, 10'000}, 1.0f), list_scorer({3, 4095, 4096}, 0.5f)),
                                 CombinerKind::Summing);
  auto none = make_buffered_union(list_of(list_scorer({3, 10'000}, 1.0f), list_scorer({3, 4095, 4096}, 0.5f)),
                                  CombinerKind::NoScore);
  const std::vector<std::pair<DocId, float>> want_sum = {{3, 1.5f}, {4095, 0.5f}, {4096, 0.5f}, {10'000, 1.0f}};
  for (const auto& [doc, score] : want_sum) {
    EXPECT_EQ(sum->doc(), doc);
    EXPECT_EQ(sum->score(), score);
    EXPECT_EQ(none->doc(), doc);
    EXPECT_EQ(none->score(), 1.0f);
    sum->advance();
    none->advance();
  }
  EXPECT_EQ(sum->doc(), TERMINATED);
  EXPECT_EQ(sum->advance(), TERMINATED);
}

TEST(BufferedUnion, ScoresAreSummedInMemberOrder) {
  // (0 + 1e8) + 1 rounds back to 1e8, so the order shows in the sum. A
  // member that runs out is replaced by the last one, which changes the
  // order for the docs after it.
  auto union_of = [](float x, float y, float z) {
    return make_buffered_union(list_of(list_scorer({5, 10'000}, x), list_scorer({5}, y), list_scorer({5, 10'000}, z)),
                               CombinerKind::Summing);
  };
  EXPECT_EQ(union_of(1e8f, 1.0f, -1e8f)->score(), 0.0f);  // x, y, z
  EXPECT_EQ(union_of(1e8f, -1e8f, 1.0f)->score(), 1.0f);
  auto later = make_buffered_union(list_of(list_scorer({5}, 1.0f), list_scorer({5, 10'000}, 1e8f),
                                           list_scorer({5, 10'000}, -1e8f), list_scorer({10'000}, 1.0f)),
                                   CombinerKind::Summing);
  // At 5 the first member runs out and the last takes its place: the
  // members are then ordered 4, 2, 3 for 10,000: (0 + 1) + 1e8 - 1e8.
  EXPECT_EQ(later->advance(), 10'000u);
  EXPECT_EQ(later->score(), 0.0f);
}

TEST(BufferedUnion, SeekBeyondTheWindowMovesOnlyTheMembersBehind) {
  // The member behind keeps a doc past the window it seeks into, so that
  // the union keeps it (it frees a member once exhausted) and its count can
  // be read.
  auto behind = std::make_unique<ListScorer>(
      std::vector<ScoredDoc>{{10, 1.0f}, {20, 1.0f}, {5000, 1.0f}, {1'000'005, 1.0f}, {3'000'000, 1.0f}});
  auto ahead = std::make_unique<ListScorer>(std::vector<ScoredDoc>{{15, 1.0f}, {2'000'000, 1.0f}});
  ListScorer* b = behind.get();
  ListScorer* a = ahead.get();
  auto u = make_buffered_union(list_of(std::move(behind), std::move(ahead)), CombinerKind::Summing);
  const uint32_t b_moves = b->moves(), a_moves = a->moves();
  EXPECT_EQ(u->seek(1'000'000), 1'000'005u);
  EXPECT_EQ(b->moves(), b_moves + 2);  // its seek, then the refill's advance off 1,000,005
  EXPECT_EQ(a->moves(), a_moves);
  EXPECT_EQ(u->seek(7), 1'000'005u);
  EXPECT_EQ(u->advance(), 2'000'000u);
}

// A member cut short by damaged data ends the combination early; the
// combination must say so, also after it dropped the member as exhausted,
// or a walk would report a short result as complete.
TEST(CombiningScorers, ReportTheErrorOfAMemberCutShort) {
  const std::vector<DocId> many = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::pair<std::string, std::function<std::unique_ptr<Scorer>()>>> cases = {
      {"union, member dropped",
       [&] {
         return make_buffered_union(list_of(list_scorer(many), failing_list_scorer({2}, "cut")), CombinerKind::Summing);
       }},
      {"union, every member exhausted at creation",
       [&] { return make_buffered_union(list_of(failing_list_scorer({}, "cut")), CombinerKind::NoScore); }},
      {"intersection, sparsest member",
       [&] {
         return intersect_clause_scorers(list_of(list_scorer(many), failing_list_scorer({2, 3}, "cut")));
       }},
      {"intersection, third member",
       [&] {
         return intersect_clause_scorers(
             list_of(list_scorer({2, 3}), list_scorer({2, 3, 4}), failing_list_scorer({1, 2, 3, 5, 6}, "cut")));
       }},
      {"exclusion set",
       [&] { return std::make_unique<ExclusionScorer>(list_scorer(many), failing_list_scorer({2}, "cut")); }},
      {"required scorer",
       [&] {
         return std::make_unique<MustShouldScorer<SummingCombiner>>(failing_list_scorer({2}, "cut"), list_scorer(many));
       }},
      {"optional scorer",
       [&] {
         return std::make_unique<MustShouldScorer<SummingCombiner>>(list_scorer(many), failing_list_scorer({2}, "cut"));
       }},
      {"minimum match, member dropped",
       [&] {
         return std::make_unique<MinShouldMatchScorer<SummingCombiner>>(
             list_of(list_scorer(many), list_scorer(many), failing_list_scorer({2}, "cut")), 2);
       }},
      {"constant score", [&] { return std::make_unique<ConstScorer>(failing_list_scorer({2}, "cut"), 1.0f); }},
  };
  for (const auto& [name, make] : cases) {
    auto scorer = make();
    for (DocId d = scorer->doc(); d != TERMINATED; d = scorer->advance()) (void)scorer->score();
    auto error = scorer->error();
    ASSERT_TRUE(error.has_value()) << name;
    EXPECT_EQ(error->display(), "An invalid argument was passed: 'cut'") << name;
  }
  auto sound = make_buffered_union(list_of(list_scorer(many), list_scorer({2})), CombinerKind::Summing);
  walk_scorer(*sound);
  EXPECT_FALSE(sound->error().has_value());
}

}  // namespace
}  // namespace sorvane
