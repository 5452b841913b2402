// block_wand, reached through the top-k walk of a boolean weight whose
// Should term clauses stay a term scorer list, against the exhaustive
// union: more than 128 documents per term, so whole blocks are skipped.

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sorvane/query/boolean_query.h"
#include "sorvane/query/boolean_weight.h"
#include "sorvane/query/query_test_corpus.h"
#include "sorvane/query/term_query.h"

namespace sorvane {
namespace {

using testing_support::best_k;
using testing_support::Hit;
using testing_support::TestCorpus;
using testing_support::text_corpus;
using testing_support::top_k_of;

// Terms "a", "b", "c" of different frequencies, mostly once, now and then
// up to 8 times, among filler words of varied length.
TestCorpus random_corpus(uint32_t seed, size_t docs) {
  std::mt19937 rng(seed);
  std::vector<std::string> texts;
  for (size_t i = 0; i < docs; ++i) {
    std::string text;
    for (const auto& [t, per_cent] : {std::pair{"a ", 60u}, std::pair{"b ", 25u}, std::pair{"c ", 8u}}) {
      if (rng() % 100 >= per_cent) continue;
      const uint32_t tf = rng() % 100 < 95 ? 1 + rng() % 2 : 3 + rng() % 6;
      for (uint32_t n = 0; n < tf; ++n) text += t;
    }
    for (uint32_t w = rng() % 25; w > 0; --w) text += "w" + std::to_string(rng() % 40) + " ";
    texts.push_back(text.empty() ? "x" : text);
  }
  return text_corpus({texts});
}

std::unique_ptr<BooleanWeight> should_terms(const TestCorpus& c, const std::vector<std::string>& terms) {
  std::vector<BooleanQuery::Subquery> clauses;
  for (const std::string& t : terms) {
    clauses.emplace_back(Occur::Should,
                         std::make_unique<TermQuery>(Term::from_field_text(0, t), RecordOption::WithFreqs));
  }
  auto w = BooleanQuery(std::move(clauses)).build_weight(EnableScoring::enabled(*c.searcher));
  EXPECT_TRUE(w.ok());
  auto* boolean = dynamic_cast<BooleanWeight*>(w->get());
  EXPECT_NE(boolean, nullptr);
  w->release();
  return std::unique_ptr<BooleanWeight>(boolean);
}

bool takes_block_wand(const TestCorpus& c, const BooleanWeight& w) {
  auto combined = w.combine_scorers(c.segment(), 1.0f, CombinerKind::Summing);
  return combined.ok() && std::holds_alternative<TermScorerList>(*combined);
}

// Every match with its score, by the union (no pruning).
std::vector<Hit> exhaustive(const TestCorpus& c, const BooleanWeight& w) {
  std::vector<Hit> out;
  EXPECT_TRUE(w.visit_docs_scored(c.segment(), [&](DocId d, float s) { out.push_back({d, s}); }).ok());
  return out;
}

std::vector<Hit> wand_top_k(const TestCorpus& c, const BooleanWeight& w, size_t k) {
  return top_k_of(
      [&](float t, const PruningCallback& cb) { EXPECT_TRUE(w.top_k_with_pruning(t, c.segment(), cb).ok()); }, k);
}

// Two terms sum exactly as the union does; with three the order of the
// additions may differ in the last bit.
void expect_same_hits(const std::vector<Hit>& got, const std::vector<Hit>& want, size_t terms,
                      const std::string& label) {
  if (terms <= 2) {
    EXPECT_EQ(got, want) << label;
    return;
  }
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].doc, want[i].doc) << label << " rank " << i;
    EXPECT_NEAR(got[i].score, want[i].score, 1e-5f * want[i].score) << label << " rank " << i;
  }
}

