/*
 * Builds dictionary sections in memory, opens them and checks lookups, bounded and
 * automaton-filtered walks, merging, the empty dictionary and damaged input. The helpers tie the
 * tests together: build_dictionary gives the key at index i the TermInfo info_for(i), so an
 * expected TermInfo can be computed from an ordinal alone, and drain_terms checks that match on
 * every term it walks. Expected ordinals are therefore positions in the sorted key list.
 */
#include "sorvane/termdict/term_dictionary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sorvane-common/little_endian.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane-fst/fst_union.h"
#include "sorvane/termdict/term_dictionary_builder.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Consecutive ranges, as the postings writer produces them.
TermInfo info_for(uint64_t i) { return {static_cast<uint32_t>(i % 7 + 1), i * 10, i * 10 + 10, i * 3, i * 3 + 3}; }

// The keys must be sorted bytewise and distinct, or an insert fails and the index no longer equals
// the ordinal.
Bytes build_dictionary(const std::vector<Bytes>& keys) {
  Bytes out;
  VecWriter sink(out);
  auto builder = TermDictionaryBuilder::create(sink);
  EXPECT_TRUE(builder.ok());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_TRUE(builder->insert_key(keys[i]).ok());
    // Ordinal 2, for example, gets doc_freq 3, postings 20 to 30 and positions 6 to 9.
    builder->insert_value(info_for(i));
  }
  EXPECT_TRUE(builder->finish().ok());
  return out;
}

// Takes the bytes by value and moves them into the slice, so the dictionary does not depend on the
// caller's vector.
IoResult<TermDictionary> open_dictionary(Bytes bytes) {
  return TermDictionary::open(FileSlice::from_bytes(OwnedBytes::from_vector(std::move(bytes))));
}

// The streamer points to its dictionary, which must stay alive during the walk.
std::vector<std::pair<std::string, uint64_t>> drain_terms(TermStreamer s) {
  std::vector<std::pair<std::string, uint64_t>> out;
  while (s.advance()) {
    EXPECT_EQ(s.value(), info_for(s.term_ord()));
    // The key is copied because key() is a view of a buffer the streamer reuses on the next
    // advance.
    out.emplace_back(std::string(s.key().begin(), s.key().end()), s.term_ord());
  }
  return out;
}

TEST(TermDictionary, LookupsAndRanges) {
  const auto dict = open_dictionary(build_dictionary({b("a"), b("b"), b("c")}));
  ASSERT_TRUE(dict.ok());
  EXPECT_EQ(dict->num_terms(), 3u);
  // The absent keys cover a gap between two terms ("bb" sorts after "b" and before "c") and a key
  // below the first term.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"a", 0}, {"b", 1}, {"c", 2}, {"bb", std::nullopt}, {"", std::nullopt}};
  for (const auto& [key, ord] : cases) {
    EXPECT_EQ(dict->term_ord(b(key)), ord) << key;
    EXPECT_EQ(dict->get(b(key)), ord ? std::optional<TermInfo>(info_for(*ord)) : std::nullopt) << key;
  }
  using Terms = std::vector<std::pair<std::string, uint64_t>>;
  EXPECT_EQ(drain_terms(dict->range().ge(b("b")).into_stream()), (Terms{{"b", 1}, {"c", 2}}));
  // Both bounds are exclusive, so of the three terms only "b" is left.
  EXPECT_EQ(drain_terms(dict->range().gt(b("a")).lt(b("c")).into_stream()), (Terms{{"b", 1}}));
  EXPECT_EQ(drain_terms(dict->range().le(b("b")).into_stream()), (Terms{{"a", 0}, {"b", 1}}));

  // The set holds "d", which the dictionary lacks, and lacks "b", which the dictionary holds; only
  // "a" and "c" are in both. The ordinals expected below are the dictionary's, not the zeros
  // stored in the set.
  Bytes set_bytes;
  VecWriter set_sink(set_bytes);
  auto set = FstBuilder::create(set_sink);
  ASSERT_TRUE(set->insert_output(b("a"), 0).ok());
  ASSERT_TRUE(set->insert_output(b("c"), 0).ok());
  ASSERT_TRUE(set->insert_output(b("d"), 0).ok());
  ASSERT_TRUE(set->finish().ok());
  // A named local, because the builder and its stream only keep a pointer to the automaton.
  FstSetAutomaton terms(*Fst::open(OwnedBytes::from_vector(set_bytes)));
  EXPECT_EQ(drain_terms(dict->search(terms).into_stream()), (Terms{{"a", 0}, {"c", 2}}));
}

