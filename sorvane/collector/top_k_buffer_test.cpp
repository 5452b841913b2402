#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "sorvane/collector/merge_segment_top_docs.h"
#include "sorvane/collector/top_k_buffer.h"

namespace sorvane {
namespace {

// A document address as the merge sees it: segment, then doc id.
struct Address {
  uint32_t segment_ord;
  uint32_t doc_id;
  friend bool operator==(const Address&, const Address&) = default;
};

using ScoreEntry = TopKEntry<float, uint32_t>;
using MergeEntry = TopKEntry<float, Address>;

TEST(TopKBuffer, CapacityIsTwiceTopNAndAtLeastTwo) {
  struct Case {
    size_t top_n;
    size_t capacity;
  };
  for (const Case& c : std::vector<Case>{{0, 2}, {1, 2}, {3, 6}, {10, 20}}) {
    TopKBuffer<float, uint32_t> buffer(c.top_n);
    EXPECT_EQ(buffer.capacity(), c.capacity) << c.top_n;
    for (uint32_t d = 0; d < 100; ++d) {
      buffer.push(static_cast<float>(d % 7), d);
      EXPECT_LE(buffer.size(), c.capacity);
    }
  }
}

TEST(TopKBuffer, TopZeroKeepsNothing) {
  TopKBuffer<float, uint32_t> buffer(0);
  for (uint32_t d = 0; d < 5; ++d) buffer.push(1.0f, d);
  EXPECT_TRUE(std::move(buffer).into_sorted().empty());
}

TEST(TopKBuffer, ThresholdIsTheBestDroppedValueAndOnlyRises) {
  TopKBuffer<float, uint32_t> buffer(2);  // capacity 4
  for (uint32_t d = 0; d < 4; ++d) buffer.push(static_cast<float>(d), d);
  EXPECT_FALSE(buffer.threshold().has_value());

  buffer.push(0.5f, 10);  // full: keeps 3 and 2, drops 1 and 0
  EXPECT_EQ(buffer.threshold(), 1.0f);
  EXPECT_EQ(buffer.size(), 3u);

  buffer.push(0.9f, 11);  // below the threshold: refused
  EXPECT_EQ(buffer.size(), 3u);
  buffer.push(1.0f, 12);  // equal to it: accepted
  EXPECT_EQ(buffer.size(), 4u);
  buffer.push(5.0f, 13);  // full {3, 2, 0.5, 1}: keeps 3 and 2, the best dropped is 1 again
  EXPECT_EQ(buffer.threshold(), 1.0f);
  buffer.push(4.0f, 14);
  buffer.push(6.0f, 15);  // full {3, 2, 5, 4}: keeps 5 and 4, drops 3
  EXPECT_EQ(buffer.threshold(), 3.0f);

  EXPECT_EQ(std::move(buffer).into_sorted(), (std::vector<ScoreEntry>{{6.0f, 15}, {5.0f, 13}}));
}

TEST(TopKBuffer, EqualValuesComeOutByDocumentKey) {
  TopKBuffer<float, Address> buffer(4);
  buffer.push(1.0f, {1, 0});
  buffer.push(1.0f, {0, 5});
  buffer.push(2.0f, {1, 9});
  buffer.push(1.0f, {0, 2});
  buffer.push(1.0f, {1, 1});  // the fifth tie-break loser
  EXPECT_EQ(std::move(buffer).into_sorted(),
            (std::vector<MergeEntry>{{2.0f, {1, 9}}, {1.0f, {0, 2}}, {1.0f, {0, 5}}, {1.0f, {1, 0}}}));
}

// Pushing a random stream with many ties equals sorting everything and
// taking the first top_n, for scores and for the u64 keys of fast fields.
template <typename Value>
void check_against_full_sort(uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t top_n : {0u, 1u, 2u, 3u, 10u, 64u}) {
    for (size_t count : {0u, 1u, 5u, 37u, 500u}) {
      std::vector<TopKEntry<Value, uint32_t>> all;
      TopKBuffer<Value, uint32_t> buffer(top_n);
      for (uint32_t d = 0; d < count; ++d) {
        const Value v = static_cast<Value>(rng() % 20);  // few values: many ties
        all.push_back({v, d});
        buffer.push(v, d);
      }
      std::shuffle(all.begin(), all.end(), rng);  // the reference owes nothing to push order
      std::sort(all.begin(), all.end(), hit_order_before<Value, uint32_t>);
      all.resize(std::min(all.size(), top_n));
      EXPECT_EQ(std::move(buffer).into_sorted(), all) << "top_n " << top_n << " count " << count;
    }
  }
}

TEST(TopKBuffer, EqualsFullSortOnRandomStreams) {
  check_against_full_sort<float>(7);
  check_against_full_sort<uint64_t>(11);
}

TEST(TopKBuffer, NanScoresAreKeptAndRankLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TopKBuffer<float, uint32_t> buffer(2);
  for (uint32_t d = 0; d < 4; ++d) buffer.push(static_cast<float>(d), d);
  buffer.push(1.0f, 4);  // selection: threshold 1
  buffer.push(nan, 5);   // does not compare: not refused
  EXPECT_EQ(buffer.size(), 4u);
  const auto sorted = std::move(buffer).into_sorted();
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0], (ScoreEntry{3.0f, 3}));
  EXPECT_EQ(sorted[1], (ScoreEntry{2.0f, 2}));

  TopKBuffer<float, uint32_t> only_nan(3);
  only_nan.push(nan, 1);
  only_nan.push(-1.0f, 0);
  const auto ranked = std::move(only_nan).into_sorted();
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].value, -1.0f);
  EXPECT_TRUE(std::isnan(ranked[1].value));
}

TEST(MergeSegmentTopDocs, LimitAndOffsetPickAPageOfTheMergedHits) {
  // Five matches over two segments, each list in hit order.
  const std::vector<std::vector<MergeEntry>> segments = {
      {{5.0f, {0, 3}}, {3.0f, {0, 1}}, {1.0f, {0, 0}}},
      {{4.0f, {1, 2}}, {2.0f, {1, 0}}},
  };
  struct Case {
    size_t limit;
    size_t offset;
    std::vector<float> scores;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, {}},
           {0, 2, {}},
           {3, 0, {5, 4, 3}},
           {3, 1, {4, 3, 2}},
           {3, 4, {1}},  // only the fifth best is left
           {3, 5, {}},
           {3, 9, {}},
           {10, 0, {5, 4, 3, 2, 1}},
       }) {
    std::vector<float> scores;
    for (const MergeEntry& e : merge_segment_top_docs<float, Address>(c.limit, c.offset, segments)) {
      scores.push_back(e.value);
    }
    EXPECT_EQ(scores, c.scores) << "limit " << c.limit << " offset " << c.offset;
  }
  EXPECT_TRUE((merge_segment_top_docs<float, Address>(3, 0, {}).empty()));
}

TEST(MergeSegmentTopDocs, EqualScoresOrderSegmentFirst) {
  const std::vector<std::vector<MergeEntry>> segments = {
      {{1.0f, {0, 7}}},
      {{1.0f, {1, 0}}},
      {{1.0f, {2, 3}}, {1.0f, {2, 4}}},
  };
  EXPECT_EQ((merge_segment_top_docs<float, Address>(3, 0, segments)),
            (std::vector<MergeEntry>{{1.0f, {0, 7}}, {1.0f, {1, 0}}, {1.0f, {2, 3}}}));
}

}  // namespace
}  // namespace sorvane
