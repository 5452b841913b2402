/*
 * Checks opening, lookup, streaming and merging of FSTs against fixed lists and against std::map
 * models. The helpers build an FST in memory from a map, whose order is the byte order that
 * streams must give, and drain() copies the results out for comparison. The random tests use fixed
 * seeds, and their expected lists are made by filtering or merging the same models. The last test
 * feeds damaged bytes to the same calls and looks just at whether they stay in bounds.
 */
#include "sorvane-fst/fst.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "sorvane-fst/fst_automaton.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane-fst/fst_stream.h"
#include "sorvane-fst/fst_union.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;
using Model = std::map<Bytes, uint64_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Fst open_model(const Model& model) {
  std::vector<std::pair<Bytes, uint64_t>> entries(model.begin(), model.end());
  auto bytes = build_fst_in_memory(entries);
  EXPECT_TRUE(bytes.ok());
  auto fst = Fst::open(OwnedBytes::from_vector(*bytes));
  EXPECT_TRUE(fst.ok());
  return *fst;
}

Fst open_keys(const std::vector<std::pair<std::string, uint64_t>>& keys) {
  Model m;
  for (const auto& [k, v] : keys) m[bytes_of(k)] = v;
  return open_model(m);
}

// Copies each key, because the span in an item is valid just until the following next().
std::vector<std::pair<Bytes, uint64_t>> drain(FstStream& s) {
  std::vector<std::pair<Bytes, uint64_t>> out;
  while (auto item = s.next()) out.emplace_back(Bytes(item->first.begin(), item->first.end()), item->second);
  return out;
}

std::vector<std::string> keys_of(FstStream s) {
  std::vector<std::string> out;
  for (const auto& [k, v] : drain(s)) out.emplace_back(k.begin(), k.end());
  return out;
}

// Little-endian words: 2 becomes the byte 2 and seven zero bytes.
Bytes u64s(std::initializer_list<uint64_t> values) {
  Bytes out;
  for (uint64_t v : values)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

TEST(Fst, OpenChecksHeaderAndTrailer) {
  // One byte short of the smallest FST accepted below, which is four 64-bit words.
  auto short_one = Fst::open(OwnedBytes::from_vector(Bytes(31, 0)));
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error().kind(), FstErrorKind::Format);
  EXPECT_EQ(fst_error_display(short_one.error()),
            "Error opening FST: An unknown error occurred. This usually means you're trying\nto read data that "
            "isn't actually an encoded FST.");

  auto v3 = Fst::open(OwnedBytes::from_vector(u64s({3, 0, 1, 0})));
  ASSERT_FALSE(v3.ok());
  EXPECT_EQ(v3.error().kind(), FstErrorKind::Version);
  // rfind at position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(fst_error_display(v3.error()).rfind("Error opening FST: expected API version 2, got API version 3.", 0),
            0u);

  auto v0 = Fst::open(OwnedBytes::from_vector(u64s({0, 0, 1, 0})));
  ASSERT_FALSE(v0.ok());
  EXPECT_EQ(v0.error().kind(), FstErrorKind::Version);

  // 32 bytes with root 0: only the empty key, output 0.
  auto tiny = Fst::open(OwnedBytes::from_vector(u64s({2, 0, 1, 0})));
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny->get({}), 0u);
  EXPECT_EQ(tiny->get(bytes_of("a")), std::nullopt);

  // Root 0 in a longer FST, and a root inside the header or trailer.
  Bytes zero_root = u64s({2, 0});
  // One extra byte makes 33 in all, so the root of 0 that was fine at 32 bytes is refused.
  zero_root.push_back(0);
  const Bytes tail = u64s({1, 0});
  zero_root.insert(zero_root.end(), tail.begin(), tail.end());
  EXPECT_EQ(Fst::open(OwnedBytes::from_vector(zero_root)).error().kind(), FstErrorKind::Format);
  // These 48 bytes have a 16-byte header and a trailer from 32 on: root 5 falls in the first, root
  // 40 in the second.
  EXPECT_EQ(Fst::open(OwnedBytes::from_vector(u64s({2, 0, 0, 0, 1, 5}))).error().kind(), FstErrorKind::Format);
  EXPECT_EQ(Fst::open(OwnedBytes::from_vector(u64s({2, 0, 0, 0, 1, 40}))).error().kind(), FstErrorKind::Format);
}