TEST(TermDictionary, ThreeHundredTermsAcrossStoreBlocks) {
  std::vector<Bytes> keys;
  // Counting from 1000 gives all numbers four digits, so numeric order is also byte order, as the
  // builder requires.
  for (int i = 0; i < 300; ++i) keys.push_back(b("term" + std::to_string(1000 + i)));
  const auto dict = open_dictionary(build_dictionary(keys));
  ASSERT_TRUE(dict.ok());
  // Both sides of the border between store blocks, 255 and 256, and the two ends of the
  // dictionary.
  for (const uint64_t o : {0, 255, 256, 299}) {
    EXPECT_EQ(dict->term_ord(keys[o]), o);
    EXPECT_EQ(dict->term_info_from_ord(o), info_for(o));
  }
  EXPECT_EQ(drain_terms(dict->range().into_stream()).size(), 300u);
}

TEST(TermDictionary, DuplicateInsertKeepsTheOrdinal) {
  Bytes out;
  VecWriter sink(out);
  auto builder = TermDictionaryBuilder::create(sink);
  ASSERT_TRUE(builder->insert_key(b("a")).ok());
  builder->insert_value(info_for(0));
  // No insert_value follows the refused key: an extra TermInfo would shift those of all later
  // terms by one.
  auto dup = builder->insert_key(b("a"));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(dup.error().message(), "Error inserting duplicate key: a.");
  EXPECT_EQ(builder->num_terms(), 1u);
  // The builder stays usable after the refusal, and "b" gets ordinal 1, not 2.
  ASSERT_TRUE(builder->insert_key(b("b")).ok());
  builder->insert_value(info_for(1));
  ASSERT_TRUE(builder->finish().ok());
  EXPECT_EQ(open_dictionary(out)->term_ord(b("b")), 1u);
}

