// The combining scorers against reference set operations: random doc lists
// spanning several 4,096-doc windows, walked by a random mix of advance,
// seek (far ahead, inside the window, at or below the current doc) and
// fill_buffer, then counted. Scores are multiples of 1/4, so every sum is
// exact whatever its order (the order itself is checked in
// combining_scorers_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sorvane-common/delete_bitset.h"
#include "sorvane/query/buffered_union.h"
#include "sorvane/query/exclusion_scorer.h"
#include "sorvane/query/intersection.h"
#include "sorvane/query/min_should_match_scorer.h"
#include "sorvane/query/must_should_scorer.h"
#include "sorvane/query/test_scorers.h"

namespace sorvane {
namespace {

using testing_support::ListScorer;
using testing_support::ScoredDoc;

// Just under five windows of 4,096 docs (20,000 / 4,096 is about 4.9), so walks cross window
// borders and end inside a partly filled window.
constexpr DocId kMaxDoc = 20'000;

using List = std::vector<ScoredDoc>;
using Build = std::function<std::unique_ptr<Scorer>()>;

// One density is drawn for the whole list: of 20,000 docs about 0, 40, 800 or 8,000 are kept. An
// empty list is thus a regular input. Docs come out ascending and distinct, which the lookups
// below rely on.
List random_list(std::mt19937& rng) {
  static constexpr std::array<uint32_t, 4> kPerMille = {0, 2, 40, 400};
  const uint32_t per_mille = kPerMille[rng() % kPerMille.size()];
  List out;
  for (DocId d = 0; d < kMaxDoc; ++d) {
    // Scores run from 0.25 to 2.0 in quarter steps; with at most four lists a sum stays at or
    // below 8.0, which a float holds exactly.
    if (rng() % 1000 < per_mille) out.push_back({d, static_cast<float>(1 + rng() % 8) * 0.25f});
  }
  return out;
}

// Builds new scorers on each call and leaves the lists unchanged, so one Build can be called again
// for a fresh walk.
std::vector<std::unique_ptr<Scorer>> scorers_of(const std::vector<List>& lists) {
  std::vector<std::unique_ptr<Scorer>> out;
  for (const List& l : lists) out.push_back(std::make_unique<ListScorer>(l));
  return out;
}

// Docs held by at least `minimum` lists, with the sum of their scores.
List held_by(const std::vector<List>& lists, size_t minimum) {
  // The ordered map yields the result in ascending doc order, whichever list a doc was first seen
  // in.
  std::map<DocId, std::pair<size_t, float>> seen;
  for (const List& l : lists) {
    for (const ScoredDoc& p : l) {
      // A new entry starts at zero count and zero sum. A list holds a doc at most once, so the
      // count is the number of lists holding it.
      seen[p.doc].first += 1;
      seen[p.doc].second += p.score;
    }
  }
  List out;
  for (const auto& [doc, count_sum] : seen) {
    // A minimum of 1 gives the union, a minimum of lists.size() the intersection.
    if (count_sum.first >= minimum) out.push_back({doc, count_sum.second});
  }
  return out;
}

// Excluded docs only remove: a surviving doc keeps its positive score, and the scores of the
// excluded list play no part.
List without(const List& positive, const List& excluded) {
  std::set<DocId> out_docs;
  for (const ScoredDoc& e : excluded) out_docs.insert(e.doc);
  List out;
  for (const ScoredDoc& p : positive) {
    if (!out_docs.contains(p.doc)) out.push_back(p);
  }
  return out;
}

// The required docs, adding the optional score where it holds the doc.
List plus_optional(List required, const List& optional) {
  std::map<DocId, float> extra;
  for (const ScoredDoc& o : optional) extra[o.doc] = o.score;
  for (ScoredDoc& p : required) {
    // A doc found only in the optional list is never added; the optional side can change a score
    // but not the set of docs.
    if (auto it = extra.find(p.doc); it != extra.end()) p.score += it->second;
  }
  return required;
}

List with_score(List docs, float score) {
  for (ScoredDoc& p : docs) p.score = score;
  return docs;
}

// Walks a fresh scorer with random moves, checking every doc and score.
void check_walk(const Build& build, const List& expected, std::mt19937& rng, const std::string& label) {
  // pos is the index in `expected` of the doc the scorer should stand on; pos == expected.size()
  // stands for TERMINATED. Every move must update both sides alike.
  std::unique_ptr<Scorer> s = build();
  size_t pos = 0;
  auto want = [&] { return pos < expected.size() ? expected[pos].doc : TERMINATED; };
  auto seek_to = [&](DocId target) {
    // The expected landing place is the first doc at or after the target. With docs 3, 10 and
    // 4100, a seek to 11 gives index 2, doc 4100.
    pos = static_cast<size_t>(std::lower_bound(expected.begin(), expected.end(), target,
                                               [](const ScoredDoc& p, DocId t) { return p.doc < t; }) -
                              expected.begin());
    ASSERT_EQ(s->seek(target), want()) << label << " seek " << target;
  };
  ASSERT_EQ(s->doc(), want()) << label;
  while (s->doc() != TERMINATED) {
    ASSERT_EQ(s->score(), expected[pos].score) << label << " doc " << s->doc();
    const DocId d = s->doc();
    switch (rng() % 6) {
      case 0:
      case 1:
        ++pos;
        ASSERT_EQ(s->advance(), want()) << label;
        break;
      // Leaves the current window, by 4,096 to 13,095 docs. The target may lie beyond kMaxDoc, and
      // then the scorer must end.
      case 2: seek_to(d + 4096 + rng() % 9000); break;
      // A short hop of 1 to 300 docs, mostly within the window but at times across its border.
      case 3: seek_to(d + 1 + rng() % 300); break;
      // The remainder is at most d, so the target stays within 0 to d and the subtraction cannot
      // wrap. The scorer must not move, hence pos is left alone.
      case 4: ASSERT_EQ(s->seek(d - rng() % (d + 1)), d) << label << " seek back"; break;
      default: {
        std::array<DocId, kDocSetBufferLen> buffer;
        // The buffer starts with the current doc, and afterwards the scorer stands on the first
        // doc not written. A count below the buffer length is accepted only when the list runs
        // out.
        const size_t n = s->fill_buffer(buffer);
        ASSERT_EQ(n, std::min(kDocSetBufferLen, expected.size() - pos)) << label;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(buffer[i], expected[pos + i].doc) << label;
        pos += n;
        ASSERT_EQ(s->doc(), want()) << label;
      }
    }
  }
  EXPECT_EQ(pos, expected.size()) << label;
  // An exhausted scorer must stay exhausted, even for a seek to a low doc it passed long ago.
  EXPECT_EQ(s->advance(), TERMINATED) << label;
  EXPECT_EQ(s->seek(5), TERMINATED) << label;
  std::array<DocId, kDocSetBufferLen> buffer;
  EXPECT_EQ(s->fill_buffer(buffer), 0u) << label;
}

// Both counts after a few moves count exactly what is left.
void check_counts(const Build& build, const List& expected, const DeleteBitSet& alive, std::mt19937& rng,
                  const std::string& label) {
  for (bool with_bitset : {false, true}) {
    std::unique_ptr<Scorer> s = build();
    // Anything from no docs to all of them is skipped; skipping all must leave a count of 0.
    size_t skip = expected.empty() ? 0 : rng() % (expected.size() + 1);
    // Seeks just past the last skipped doc. With docs 3, 10 and 40 and skip 2, seek(11) lands on
    // 40 and one doc is left to count. With skip 0 the scorer is counted unmoved.
    if (skip > 0) s->seek(expected[skip - 1].doc + 1);
    uint32_t want = 0;
    for (size_t i = skip; i < expected.size(); ++i) want += !with_bitset || alive.is_alive(expected[i].doc);
    EXPECT_EQ(with_bitset ? s->count_alive(alive) : s->count_all(), want) << label << " after " << skip;
  }
}

TEST(SetOracle, CombiningScorersEqualSetOperations) {
  // The fixed seed makes failures repeatable. One generator feeds both lists and moves, so adding
  // a case or a draw changes the data of everything after it.
  std::mt19937 rng(2024);
  AliveBitsBuilder bits = AliveBitsBuilder::all_alive(kMaxDoc);
  // Deletes docs 0, 3, 6 and so on, so the two counts differ on nearly any non-empty list.
  for (DocId d = 0; d < kMaxDoc; d += 3) bits.delete_doc(d);
  const DeleteBitSet alive = bits.freeze();

  for (int round = 0; round < 40; ++round) {
    // Two to four lists, so `rest` below always has at least one for the optional side.
    std::vector<List> lists(2 + rng() % 3);
    for (List& l : lists) l = random_list(rng);
    const List excluded = random_list(rng);
    const std::vector<List> rest(lists.begin() + 1, lists.end());
    const size_t k = lists.size();

    struct Case {
      std::string name;
      Build build;
      List expected;
    };
    // The builders capture this round's lists by reference and run several times each, so they
    // must not outlive the round. With two lists, "minimum 2" and "minimum all" ask for the same
    // docs; "minimum above" asks for more lists than exist and must come out empty.
    const std::vector<Case> cases = {
        {"union sum", [&] { return make_buffered_union(scorers_of(lists), CombinerKind::Summing); }, held_by(lists, 1)},
        {"union no score", [&] { return make_buffered_union(scorers_of(lists), CombinerKind::NoScore); },
         with_score(held_by(lists, 1), 1.0f)},
        {"intersection", [&] { return intersect_clause_scorers(scorers_of(lists)); }, held_by(lists, k)},
        {"exclusion",
         [&] {
           return std::make_unique<ExclusionScorer>(make_buffered_union(scorers_of(lists), CombinerKind::Summing),
                                                    std::make_unique<ListScorer>(excluded));
         },
         without(held_by(lists, 1), excluded)},
        {"minimum 2", [&] { return std::make_unique<MinShouldMatchScorer<SummingCombiner>>(scorers_of(lists), 2); },
         held_by(lists, 2)},
        {"minimum all", [&] { return std::make_unique<MinShouldMatchScorer<SummingCombiner>>(scorers_of(lists), k); },
         held_by(lists, k)},
        {"minimum above",
         [&] { return std::make_unique<MinShouldMatchScorer<SummingCombiner>>(scorers_of(lists), k + 1); },
         {}},
        {"minimum no score",
         [&] { return std::make_unique<MinShouldMatchScorer<NoScoreCombiner>>(scorers_of(lists), 2); },
         with_score(held_by(lists, 2), 1.0f)},
        {"required plus optional",
         [&] {
           // lists[0] alone decides which docs match; the union of the other lists only adds to
           // their scores.
           return std::make_unique<MustShouldScorer<SummingCombiner>>(
               std::make_unique<ListScorer>(lists[0]), make_buffered_union(scorers_of(rest), CombinerKind::Summing));
         },
         plus_optional(lists[0], held_by(rest, 1))},
    };
    for (const Case& c : cases) {
      const std::string label = c.name + " round " + std::to_string(round);
      check_walk(c.build, c.expected, rng, label);
      check_counts(c.build, c.expected, alive, rng, label);
    }
  }
}

}  // namespace
}  // namespace sorvane
