/*
 * Tests the rows cache with real searchers over a small index, since entries are tied to the
 * searcher object. Times are passed in from a fixed start, so expiry is tested without waiting.
 * One test covers the key and the time limit, the other the change of searcher and the limit on
 * entries.
 */
#include "search/rows_cache.h"

#include <gtest/gtest.h>

#include "search/search_test_support.h"

namespace search {
namespace {

using test_support::item;
using test_support::SearchIndexTest;

class RowsCacheTest : public SearchIndexTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the first segment is added to it.
    SearchIndexTest::SetUp();
    add_segment({item(f(), "1", "Alpha", "Application")});
  }
  static Rows rows_named(const std::string& name) { return Rows{SearchRow{{{"name", name}}, 2.0f}}; }
  const RowsCache::Clock::time_point t0 = RowsCache::Clock::now();
};

TEST_F(RowsCacheTest, KeptRowsAreFoundForTheSameKeySearcherAndFewSeconds) {
  RowsCache cache;
  const auto s = searcher();
  const RowsKey key{"al", "al", SearchMode::Full, {}};
  EXPECT_FALSE(cache.find(s, key, t0));
  cache.keep(s, key, rows_named("Alpha"), t0);
  EXPECT_EQ(cache.find(s, key, t0 + std::chrono::seconds(1)), rows_named("Alpha"));
  // The limit is inclusive: an age of exactly kReuseFor is still a hit, one millisecond more is
  // not.
  EXPECT_EQ(cache.find(s, key, t0 + RowsCache::kReuseFor), rows_named("Alpha"));
  EXPECT_FALSE(cache.find(s, key, t0 + RowsCache::kReuseFor + std::chrono::milliseconds(1)));
  EXPECT_FALSE(cache.find(s, key, t0 - std::chrono::seconds(1)));
  EXPECT_FALSE(cache.find(nullptr, key, t0));

  // Every part of the key counts.
  RowsKey other = key;
  other.typed = "Al";
  EXPECT_FALSE(cache.find(s, other, t0));
  // Starts again from the good key, so each miss is caused by one changed part alone.
  other = key;
  other.mode = SearchMode::FilePrefix;
  EXPECT_FALSE(cache.find(s, other, t0));
  other = key;
  other.settings.file_content_search = true;
  EXPECT_FALSE(cache.find(s, other, t0));

  // Keeping the same key again replaces its rows.
  cache.keep(s, key, rows_named("Beta"), t0);
  EXPECT_EQ(cache.find(s, key, t0), rows_named("Beta"));
}

TEST_F(RowsCacheTest, ANewSearcherDropsTheRowsOfTheOldAndTheOldestGoFirst) {
  RowsCache cache;
  const auto old_searcher = searcher();
  cache.keep(old_searcher, RowsKey{"al", "al", SearchMode::Full, {}}, rows_named("Alpha"), t0);
  add_segment({item(f(), "2", "Alpine", "Application")});
  const auto new_searcher = searcher();
  // Both pointers are held, so the new searcher cannot have taken the old one's address.
  ASSERT_NE(old_searcher, new_searcher);
  // The old entry is still stored at this point; the lookup misses because the searcher differs.
  EXPECT_FALSE(cache.find(new_searcher, RowsKey{"al", "al", SearchMode::Full, {}}, t0));
  cache.keep(new_searcher, RowsKey{"al", "al", SearchMode::Full, {}}, rows_named("Alpine"), t0);
  // The old searcher's rows are gone, not found for it either.
  EXPECT_FALSE(cache.find(old_searcher, RowsKey{"al", "al", SearchMode::Full, {}}, t0));

  // With "al" before them, q0 to the last make one entry more than kEntries. Only "al" is pushed
  // out, and q0 is now the oldest one kept.
  for (size_t i = 0; i < RowsCache::kEntries; ++i) {
    const std::string text = "q" + std::to_string(i);
    cache.keep(new_searcher, RowsKey{text, text, SearchMode::Full, {}}, rows_named(text), t0);
  }
  EXPECT_FALSE(cache.find(new_searcher, RowsKey{"al", "al", SearchMode::Full, {}}, t0));
  EXPECT_EQ(cache.find(new_searcher, RowsKey{"q0", "q0", SearchMode::Full, {}}, t0), rows_named("q0"));
}

}  // namespace
}  // namespace search