// A merge left running by a dropped writer may copy the empty dictionary
// while the process exits. An exit handler registered before the dictionary
// exists runs after everything destroyed at exit: the copy it makes must
// still be sound (a sanitizer build sees a use after free otherwise).
TEST(TermDictionaryDeathTest, TheEmptyDictionaryOutlivesTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the dictionary not made yet
  EXPECT_EXIT(
      {
        std::atexit([] {
          const TermDictionary copy = TermDictionary::empty();
          // Exit code 3 makes the expectation of code 0 fail. _Exit is used because calling
          // std::exit from within an exit handler is undefined.
          if (copy.num_terms() != 0 || copy.range().into_stream().advance()) std::_Exit(3);
        });
        (void)TermDictionary::empty();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TermDictionary, EmptyDictionary) {
  const TermDictionary& empty = TermDictionary::empty();
  // Equal addresses show that both calls return the one shared object.
  EXPECT_EQ(&empty, &TermDictionary::empty());
  EXPECT_EQ(empty.num_terms(), 0u);
  EXPECT_EQ(empty.term_ord(b("")), std::nullopt);
  EXPECT_EQ(empty.get(b("a")), std::nullopt);
  EXPECT_FALSE(empty.range().into_stream().advance());

  Bytes bytes;
  VecWriter sink(bytes);
  auto builder = TermDictionaryBuilder::create(sink);
  ASSERT_TRUE(builder->finish_without_type().ok());
  // 35 bytes of FST, 16 of store header, 8 of store length and 4 of FST version. The length thus
  // lies at 35 + 16 = 51 and the version at 59.
  EXPECT_EQ(bytes.size(), 63u);
  EXPECT_EQ(load_u64_le(bytes.data() + 35 + 16), 16u);  // store length
  EXPECT_EQ(load_u32_le(bytes.data() + 59), 1u);        // FST version
}

TEST(TermDictionary, OpenErrors) {
  const Bytes good = build_dictionary({b("a"), b("b")});
  // Overwrites one word counted from the end: 4 is the dictionary type, 8 the FST version. The u64
  // store length starts at 16.
  auto with_u32_at_end = [&](size_t from_end, uint32_t v) {
    Bytes t = good;
    store_u32_le(t.data() + t.size() - from_end, v);
    return t;
  };
  // 11 bytes and a valid type word make 15, one short of the 16 bytes of trailing words, so the
  // type is accepted and the length is what fails.
  Bytes short_section(11, 0);
  write_u32(1, short_section);
  Bytes long_store = good;
  store_u64_le(long_store.data() + long_store.size() - 16, 10'000);
  Bytes bad_fst = good;
  // The section starts with the FST, so its first byte belongs to the FST's own version, not to
  // the version word near the end.
  bad_fst[0] = 3;  // FST version 3
  struct Case {
    std::string name;
    Bytes bytes;
    IoErrorKind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"type 2", with_u32_at_end(4, 2), IoErrorKind::Other,
       "Unsupported dictionary type, compiled sorvane with Fst, but got SSTable"},
      {"type 7", with_u32_at_end(4, 7), IoErrorKind::Other, "Unsupported dictionary type, found 7"},
      {"fst version 2", with_u32_at_end(8, 2), IoErrorKind::Other, "Unsupported fst version, expected 1, found 2"},
      {"under 16 bytes", short_section, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"store longer than section", long_store, IoErrorKind::InvalidData,
       "term info store length 10000 exceeds the dictionary section"},
  };
  for (const auto& c : cases) {
    const auto d = open_dictionary(c.bytes);
    ASSERT_FALSE(d.ok()) << c.name;
    EXPECT_EQ(d.error().kind(), c.kind) << c.name;
    EXPECT_EQ(d.error().message(), c.text) << c.name;
  }
  // Kept out of the table because only the start of this message is compared; rfind with position
  // 0 matches a prefix only.
  const auto d = open_dictionary(bad_fst);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message().rfind("Fst data is corrupted: Fst(Error opening FST: expected API version 2, got API "
                                      "version 3.",
                                      0),
            0u);
}

TEST(TermDictionary, UnionOfStreamersForMerging) {
  // Both dictionaries must outlive the union, since its streamers point to them.
  const auto d0 = open_dictionary(build_dictionary({b("a"), b("c")}));
  const auto d1 = open_dictionary(build_dictionary({b("b"), b("bb"), b("c")}));
  std::vector<TermStreamer> streams;
  streams.push_back(d0->range().into_stream());
  streams.push_back(d1->range().into_stream());
  FstUnion<TermStreamer> u(std::move(streams));
  std::vector<std::pair<std::string, std::vector<FstUnionEntry>>> got;
  while (auto item = u.next()) {
    got.emplace_back(std::string(item->first.begin(), item->first.end()),
                     std::vector<FstUnionEntry>(item->second.begin(), item->second.end()));
  }
  // Each entry is a stream index and the term's ordinal in that stream. "c" is in both
  // dictionaries, as ordinal 1 in the first and 2 in the second, so it comes out once with two
  // entries.
  const std::vector<std::pair<std::string, std::vector<FstUnionEntry>>> want = {
      {"a", {{0, 0}}}, {"b", {{1, 0}}}, {"bb", {{1, 1}}}, {"c", {{0, 1}, {1, 2}}}};
  EXPECT_EQ(got, want);
}

// Damaged sections fail to open or answer without reading outside (see the
// sanitizer preset).
TEST(TermDictionary, DamagedSectionsStayInside) {
  // The fixed seed makes each run damage the same bytes.
  std::mt19937_64 rng(12);
  std::vector<Bytes> keys;
  for (int i = 0; i < 700; ++i) keys.push_back(b("k" + std::to_string(rng() % 100000)));
  // The random draws can repeat and come in no order, while the builder takes only strictly
  // increasing keys.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const Bytes good = build_dictionary(keys);
  auto exercise = [&](Bytes bytes) {
    const auto d = open_dictionary(std::move(bytes));
    // Refusing the section is a valid outcome; if it opens, lookups and a walk must still end
    // without a bad read, whatever they return.
    if (!d.ok()) return;
    for (const auto& k : keys) (void)d->get(k);
    // A lower bound in the middle also runs the seek over damaged nodes, not just the walk.
    auto s = d->range().ge(keys[keys.size() / 2]).into_stream();
    while (s.advance()) {
    }
  };
  // Bytes are cut from the front, so the words at the end stay whole while the lengths no longer
  // fit the rest. The step keeps this to at most 150 cuts.
  for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 150) {
    exercise(Bytes(good.begin() + static_cast<long>(cut), good.end()));
  }
  for (int i = 0; i < 500; ++i) {
    Bytes bad = good;
    // Flips exactly one bit, anywhere in the section.
    bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    exercise(std::move(bad));
  }
}

}  // namespace
}  // namespace sorvane
