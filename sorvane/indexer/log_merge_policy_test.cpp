#include "sorvane/indexer/log_merge_policy.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorvane {
namespace {

struct Seg {
  uint32_t max_doc;
  uint32_t deleted = 0;
};

// Metas named 0, 1, 2, ... in the order given; candidates come back as
// those names.
class LogMergePolicyTest : public ::testing::Test {
 protected:
  std::vector<std::vector<int>> choose(const LogMergePolicy& policy, const std::vector<Seg>& segs) {
    std::vector<SegmentMeta> metas;
    for (size_t i = 0; i < segs.size(); ++i) {
      std::array<uint8_t, 16> bytes{};
      bytes[15] = static_cast<uint8_t>(i);
      std::optional<DeleteMeta> deletes;
      if (segs[i].deleted > 0) deletes = DeleteMeta{segs[i].deleted, 1};
      metas.push_back(SegmentMeta::track(inventory_, {SegmentId(bytes), segs[i].max_doc, deletes}, false));
    }
    std::vector<std::vector<int>> out;
    for (const MergeCandidate& candidate : policy.choose_merges(metas)) {
      std::vector<int> names;
      for (const SegmentId& id : candidate) names.push_back(id.bytes()[15]);
      out.push_back(names);
    }
    return out;
  }

  SegmentMetaInventory inventory_;
};

using Levels = std::vector<std::vector<int>>;

TEST_F(LogMergePolicyTest, DefaultSettingsTable) {
  const LogMergePolicy policy;
  const std::vector<Seg> eight(8, Seg{1000});
  const std::vector<Seg> seven(7, Seg{1000});
  // Segments of 100,000 ... 1,000: four levels, none of eight segments.
  const std::vector<Seg> spread = {{100'000}, {50'000}, {40'000}, {30'000}, {20'000}, {12'000}, {1'000}};
  struct Case {
    const char* name;
    std::vector<Seg> segs;
    Levels expected;
  };
  std::vector<Case> cases = {
      {"eight small segments count as 10,000 each", eight, {{0, 1, 2, 3, 4, 5, 6, 7}}},
      {"seven are not enough", seven, {}},
      {"no level reaches eight", spread, {}},
      {"empty input", {}, {}},
      // Largest max_doc first: the order is by max_doc, not by input order.
      {"sorted by max_doc", {{10}, {20}, {30}, {40}, {50}, {60}, {70}, {80}}, {{7, 6, 5, 4, 3, 2, 1, 0}}},
      {"a ratio of 1.0 never exceeds the default", {{100, 100}, {100, 60}}, {}},
  };
  // Above max_docs_before_merge: never part of a candidate, and the others
  // still form their level.
  std::vector<Seg> with_big = eight;
  with_big.insert(with_big.begin(), Seg{10'000'001});
  cases.push_back({"10,000,001 alive is left out", with_big, {{1, 2, 3, 4, 5, 6, 7, 8}}});
  std::vector<Seg> with_limit = seven;
  with_limit.push_back(Seg{10'000'000});
  cases.push_back({"10,000,000 alive takes part", with_limit, {}});
  cases.push_back({"every segment too large", {{10'000'001}, {20'000'000}}, {}});
  for (const Case& c : cases) EXPECT_EQ(choose(policy, c.segs), c.expected) << c.name;
}

TEST_F(LogMergePolicyTest, LevelsFollowAliveCountsWhileTheOrderFollowsMaxDoc) {
  LogMergePolicy policy;
  policy.min_num_segments = 2;
  // 100,000 with 90,000 deleted (log2 13.29) sorts first; 50,000 (log2
  // 15.61) lies above its key and joins its level.
  EXPECT_EQ(choose(policy, {{50'000}, {100'000, 90'000}}), (Levels{{1, 0}}));
  // With two segments a level: the spread example's levels become visible.
  EXPECT_EQ(choose(policy, {{100'000}, {50'000}, {40'000}, {30'000}, {20'000}, {12'000}, {1'000}}),
            (Levels{{1, 2, 3}, {4, 5}}));
}

TEST_F(LogMergePolicyTest, DeletedRatioMakesALoneCandidate) {
  LogMergePolicy policy;
  policy.del_docs_ratio_before_merge = 0.5f;
  EXPECT_EQ(choose(policy, {{100, 60}}), (Levels{{0}}));
  EXPECT_EQ(choose(policy, {{100, 50}}), (Levels{}));  // strictly greater
  EXPECT_EQ(choose(policy, {{0}}), (Levels{}));        // max_doc 0 counts as ratio 0
}

TEST_F(LogMergePolicyTest, OnlyTheLow32BitsOfTheDocLimitAreCompared) {
  LogMergePolicy policy;
  policy.min_num_segments = 1;
  policy.max_docs_before_merge = (uint64_t{1} << 32) + 5;  // compares as 5
  EXPECT_EQ(choose(policy, {{5}, {6}}), (Levels{{0}}));
}

TEST_F(LogMergePolicyTest, DebugText) {
  EXPECT_EQ(LogMergePolicy().debug(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }");
  LogMergePolicy policy;
  policy.level_log_size = 2.0;
  policy.del_docs_ratio_before_merge = 0.3f;
  EXPECT_EQ(policy.debug(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 2.0, del_docs_ratio_before_merge: 0.3 }");
}

}  // namespace
}  // namespace sorvane
