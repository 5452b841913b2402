/*
 * Checks the item and file-prefix tweaks against scores worked out by hand, then the ranked
 * collection against a plain sort. The fixture writes documents with known column values; each
 * add_segment call makes one segment, and a searcher taken afterwards supplies the segment readers
 * the scorers are made from. The scoring tests call the tweak functions directly with chosen raw
 * scores, so no query takes part. The pass-through test builds its own index, because it needs a
 * schema in which "kind" is not fast.
 */
#include "search/score_tweakers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "search/search_test_support.h"
#include "sorvane/testing/test_segment.h"

namespace search {
namespace {

using items::test_support::item_doc;
using items::test_support::Value;
using test_support::SearchIndexTest;

// A fixed clock in Unix seconds, handed to the scorers in place of the system's, so the recency
// steps come out the same on each run. It is large enough that going back 60 days (5,184,000
// seconds) stays positive.
constexpr uint64_t kTweakNow = 1'000'000'000;
constexpr int64_t kDay = 86400;

// Turns short value lists into segments and scorers. Add the documents before calling scorer(),
// which takes its reader from the searcher it gets at that moment.
class ScoreTweakTest : public SearchIndexTest {
 protected:
  // One document: kind, usage, name_length and the extra values.
  sorvane::DefaultDocument doc(std::string kind, int64_t usage, int64_t name_length,
                               std::vector<std::pair<sorvane::Field, Value>> more = {}) {
    std::vector<std::pair<sorvane::Field, Value>> values = {
        {f().kind, kind}, {f().usage, usage}, {f().name_length, name_length}};
    for (auto& v : more) values.push_back(std::move(v));
    return item_doc(std::move(values));
  }

