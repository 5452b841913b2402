/*
 * Builds small indexes segment by segment and checks which documents a top-score search returns,
 * and in what order. Most tests go through top(), which opens a searcher over the segments added
 * so far, runs search_top_docs and reduces the hits to addresses. Title length steers the scores,
 * so expected orders can be written by hand. Two tests compare whole result lists between
 * single-thread, pooled and bounded searches, and the last drives the tweaked collector with a
 * tweaker that records what it is given.
 */
#include "sorvane/collector/top_score_collector.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sorvane/collector/tweaked_top_score_collector.h"
#include "sorvane/query/all_query.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/reader_test_support.h"

namespace sorvane {
namespace {

using testing_support::TestDoc;

// A hit's address without its score, so expected lists can be written as plain number pairs.
struct Addr {
  uint32_t segment_ord;
  uint32_t doc_id;
  friend bool operator==(const Addr&, const Addr&) = default;
};

// Found by GoogleTest through the type's namespace; a failed comparison then prints pairs such as
// (1, 2) instead of raw bytes.
void PrintTo(const Addr& a, std::ostream* os) { *os << "(" << a.segment_ord << ", " << a.doc_id << ")"; }

// Splits on whitespace, one title token per word, so "a x x" makes a title of three tokens.
TestDoc titled(const std::string& text) {
  TestDoc doc;
  std::istringstream words(text);
  for (std::string w; words >> w;) doc.title.push_back(w);
  return doc;
}

class TopScoreCollectorTest : public testing_support::ReaderIndexTest {
 protected:
  // Opens a new reader on each call, so call it after the segments a test needs have been added.
  std::shared_ptr<const Searcher> searcher() {
    auto reader = IndexReader::open(index());
    EXPECT_TRUE(reader.ok());
    return reader->searcher();
  }
  // Keeps the order of the hits but drops their scores; tests that care about score values call
  // search directly.
  std::vector<Addr> top(const Query& query, size_t limit, size_t offset) {
    auto hits = search_top_docs(*searcher(), query, limit, offset);
    EXPECT_TRUE(hits.ok()) << (hits.ok() ? "" : hits.error().display());
    std::vector<Addr> out;
    for (const ScoredHit& h : *hits) out.push_back({h.key.segment_ord, h.key.doc_id});
    return out;
  }
};

const TermQuery kA(Term::from_field_text(0, "a"), RecordOption::WithFreqs);

TEST_F(TopScoreCollectorTest, LimitAndOffsetPageTheHitsInScoreOrder) {
  // Shorter titles score higher: best to worst (0,1) (1,1) (0,0) (1,2) (1,0).
  add_segment({titled("a x x"), titled("a")});
  // The last document lacks "a", so the two segments hold five matches, not six.
  add_segment({titled("a x x x x"), titled("a x"), titled("a x x x"), titled("b")});
  struct Case {
    size_t limit, offset;
    std::vector<Addr> hits;
  };
  // {2, 1} ranks three hits and drops the first, leaving (1,1) and (0,0). {3, 4} has a single hit
  // left after skipping four, and {3, 5} skips all five, which gives an empty page and no error.
  for (const Case& c : std::vector<Case>{
           {0, 0, {}},
           {0, 2, {}},
           {10, 0, {{0, 1}, {1, 1}, {0, 0}, {1, 2}, {1, 0}}},
           {2, 0, {{0, 1}, {1, 1}}},
           {2, 1, {{1, 1}, {0, 0}}},
           {3, 4, {{1, 0}}},
           {3, 5, {}},
           {1, 0, {{0, 1}}},
       }) {
    EXPECT_EQ(top(kA, c.limit, c.offset), c.hits) << c.limit << " " << c.offset;
  }
}

// Every title is the same single word, so the term query ties just as the all query does and only
// the addresses decide. Skipping (0,0) in the last check leaves (1,0) and (1,1).
TEST_F(TopScoreCollectorTest, EqualScoresComeBySegmentThenDocId) {
  add_segment({titled("a")});
  add_segment({titled("a"), titled("a"), titled("a")});
  const AllQuery all;
  EXPECT_EQ(top(all, 3, 0), (std::vector<Addr>{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_EQ(top(all, 10, 0), (std::vector<Addr>{{0, 0}, {1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(top(kA, 2, 1), (std::vector<Addr>{{1, 0}, {1, 1}}));
}

TEST_F(TopScoreCollectorTest, DeletedDocumentsAreNeverHits) {
  // Document 0 has the shortest title and would rank first if it were alive. With limit 1 it would
  // also push document 1 out of the buffer, which the second check would show.
  add_segment({titled("a"), titled("a x"), titled("a x x"), titled("a x x x")}, {.deleted = {0, 2}});
  EXPECT_EQ(top(kA, 10, 0), (std::vector<Addr>{{0, 1}, {0, 3}}));
  EXPECT_EQ(top(kA, 1, 0), (std::vector<Addr>{{0, 1}}));
  EXPECT_EQ(top(AllQuery(), 10, 0), (std::vector<Addr>{{0, 1}, {0, 3}}));
}

TEST_F(TopScoreCollectorTest, NoSegmentsAndErrors) {
  // An index without segments gives an empty list, not an error.
  EXPECT_EQ(top(kA, 10, 0), std::vector<Addr>{});
  add_segment({titled("a")});
  auto failed = search_top_docs(*searcher(), TermQuery(Term::from_field_u64(3, 1), RecordOption::Basic), 10, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(*failed.error().text(), "Field plain is not indexed.");
}

TEST_F(TopScoreCollectorTest, PoolAndSingleThreadGiveIdenticalHits) {
  // Six segments of 40 documents with one deleted in each leave 6 * 39 = 234 matches, since every
  // title holds "a".
  for (int s = 0; s < 6; ++s) {
    std::vector<TestDoc> docs;
    // A run of x is one word whatever its length, so titles have one to three tokens and many
    // scores tie. For s = 0 and d = 5 the title is "a a xx".
    for (int d = 0; d < 40; ++d)
      docs.push_back(titled(std::string((d * 7 + s) % 5 == 0 ? "a a " : "a ") + std::string((d + s) % 4 * 2, 'x')));
    add_segment(docs, {.deleted = {static_cast<uint32_t>(s)}});
  }
  auto pool = Executor::with_pool(4, "search-test");
  ASSERT_TRUE(pool.ok());
  auto shared = searcher();
  for (size_t limit : {size_t{1}, size_t{7}, size_t{300}}) {
    auto single = search(*shared, kA, TopScoreCollector(limit, 2));
    auto pooled = search(*shared, kA, TopScoreCollector(limit, 2), *pool);
    ASSERT_TRUE(single.ok() && pooled.ok());
    EXPECT_EQ(*single, *pooled) << limit;
    // After the offset of 2 there are 232 hits left: limits 1 and 7 are filled, while 300 returns
    // all 232.
    EXPECT_EQ(single->size(), std::min<size_t>(limit, 6 * 39 - 2)) << limit;
  }
}

TEST_F(TopScoreCollectorTest, LaterSegmentsStartFromTheBoundsOfEarlierOnesWithoutChangingTheHits) {
  // Every segment holds the same few lengths: most scores tie across
  // segments, where the lower segment_ord must win.
  for (int s = 0; s < 5; ++s) {
    std::vector<TestDoc> docs;
    // The run of x is empty or a single word, so titles have just one or two tokens.
    for (int d = 0; d < 30; ++d) docs.push_back(titled("a " + std::string((d * 5 + s) % 3 * 2, 'x')));
    add_segment(docs, {.deleted = {static_cast<uint32_t>(s * 3)}});
  }
  auto pool = Executor::with_pool(3, "floor-test");
  ASSERT_TRUE(pool.ok());
  // search_top_docs takes no executor, so the pool is set on the index that its searcher is opened
  // from.
  Index pooled_index = index();
  pooled_index.set_executor(*pool);
  auto pooled_reader = IndexReader::open(pooled_index);
  ASSERT_TRUE(pooled_reader.ok());
  const AllQuery all;
  for (const auto& shared : {searcher(), pooled_reader->searcher()}) {
    for (const Query* query : {static_cast<const Query*>(&kA), static_cast<const Query*>(&all)}) {
      // Each segment has 29 alive documents, so a limit of 31 cannot be filled by one segment
      // alone, and 200 exceeds all 145 matches.
      for (size_t limit : {size_t{1}, size_t{4}, size_t{31}, size_t{200}}) {
        for (size_t offset : {size_t{0}, size_t{3}}) {
          auto floored = search_top_docs(*shared, *query, limit, offset);
          // The reference result: here each segment is collected on its own, with no bound carried
          // over from another.
          auto plain = search(*shared, *query, TopScoreCollector(limit, offset), Executor::single_thread());
          ASSERT_TRUE(floored.ok() && plain.ok());
          EXPECT_EQ(*floored, *plain) << limit << " " << offset;
        }
      }
    }
  }
}

// Adds doc id x 10 to every score and records the docs it saw; fails on a
// segment of `fail_on_max_doc` documents.
class RecordingTweaker final : public ScoreTweaker {
 public:
  // Writes through a pointer to the tweaker's list, so the tweaker must outlive the tweak.
  struct Tweak final : SegmentScoreTweak {
    explicit Tweak(std::vector<DocId>* seen) : seen(seen) {}
    float score(DocId doc, float score) override {
      seen->push_back(doc);
      return score + 10.0f * static_cast<float>(doc);
    }
    std::vector<DocId>* seen;
  };
  // Const because the collector holds a const tweaker, hence the mutable list. Nothing locks that
  // list, so use this with one segment task at a time.
  EngineResult<std::unique_ptr<SegmentScoreTweak>> segment_tweak(const SegmentReader& reader) const override {
    if (reader.max_doc() == fail_on_max_doc) return err(EngineError::invalid_argument("no tweak"));
    return std::unique_ptr<SegmentScoreTweak>(std::make_unique<Tweak>(&seen));
  }
  // Zero matches no segment that holds documents, so failing is off until a test sets it.
  uint32_t fail_on_max_doc = 0;
  mutable std::vector<DocId> seen;
};

// Document 2 lacks "a" and document 3 is deleted, so 0, 1 and 4 are tweaked, by +0, +10 and +40.
// Document 4 comes first, its value above 40 because its own score is added on top, then document
// 1; limit 2 cuts off document 0.
TEST_F(TopScoreCollectorTest, TweakedScoresDecideTheOrderAndDeletedDocsAreNotTweaked) {
  // Untweaked, doc 0 is best; tweaked, the later docs win.
  add_segment({titled("a"), titled("a x"), titled("b"), titled("a x x"), titled("a x x x")}, {.deleted = {3}});
  auto tweaker = std::make_shared<RecordingTweaker>();
  auto hits = search(*searcher(), kA, TweakedTopScoreCollector(tweaker, 2, 0));
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].key, (DocAddress{0, 4}));
  EXPECT_EQ((*hits)[1].key, (DocAddress{0, 1}));
  EXPECT_GT((*hits)[0].value, 40.0f);
  EXPECT_EQ(tweaker->seen, (std::vector<DocId>{0, 1, 4}));

  // max_doc still counts the deleted document, so 5 matches this segment and its tweak fails.
  tweaker->fail_on_max_doc = 5;
  auto failed = search(*searcher(), kA, TweakedTopScoreCollector(tweaker, 2, 0));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(*failed.error().text(), "no tweak");
}

}  // namespace
}  // namespace sorvane