TEST(BlockWand, TopKEqualsTheExhaustiveUnion) {
  uint32_t decoded = 0, blocks = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const TestCorpus c = random_corpus(seed, 2500 + seed * 300);
    for (const std::vector<std::string>& terms : std::vector<std::vector<std::string>>{
             {"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "b", "c"}, {"c", "absent", "b"}}) {
      auto w = should_terms(c, terms);
      ASSERT_TRUE(takes_block_wand(c, *w));
      const std::vector<Hit> all = exhaustive(c, *w);
      ASSERT_GT(all.size(), 256u);
      for (size_t k : {size_t{1}, size_t{10}, size_t{100}}) {
        std::string label = "seed " + std::to_string(seed) + " k " + std::to_string(k) + " terms";
        for (const std::string& t : terms) label += " " + t;
        expect_same_hits(wand_top_k(c, *w, k), best_k(all, k), terms.size(), label);
      }
      if (terms == std::vector<std::string>{"a", "b"}) {
        BlockWandStats stats;
        top_k_of(
            [&](float t, const PruningCallback& cb) {
              EXPECT_TRUE(w->top_k_with_pruning(t, c.segment(), cb, &stats).ok());
            },
            10);
        decoded += stats.blocks_decoded;
        for (const char* t : {"a", "b"}) {
          blocks += static_cast<uint32_t>(*c.searcher->doc_freq(Term::from_field_text(0, t)) / 128 + 1);
        }
      }
    }
  }
  // The pivot and the block maxima skip blocks the union would decode.
  EXPECT_LT(decoded, blocks);
}

TEST(BlockWand, AFixedThresholdOffersEveryDocAboveIt) {
  const TestCorpus c = random_corpus(9, 2000);
  auto w = should_terms(c, {"a", "b"});
  const std::vector<Hit> all = exhaustive(c, *w);
  std::mt19937 rng(3);
  std::vector<float> thresholds = {std::numeric_limits<float>::lowest(), 0.0f};
  for (int i = 0; i < 8; ++i) thresholds.push_back(all[rng() % all.size()].score);  // ties on the threshold too
  for (float t : thresholds) {
    std::vector<Hit> want;
    for (const Hit& h : all) {
      if (h.score > t) want.push_back(h);
    }
    std::vector<Hit> offered;
    ASSERT_TRUE(w->top_k_with_pruning(t, c.segment(), [&](DocId d, float s) {
                   offered.push_back({d, s});
                   return t;
                 }).ok());
    EXPECT_EQ(offered, want) << t;
  }
}

TEST(BlockWand, AThresholdAtTheSumOfMaxScoresDecodesNoBlock) {
  const TestCorpus c = random_corpus(5, 2000);
  auto w = should_terms(c, {"a", "b"});
  float sum = 0.0f;
  for (const auto& clause : w->clauses()) {
    sum += dynamic_cast<const TermWeight&>(*clause.second).bm25_weight().max_score();
  }
  for (float t : {sum, sum * 2.0f}) {
    BlockWandStats stats;
    bool offered = false;
    ASSERT_TRUE(w->top_k_with_pruning(
                     t, c.segment(),
                     [&](DocId, float) {
                       offered = true;
                       return t;
                     },
                     &stats)
                    .ok());
    EXPECT_FALSE(offered);
    EXPECT_EQ(stats.blocks_decoded, 0u);
  }
}

TEST(BlockWand, ExhaustedTermsSortLast) {
  const TestCorpus c = random_corpus(6, 1500);
  // With every other term absent the walk goes on over the one left.
  auto lone = should_terms(c, {"absent", "b", "missing"});
  ASSERT_TRUE(takes_block_wand(c, *lone));
  for (size_t k : {size_t{1}, size_t{10}}) EXPECT_EQ(wand_top_k(c, *lone, k), best_k(exhaustive(c, *lone), k)) << k;
  // Nothing at all: no offer.
  auto nothing = should_terms(c, {"absent", "missing"});
  EXPECT_TRUE(wand_top_k(c, *nothing, 10).empty());
}

}  // namespace
}  // namespace sorvane