TEST(Fst, LookupOfPrefixesAndExtensions) {
  const Fst fst = open_keys({{"ab", 1}, {"abcd", 2}, {"b", 3}});
  // "a" and "abc" end on inner nodes that are not final, "abcde" runs past the last node and "c"
  // has no transition at the root.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"ab", 1},
      {"abcd", 2},
      {"b", 3},
      {"", std::nullopt},
      {"a", std::nullopt},
      {"abc", std::nullopt},
      {"abcde", std::nullopt},
      {"c", std::nullopt},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(fst.get(bytes_of(key)), want) << key;
}

TEST(FstStream, BoundsOverSmallSet) {
  const Fst fst = open_keys({{"a", 0}, {"b", 1}, {"ba", 2}, {"c", 3}});
  using B = FstBound;
  struct Case {
    B lower, upper;
    std::vector<std::string> want;
  };
  // The bound "bb" finds no byte from 'b' on below the node of "b" and has to back up to the root
  // for "c". Crossed bounds and an excluded empty upper bound give no keys.
  const std::vector<Case> cases = {
      {B::unbounded(), B::unbounded(), {"a", "b", "ba", "c"}},
      {B::included(bytes_of("b")), B::excluded(bytes_of("c")), {"b", "ba"}},
      {B::excluded(bytes_of("b")), B::excluded(bytes_of("c")), {"ba"}},
      {B::included(bytes_of("bb")), B::unbounded(), {"c"}},
      {B::excluded(bytes_of("c")), B::unbounded(), {}},
      {B::unbounded(), B::included(bytes_of("b")), {"a", "b"}},
      {B::included(bytes_of("")), B::excluded(bytes_of("")), {}},
      {B::included(bytes_of("c")), B::included(bytes_of("a")), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(FstStream(fst, nullptr, c.lower, c.upper)), c.want);

  // Here the walk resumes inside the node reached by 'b', at 'c', without backing up.
  const Fst gaps = open_keys({{"ba", 0}, {"bc", 1}});
  EXPECT_EQ(keys_of(FstStream(gaps, nullptr, B::included(bytes_of("bb")), B::unbounded())),
            std::vector<std::string>{"bc"});
}

// Random key sets (short keys over a small alphabet so that prefixes are
// shared, plus keys longer than the 128-byte buffer) against std::map.
Model random_model(std::mt19937_64& rng, size_t n) {
  Model m;
  std::uniform_int_distribution<int> len(0, 6), byte(0, 5), big(0, 255), coin(0, 19);
  // Repeated keys overwrite each other, so the loop runs until n distinct ones exist.
  while (m.size() < n) {
    Bytes k;
    // About one key in twenty is long, from 129 to 369 bytes; the others have at most 6.
    const int l = coin(rng) == 0 ? 129 + len(rng) * 40 : len(rng);
    for (int i = 0; i < l; ++i) k.push_back(static_cast<uint8_t>(coin(rng) == 0 ? big(rng) : 'a' + byte(rng)));
    // The random shift, 0 to 63 bits, spreads the outputs over all byte widths.
    m[k] = rng() >> (rng() % 64);
  }
  return m;
}

Bytes random_key(std::mt19937_64& rng) {
  Bytes k;
  std::uniform_int_distribution<int> len(0, 5), byte(0, 6);
  // Reaches 'g', one letter beyond the models' usual 'a' to 'f', so that more probes miss.
  for (int i = len(rng); i > 0; --i) k.push_back(static_cast<uint8_t>('a' + byte(rng)));
  return k;
}

FstBound random_bound(std::mt19937_64& rng, const Model& m) {
  const int kind = static_cast<int>(rng() % 3);
  Bytes k = random_key(rng);
  // About half the bounds are real keys, where included and excluded differ; the emptiness test
  // also keeps the modulo from dividing by zero.
  if (rng() % 2 == 0 && !m.empty()) k = std::next(m.begin(), static_cast<long>(rng() % m.size()))->first;
  if (kind == 0) return FstBound::unbounded();
  return kind == 1 ? FstBound::included(k) : FstBound::excluded(k);
}

// Vectors compare bytewise like the stream. The upper side relies on exceeded_by itself, which
// BoundsOverSmallSet covers with fixed lists.
bool in_bounds(const Bytes& k, const FstBound& lo, const FstBound& hi) {
  if (lo.kind == FstBound::Kind::Included && k < lo.key) return false;
  if (lo.kind == FstBound::Kind::Excluded && k <= lo.key) return false;
  return !hi.exceeded_by(k);
}

TEST(FstStream, MatchesMapModel) {
  std::mt19937_64 rng(7);
  for (size_t n : {0, 1, 2, 10, 200, 3000}) {
    const Model m = random_model(rng, n);
    const Fst fst = open_model(m);
    EXPECT_EQ(fst.len(), m.size());
    for (const auto& [k, v] : m) ASSERT_EQ(fst.get(k), v);
    for (int i = 0; i < 200; ++i) {
      const Bytes probe = random_key(rng);
      const auto it = m.find(probe);
      ASSERT_EQ(fst.get(probe), it == m.end() ? std::nullopt : std::optional<uint64_t>(it->second));
    }
    for (int i = 0; i < 60; ++i) {
      // Drawn independently, so lower may lie above upper; want is then empty.
      const FstBound lo = random_bound(rng, m), hi = random_bound(rng, m);
      std::vector<std::pair<Bytes, uint64_t>> want;
      for (const auto& [k, v] : m)
        if (in_bounds(k, lo, hi)) want.emplace_back(k, v);
      FstStream s(fst, nullptr, lo, hi);
      ASSERT_EQ(drain(s), want) << "n=" << n << " case " << i;
    }
  }
}

// Accepts keys without the byte 'c'; reading 'c' leads to a dead state.
// Counts how often it is asked to step, to show that pruning happens.
class NoC final : public FstAutomaton {
 public:
  // mutable because accept() is const in the interface.
  mutable size_t steps = 0;
  State start() const override { return 1; }
  State accept(State s, uint8_t byte) const override {
    ++steps;
    return s == 0 || byte == 'c' ? 0 : 1;
  }
  // The two agree here: a key without 'c' is accepted at every length, and one with it can never
  // be accepted again.
  bool is_match(State s) const override { return s == 1; }
  bool can_match(State s) const override { return s == 1; }
};

TEST(FstStream, AutomatonFiltersAndPrunes) {
  std::mt19937_64 rng(11);
  const Model m = random_model(rng, 2000);
  const Fst fst = open_model(m);
  for (int i = 0; i < 40; ++i) {
    const FstBound lo = random_bound(rng, m), hi = random_bound(rng, m);
    std::vector<std::pair<Bytes, uint64_t>> want;
    for (const auto& [k, v] : m)
      if (in_bounds(k, lo, hi) && std::find(k.begin(), k.end(), 'c') == k.end()) want.emplace_back(k, v);
    NoC aut;
    FstStream s(fst, &aut, lo, hi);
    ASSERT_EQ(drain(s), want);
  }
  // Every step below a dead state would be wasted: the stream takes at most
  // one step into each dead subtree, so far fewer than one per key byte.
  NoC aut;
  // Without bounds, accept() runs once for each transition taken, and a prefix shared by many keys
  // is walked once.
  FstStream all(fst, &aut, FstBound::unbounded(), FstBound::unbounded());
  drain(all);
  size_t key_bytes = 0;
  for (const auto& [k, v] : m) key_bytes += k.size();
  EXPECT_LT(aut.steps, key_bytes / 2);
}

TEST(FstStream, EmptyKeyNeedsTheAutomatonToo) {
  const Fst fst = open_keys({{"", 4}, {"a", 5}});
  FstStream all(fst, nullptr, FstBound::unbounded(), FstBound::unbounded());
  EXPECT_EQ(drain(all), (std::vector<std::pair<Bytes, uint64_t>>{{{}, 4}, {bytes_of("a"), 5}}));
  // This automaton holds "a" but not the empty key, so the root's output of 4 must not come out.
  const Fst set = open_keys({{"a", 0}});
  FstSetAutomaton only_a(set);
  FstStream s(fst, &only_a, FstBound::unbounded(), FstBound::unbounded());
  EXPECT_EQ(drain(s), (std::vector<std::pair<Bytes, uint64_t>>{{bytes_of("a"), 5}}));
}

TEST(FstStream, FstAsAutomatonIntersectsSets) {
  std::mt19937_64 rng(3);
  const Model dict = random_model(rng, 1500);
  Model terms;
  for (const auto& [k, v] : dict)
    if (rng() % 7 == 0) terms[k] = 0;
  // These may be missing from dict, and such terms must not come out.
  for (int i = 0; i < 50; ++i) terms[random_key(rng)] = 0;
  const Fst fst = open_model(dict);
  FstSetAutomaton aut(open_model(terms));
  std::vector<std::pair<Bytes, uint64_t>> want;
  for (const auto& [k, v] : dict)
    if (terms.count(k)) want.emplace_back(k, v);
  // Outputs must come from dict: the values in terms are all 0.
  FstStream s(fst, &aut, FstBound::unbounded(), FstBound::unbounded());
  EXPECT_EQ(drain(s), want);
}

TEST(FstUnion, MergesEqualKeysByOutput) {
  std::vector<FstStream> streams;
  streams.emplace_back(open_keys({{"a", 0}, {"c", 2}}), nullptr, FstBound::unbounded(), FstBound::unbounded());
  streams.emplace_back(open_keys({{"b", 0}, {"c", 1}}), nullptr, FstBound::unbounded(), FstBound::unbounded());
  FstUnion<FstStream> u(std::move(streams));
  std::vector<std::pair<std::string, std::vector<FstUnionEntry>>> got;
  while (auto item = u.next()) {
    got.emplace_back(std::string(item->first.begin(), item->first.end()),
                     std::vector<FstUnionEntry>(item->second.begin(), item->second.end()));
  }
  // For "c" stream 1 comes before stream 0, because its output 1 is below 2: entries follow
  // output, not stream position.
  const std::vector<std::pair<std::string, std::vector<FstUnionEntry>>> want = {
      {"a", {{0, 0}}}, {"b", {{1, 0}}}, {"c", {{1, 1}, {0, 2}}}};
  EXPECT_EQ(got, want);

  FstUnion<FstStream> none({});
  EXPECT_FALSE(none.next().has_value());
}

TEST(FstUnion, MatchesMergedModels) {
  std::mt19937_64 rng(5);
  std::vector<Model> models;
  std::vector<FstStream> streams;
  for (int i = 0; i < 4; ++i) {
    models.push_back(random_model(rng, 300));
    streams.emplace_back(open_model(models.back()), nullptr, FstBound::unbounded(), FstBound::unbounded());
  }
  // The pairs have the output first so that the sort below orders by it.
  std::map<Bytes, std::vector<std::pair<uint64_t, size_t>>> want;
  for (size_t i = 0; i < models.size(); ++i)
    for (const auto& [k, v] : models[i]) want[k].emplace_back(v, i);
  FstUnion<FstStream> u(std::move(streams));
  auto it = want.begin();
  while (auto item = u.next()) {
    ASSERT_NE(it, want.end());
    ASSERT_EQ(Bytes(item->first.begin(), item->first.end()), it->first);
    auto expect = it->second;
    std::sort(expect.begin(), expect.end());
    ASSERT_EQ(item->second.size(), expect.size());
    // Stream positions are not compared, since the heap leaves the order of equal outputs open.
    for (size_t j = 0; j < expect.size(); ++j) EXPECT_EQ(item->second[j].output, expect[j].first);
    ++it;
  }
  // Catches keys that the union left out at the end.
  EXPECT_EQ(it, want.end());
}

// Damaged FSTs: truncations and bit flips either fail to open or answer
// lookups and streams without reading outside the buffer (run under the
// sanitizer preset to see it).
TEST(Fst, DamagedBytesStayInsideTheBuffer) {
  std::mt19937_64 rng(9);
  const Model m = random_model(rng, 400);
  std::vector<std::pair<Bytes, uint64_t>> entries(m.begin(), m.end());
  const Bytes good = *build_fst_in_memory(entries);
  auto exercise = [&](Bytes bytes) {
    // An exact-size heap copy, so that the sanitizer sees any overread.
    auto fst = Fst::open(OwnedBytes::from_vector(std::move(bytes)));
    if (!fst.ok()) return;
    for (const auto& [k, v] : m) (void)fst->get(k);
    FstStream s(*fst, nullptr, FstBound::unbounded(), FstBound::unbounded());
    size_t n = 0;
    while (s.next() && n < 100000) ++n;
    // The damaged FST also serves as automaton, and the bound "b" sends the walk through
    // seek_lower().
    FstSetAutomaton aut(*fst);
    FstStream t(*fst, &aut, FstBound::included(bytes_of("b")), FstBound::unbounded());
    while (t.next()) {
    }
  };
  // The step is larger than 1/200 of the size, which keeps it to at most 200 cuts: 10,000 bytes
  // give a step of 51 and 197 cuts.
  for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 200) {
    exercise(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    Bytes tail_kept(good.begin() + static_cast<long>(cut), good.end());
    exercise(tail_kept);
  }
  for (int i = 0; i < 300; ++i) {
    Bytes bad = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // Flips start at byte 16 so that the version word stays intact and open() does not stop there
    // at once; two flips of one bit cancel out.
    for (int f = 0; f < flips; ++f) bad[16 + rng() % (bad.size() - 16)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    exercise(std::move(bad));
  }
}

}  // namespace
}  // namespace sorvane