  // EXPECT_TRUE and not ASSERT_TRUE, since a fatal assertion returns no value and compiles only in
  // a void function. On failure the caller gets a default scorer without columns.
  ItemSegmentScorer scorer(std::string typed, bool single_char = false, uint32_t segment = 0) {
    auto state = item_score_state(searcher()->segment_reader(segment), ItemScoreState{typed, kTweakNow, single_char});
    EXPECT_TRUE(state);
    return state ? std::move(*state) : ItemSegmentScorer{};
  }
};

TEST_F(ScoreTweakTest, ItemScoresFollowKindUsageLearnedQueryAndRecency) {
  // The position in this list is the document id the cases below use, so a row inserted in the
  // middle shifts the cases after it.
  add_segment({
      doc("Application", 3, 6, {{f().query, std::string("safari")}}),            // 0
      doc("Application", 3, 6, {{f().query, std::string("saf")}}),               // 1
      doc("Menu Item", 100, 10),                                                 // 2
      doc("Application", 100, 10),                                               // 3
      doc("File", 0, 4, {{f().last_modified, int64_t(kTweakNow - 600)}}),        // 4
      doc("File", 0, 4, {{f().last_modified, int64_t(kTweakNow - 7200)}}),       // 5
      doc("File", 0, 4, {{f().last_modified, int64_t(kTweakNow - 3 * kDay)}}),   // 6
      doc("File", 0, 4, {{f().last_modified, int64_t(kTweakNow - 20 * kDay)}}),  // 7
      doc("File", 0, 4, {{f().last_modified, int64_t(kTweakNow - 40 * kDay)}}),  // 8
      doc("File", 0, 4, {{f().last_modified, int64_t(kTweakNow + 5000)}}),       // 9
      doc("File", 24, 4),                                                        // 10
      doc("File", 25, 4),                                                        // 11
      doc("dir", 0, 4),                                                          // 12
      doc("Application", 0, 10),                                                 // 13
      doc("File", 0, 10, {{f().name_exact, std::string("report.pdf")}}),         // 14
      doc("Unknown", 0, 0),                                                      // 15
      item_doc({{f().kind, std::string("Application")}}),                        // 16: no usage, no name length
  });
  // "Saf" keeps its capital because learned queries are compared with the typed text, while "
  // Report.PDF " can meet "report.pdf" only in its trimmed, lowered form. The one-byte flag of "s"
  // is set by hand here, not derived from the text.
  const auto saf = scorer("saf");
  const auto saf_upper = scorer("Saf");
  const auto one = scorer("s", true);
  const auto report = scorer("  Report.PDF ");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The logarithm of the raw score has a floor of 1: raw 1 (ln 0) and raw 2 (ln 0.69) both count
  // as 1, and raw 3 (ln 1.0986) is the first value used here that shows through.
  const float log3 = std::log(3.0f);
  const float log20000 = std::log(20000.0f);

  struct Case {
    const char* what;
    // A reference, so the scorers above must outlive the table. Cases that share a scorer also
    // share the term lookups it keeps after the first document that needs them.
    const ItemSegmentScorer& scorer;
    sorvane::DocId doc;
    float raw;
    double expected;
  };
  // An Application earns 18 per use, so usage 3 gives 54 and usage 100 gives 1800; a Menu Item
  // earns 23.1 for 100 uses. The length term is 100 / name_length: 100/6 for length 6, 10 for
  // length 10. A File earns 8 per use and takes a quarter of the length term, so length 4 gives 25
  // / 4 = 6.25. Where the length does not count, the term is 1, or 0.25 for the folder.
  const Case cases[] = {
      // s + f·w·u + l + t (+ b, c)
      {"learned prefix 3/6 gives t = 13750", saf, 0, 1.0f, 1 + 54 + 100.0 / 6 + 13750},
      {"learned exact gives 250000, no +500", saf, 1, 20000.0f, log20000 + 54 + 100.0 / 6 + 250000 + 20000},
      {"no learned match: +500 above 10000", saf, 0, 20000.0f, 500 + log20000 + 54 + 100.0 / 6 + 13750 + 20000},
      {"learned queries compare as typed", saf_upper, 1, 1.0f, 1 + 54 + 100.0 / 6},
      {"menu item earns 23.1 from usage", saf, 2, 1.0f, 1 + 23.1 + 10},
      {"menu item raw bonus 500", saf, 2, 3.0f, log3 + 23.1 + 10 + 500},
      {"application earns 1800 from usage", saf, 3, 1.0f, 1 + 1800 + 10},
      {"application raw bonus 8000", saf, 3, 3.0f, log3 + 1800 + 10 + 8000},
      // files: f·u·8 + s + l/4 + t + v + e + h + a
      {"modified 10 minutes ago", saf, 4, 1.0f, 1 + 6.25 + 1000},
      {"modified 2 hours ago", saf, 5, 1.0f, 1 + 6.25 + 500},
      {"modified 3 days ago", saf, 6, 1.0f, 1 + 6.25 + 250},
      {"modified 20 days ago", saf, 7, 1.0f, 1 + 6.25 + 100},
      {"modified 40 days ago", saf, 8, 1.0f, 1 + 6.25},
      {"modified in the future", saf, 9, 1.0f, 1 + 6.25 + 1000},
      {"usage 24: no heavy-use bonus", saf, 10, 3.0f, 192 + log3 + 6.25},
      {"usage 25: heavy-use bonus", saf, 11, 3.0f, 200 + log3 + 6.25 + 17000},
      {"usage 25 but raw 2: no bonus", saf, 11, 2.0f, 200 + 1 + 6.25},
      {"raw 30 gives v = 5000", saf, 10, 30.0f, 192 + std::log(30.0) + 6.25 + 5000},
      {"raw 22.5 gives v = 3500", saf, 10, 22.5f, 192 + std::log(22.5) + 6.25 + 3500},
      {"a folder's name length never counts", saf, 12, 1.0f, 1 + 0.25},
      {"one-byte query: l = 1", one, 13, 1.0f, 1 + 1},
      {"ln 0 counts as 1", saf, 13, 0.0f, 1 + 10},
      {"NaN counts as 1", saf, 13, nan, 1 + 10},
      {"exact name, trimmed and lowered", report, 14, 1.0f, 1 + 2.5 + 7500},
      {"exact name needs the whole name", saf, 14, 1.0f, 1 + 2.5},
      {"unknown kind: item factors, no length", saf, 15, 1.0f, 1 + 1},
      {"no usage and no name length read 0", saf, 16, 1.0f, 1 + 1},
  };
  for (const Case& c : cases) {
    // The tolerance grows with the score: near 270,000 neighbouring floats lie 0.03125 apart, so a
    // flat 0.01 would be too strict there, while a millionth of the value allows 0.27.
    EXPECT_NEAR(tweak_item_score(c.scorer, c.doc, c.raw), c.expected, std::max(0.01, c.expected * 1e-6)) << c.what;
  }
}

TEST_F(ScoreTweakTest, FilePrefixTweakAddsUsageByKind) {
  add_segment({doc("dir", 1, 4), doc("File", 1, 4), doc("dir", 0, 4)});
  auto scorer = file_prefix_score_state(searcher()->segment_reader(0));
  ASSERT_TRUE(scorer);
  // Raw 0 leaves the usage term alone: 1.5 · 3.5 · 1 · 50 = 262.5 for the folder and 1.1 · 1 · 1 ·
  // 50 = 55 for the file. Usage 0 adds nothing, so raw 7 comes back as 7.
  EXPECT_FLOAT_EQ(tweak_file_prefix_score(*scorer, 0, 0.0f), 262.5f);
  EXPECT_FLOAT_EQ(tweak_file_prefix_score(*scorer, 1, 0.0f), 55.0f);
  EXPECT_FLOAT_EQ(tweak_file_prefix_score(*scorer, 2, 7.0f), 7.0f);
}

// An index written before "kind" was a fast field: "kind" is only indexed.
TEST(ScoreTweakPassThrough, ASegmentWithoutKindPassesRawScoresWithItsLine) {
  sorvane::SchemaBuilder builder;
  sorvane::TextOptions words;
  words.indexing = sorvane::TextFieldIndexing{sorvane::RecordOption::WithFreqsAndPositions, true, "default"};
  sorvane::TextOptions raw;
  raw.indexing = sorvane::TextFieldIndexing{sorvane::RecordOption::Basic, true, "raw"};
  const auto name = *builder.add_field(sorvane::FieldEntry{"name", sorvane::FieldType::text(words)});
  const auto kind = *builder.add_field(sorvane::FieldEntry{"kind", sorvane::FieldType::text(raw)});
  const auto usage = *builder.add_field(
      sorvane::FieldEntry{"usage", sorvane::FieldType::i64(sorvane::NumericOptions{true, true, true, true, false})});
  auto index = sorvane::testing_support::create_test_index(std::move(builder).build());
  ASSERT_TRUE(index);
  {
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    ASSERT_TRUE(writer);
    for (const char* text : {"alpha", "alpha alpha beta gamma"}) {
      sorvane::DefaultDocument doc;
      doc.add_text(name, text);
      doc.add_text(kind, "Application");
      // High enough that an applied tweak would move the scores far from the raw ones, so the
      // equality at the end cannot hold by accident.
      doc.add_i64(usage, 1000);
      ASSERT_TRUE(writer->add_document(std::move(doc)));
    }
    ASSERT_TRUE(writer->commit());
  }
  auto reader = sorvane::IndexReader::open(*index);
  ASSERT_TRUE(reader);
  const auto s = reader->searcher();
  ::testing::internal::CaptureStderr();
  // "name_length" is absent from this schema as well but passes silently, so the captured text is
  // exactly one "kind" line per call.
  EXPECT_FALSE(item_score_state(s->segment_reader(0), ItemScoreState{"alpha", kTweakNow, false}));
  EXPECT_FALSE(file_prefix_score_state(s->segment_reader(0)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[m_search]: kind + fast not available\n[m_search]: kind + fast not available\n");

  const sorvane::TermQuery query(sorvane::Term::from_field_text(name, "alpha"), sorvane::RecordOption::WithFreqs);
  auto plain = sorvane::search_top_docs(*s, query, 10, 0);
  ::testing::internal::CaptureStderr();
  // Two documents match, yet the line is expected once: a scorer is made per segment, not per
  // document.
  auto tweaked = search_with_tweak(*s, query, ItemScoreState{"alpha", kTweakNow, false}, 10);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[m_search]: kind + fast not available\n");
  ASSERT_TRUE(plain && tweaked);
  EXPECT_EQ(*tweaked, *plain);
}

TEST_F(ScoreTweakTest, ColumnsAreOpenedOncePerSegmentReader) {
  add_segment({doc("dir", 2, 4)});
  const auto first = searcher();
  const auto item = item_score_state(first->segment_reader(0), ItemScoreState{"a", kTweakNow, false});
  const auto file_prefix = file_prefix_score_state(first->segment_reader(0));
  ASSERT_TRUE(item && file_prefix);
  // Compares addresses, because equal values would not prove that both scorers share one set of
  // columns.
  EXPECT_EQ(item->columns.get(), file_prefix->columns.get());

  // After a commit each segment's scorer reads its own segment's values.
  add_segment({doc("File", 7, 4)});
  const auto second = searcher();
  ASSERT_EQ(second->segment_readers().size(), 2u);
  const auto old_segment = file_prefix_score_state(second->segment_reader(0));
  const auto new_segment = file_prefix_score_state(second->segment_reader(1));
  ASSERT_TRUE(old_segment && new_segment);
  EXPECT_NE(old_segment->columns.get(), new_segment->columns.get());
  // 1 + 525 = 526 for the old segment's folder and 1 + 385 = 386 for the new file. The comparison
  // is exact, and 1.1f has no exact binary form, so the expected product must round the same way
  // as the scorer's.
  EXPECT_EQ(tweak_file_prefix_score(*old_segment, 0, 1.0f), 1.0f + 1.5f * 3.5f * 2.0f * 50.0f);
  EXPECT_EQ(tweak_file_prefix_score(*new_segment, 0, 1.0f), 1.0f + 1.1f * 1.0f * 7.0f * 50.0f);
}

TEST_F(ScoreTweakTest, RankedCollectionEqualsBruteForce) {
  // The fixed seed keeps the documents the same from run to run of one build, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  const char* kinds[] = {"Application", "File", "dir", "Menu Item", "Command"};
  for (int segment = 0; segment < 3; ++segment) {
    std::vector<sorvane::DefaultDocument> docs;
    for (int i = 0; i < 400; ++i) {
      // Few distinct words and usages, so raw and tweaked scores tie often.
      const std::string name = "w" + std::to_string(rng() % 3) + " w" + std::to_string(rng() % 5);
      docs.push_back(
          doc(kinds[rng() % 5], static_cast<int64_t>(rng() % 30), static_cast<int64_t>(1 + rng() % 12),
              {{f().name, name}, {f().last_modified, static_cast<int64_t>(kTweakNow - rng() % (60 * kDay))}}));
    }
    add_segment(std::move(docs));
  }
  const auto s = searcher();
  ASSERT_EQ(s->segment_readers().size(), 3u);
  auto query = test_support::should_q(test_support::term_q(f().name, "w1"), test_support::term_q(f().name, "w2"));
  // One state with a fixed clock serves both sides; two readings of the system clock could put a
  // document in different recency steps.
  const ItemScoreState state{"w", kTweakNow, false};
  // 5000 exceeds the 1200 documents, so that round checks the whole order and a result shorter
  // than its limit.
  for (size_t limit : {1u, 7u, 40u, 5000u}) {
    auto ranked = search_with_tweak(*s, *query, state, limit);
    ASSERT_TRUE(ranked) << ranked.error().display();
    // Brute force: every raw hit tweaked, then sorted.
    auto raw = sorvane::search_top_docs(*s, *query, 100000, 0);
    ASSERT_TRUE(raw);
    std::vector<std::tuple<float, uint32_t, uint32_t>> all;
    std::vector<ItemSegmentScorer> scorers;
    // Pushed in segment order, so a hit's segment ordinal indexes its scorer.
    for (uint32_t i = 0; i < 3; ++i) scorers.push_back(*item_score_state(s->segment_reader(i), state));
    for (const auto& hit : *raw) {
      all.emplace_back(tweak_item_score(scorers[hit.key.segment_ord], hit.key.doc_id, hit.value), hit.key.segment_ord,
                       hit.key.doc_id);
    }
    // Segment and document together are unique, so no two entries compare equal and the unstable
    // std::sort has one possible result.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
      return std::make_pair(std::get<1>(a), std::get<2>(a)) < std::make_pair(std::get<1>(b), std::get<2>(b));
    });
    all.resize(std::min(all.size(), limit));
    ASSERT_EQ(ranked->size(), all.size()) << limit;
    for (size_t i = 0; i < all.size(); ++i) {
      // Exact equality is right here, since both sides run the same function on the same raw
      // score.
      EXPECT_EQ((*ranked)[i].value, std::get<0>(all[i])) << limit << " #" << i;
      EXPECT_EQ((*ranked)[i].key.segment_ord, std::get<1>(all[i])) << limit << " #" << i;
      EXPECT_EQ((*ranked)[i].key.doc_id, std::get<2>(all[i])) << limit << " #" << i;
    }
  }
}

}  // namespace
}  // namespace search
