/*
 * Round-trips tables through the writer and the reader and compares the streamed rows with plain
 * vectors of keys, ordinals and values. Tables are built in memory by one helper, opened by
 * another and drained into rows by a third. Large random tables exercise the multi-block index, a
 * hand-laid byte fixture covers index version 2, and edited copies of good tables cover error
 * kinds and messages. The last test checks no results: it only drives damaged input through the
 * reader. The random generators use fixed seeds.
 */
#include "sorvane-sstable/sstable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/leb128.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The callers pass keys sorted and distinct. EXPECT rather than ASSERT, since gtest's fatal
// assertions cannot be used in a function that returns a value.
Bytes write_void(const std::vector<Bytes>& keys) {
  Bytes out;
  VecWriter w(out);
  SSTableWriter writer(w, SSTableValueKind::Void);
  for (const auto& k : keys) EXPECT_TRUE(writer.insert(k).ok());
  EXPECT_TRUE(writer.finish_with_index_v3().ok());
  return out;
}

IoResult<SSTable> open_bytes(Bytes bytes, SSTableValueKind kind = SSTableValueKind::Void) {
  return SSTable::open(FileSlice::from_bytes(OwnedBytes::from_vector(std::move(bytes))), kind);
}

struct Row {
  Bytes key;
  uint64_t ord;
  SSTableRange value;
  bool operator==(const Row&) const = default;
};

std::vector<Row> drain(const SSTable& t, const FstBound& lo, const FstBound& hi) {
  std::vector<Row> rows;
  auto s = t.stream_range(lo, hi);
  EXPECT_TRUE(s.ok());
  if (!s.ok()) return rows;
  while (true) {
    auto more = s->advance();
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
    rows.push_back({Bytes(s->key().begin(), s->key().end()), s->term_ord(), s->value()});
  }
  return rows;
}

// Random distinct keys, some long, sorted.
std::vector<Bytes> random_keys(std::mt19937_64& rng, size_t n) {
  // The set both sorts and removes duplicates. Bytes come mostly from a to d, so shared prefixes
  // are frequent, and about 1 key in 31 has 300 bytes, more than the 15 that a header nibble can
  // count.
  std::set<Bytes> keys;
  std::uniform_int_distribution<int> len(0, 24), byte(0, 3), coin(0, 30);
  while (keys.size() < n) {
    Bytes k;
    const int l = coin(rng) == 0 ? 300 : len(rng);
    for (int i = 0; i < l; ++i) k.push_back(static_cast<uint8_t>(coin(rng) == 0 ? rng() % 256 : 'a' + byte(rng)));
    keys.insert(k);
  }
  return {keys.begin(), keys.end()};
}

// Raising the last byte can give a key that is not in the table, so bounds also fall between keys;
// 0xFF wraps to 0. Lower and upper bounds are drawn independently and may come out reversed.
FstBound random_bound(std::mt19937_64& rng, const std::vector<Bytes>& keys) {
  Bytes k = keys.empty() ? Bytes{} : keys[rng() % keys.size()];
  if (rng() % 3 == 0 && !k.empty()) k.back() = static_cast<uint8_t>(k.back() + 1);
  switch (rng() % 3) {
    case 0: return FstBound::unbounded();
    case 1: return FstBound::included(k);
    default: return FstBound::excluded(k);
  }
}

bool in_bounds(const Bytes& k, const FstBound& lo, const FstBound& hi) {
  if (lo.kind == FstBound::Kind::Included && k < lo.key) return false;
  if (lo.kind == FstBound::Kind::Excluded && k <= lo.key) return false;
  return !hi.exceeded_by(k);
}

// The sorted key vector is the model: a key's index in it is the ordinal the table must report.
TEST(SSTable, ManyBlocksMatchVectorModel) {
  std::mt19937_64 rng(1);
  const std::vector<Bytes> keys = random_keys(rng, 60000);
  const auto t = open_bytes(write_void(keys));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->num_keys(), keys.size());
  // More than two groups of 128 blocks.
  ASSERT_TRUE(t->index().block_addr(300).has_value());

  EXPECT_EQ(drain(*t, FstBound::unbounded(), FstBound::unbounded()).size(), keys.size());
  for (int i = 0; i < 40; ++i) {
    const FstBound lo = random_bound(rng, keys), hi = random_bound(rng, keys);
    std::vector<Row> want;
    const auto first = lo.kind == FstBound::Kind::Unbounded  ? keys.begin()
                       : lo.kind == FstBound::Kind::Included ? std::lower_bound(keys.begin(), keys.end(), lo.key)
                                                             : std::upper_bound(keys.begin(), keys.end(), lo.key);
    // Sorted keys let the model stop at the first one out of bounds; with reversed bounds that
    // happens at once, so it expects no rows.
    for (auto it = first; it != keys.end() && in_bounds(*it, lo, hi); ++it)
      want.push_back({*it, static_cast<uint64_t>(it - keys.begin()), {}});
    ASSERT_EQ(drain(*t, lo, hi), want) << i;
  }

  std::string text;
  for (int i = 0; i < 500; ++i) {
    const uint64_t o = rng() % keys.size();
    auto r = t->ord_to_str(o, text);
    const std::string_view k(reinterpret_cast<const char*>(keys[o].data()), keys[o].size());
    bool ascii = std::all_of(k.begin(), k.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Keys holding bytes of 0x80 and more may not be UTF-8, in which case ord_to_str reports an
    // error, so only ASCII keys are compared.
    if (ascii) {
      ASSERT_TRUE(r.ok());
      ASSERT_TRUE(*r);
      ASSERT_EQ(text, k);
    }
  }
  auto past = t->ord_to_str(keys.size(), text);
  ASSERT_TRUE(past.ok());
  EXPECT_FALSE(*past);

  // The first ordinal of block 128 (group 1, position 0) maps back to it.
  const auto addr128 = *t->index().block_addr(128);
  const auto found = t->index().block_of_ordinal(addr128.first_ordinal);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 128u);
  // One ordinal less belongs to the last position of group 0, so the two lookups together cover
  // both sides of a group boundary.
  EXPECT_EQ(t->index().block_of_ordinal(addr128.first_ordinal - 1)->first, 127u);
}

TEST(SSTable, EmptyAndOneBlockTables) {
  const auto empty = open_bytes(write_void({}));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(drain(*empty, FstBound::unbounded(), FstBound::unbounded()).empty());
  EXPECT_TRUE(drain(*empty, FstBound::included(b("a")), FstBound::unbounded()).empty());
  std::string text = "x";
  EXPECT_FALSE(*empty->ord_to_str(0, text));

  const auto one = open_bytes(write_void({b("a"), b("b"), b("c")}));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(drain(*one, FstBound::unbounded(), FstBound::unbounded()),
            (std::vector<Row>{{b("a"), 0, {}}, {b("b"), 1, {}}, {b("c"), 2, {}}}));
  // With one block the index answers block 0 for each key, so the streamer's own bound checks
  // decide the results here. For the reversed bounds below it skips "a" and "b", then stops at
  // "c".
  EXPECT_EQ(drain(*one, FstBound::excluded(b("c")), FstBound::unbounded()), std::vector<Row>{});
  // The ordinal is 1, not 0, because the skipped first key is still counted.
  EXPECT_EQ(drain(*one, FstBound::excluded(b("a")), FstBound::included(b("b"))), (std::vector<Row>{{b("b"), 1, {}}}));
  // Bounds in the wrong order: empty.
  EXPECT_EQ(drain(*one, FstBound::included(b("c")), FstBound::excluded(b("a"))), std::vector<Row>{});
}

TEST(SSTable, RangeValuesStreamBack) {
  Bytes out;
  VecWriter w(out);
  SSTableWriter writer(w, SSTableValueKind::Range);
  std::vector<Row> want;
  uint64_t at = 0;
  for (int i = 0; i < 3000; ++i) {
    // Starting at 100000 keeps all numbers at six digits, so string order follows i. Neighbours
    // share at most 11 of their 32 bytes, leaving at least 21 new ones, more than a header nibble
    // can hold.
    const Bytes key = b("column" + std::to_string(100000 + i) + std::string(20, 'p'));
    // Each range begins where the last one ended, as the point encoding requires, and every
    // seventh one is empty.
    const uint64_t len = static_cast<uint64_t>(i % 7) * 1000;
    ASSERT_TRUE(writer.insert_dict_key(key, {at, at + len}).ok());
    want.push_back({key, static_cast<uint64_t>(i), {at, at + len}});
    at += len;
  }
  ASSERT_TRUE(writer.finish_with_index_v3().ok());
  const auto t = open_bytes(out, SSTableValueKind::Range);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(drain(*t, FstBound::unbounded(), FstBound::unbounded()), want);
  const auto from = drain(*t, FstBound::included(want[1500].key), FstBound::excluded(want[1503].key));
  EXPECT_EQ(from, std::vector<Row>(want.begin() + 1500, want.begin() + 1503));
}

// A version 2 table built by hand: two blocks ("a", "b") and ("c"), with the
// index as one block of block-address values.
Bytes version2_fixture() {
  // Length 5 is the flag plus two keys of two bytes, and header 0x10 keeps 0 bytes and adds 1.
  // Block 0 thus takes 4 + 5 = 9 bytes and block 1 takes 4 + 3 = 7, ending at 16.
  Bytes t = {0x05, 0, 0, 0, 0x00, 0x10, 'a', 0x10, 'b',  // block 0: 0..9
             0x03, 0, 0, 0, 0x00, 0x10, 'c',             // block 1: 9..16
             0,    0, 0, 0};                             // end marker
  const uint64_t index_offset = t.size();
  Bytes values;
  leb128_encode(2, values);  // two addresses
  leb128_encode(0, values);  // first start
  leb128_encode(9, values);  // block 0 length, ordinal 0
  leb128_encode(0, values);
  leb128_encode(7, values);  // block 1 length, ordinal 0 + 2
  leb128_encode(2, values);
  // Block keys are the last keys of the two blocks.
  const Bytes keys = {0x10, 'b', 0x10, 'c'};
  // One flag byte, 6 value bytes and 4 key bytes give 11. No end marker follows; the reader also
  // stops where the bytes run out.
  write_u32(static_cast<uint32_t>(1 + values.size() + keys.size()), t);
  t.push_back(0);
  t.insert(t.end(), values.begin(), values.end());
  t.insert(t.end(), keys.begin(), keys.end());
  write_u64(index_offset, t);
  write_u64(3, t);
  write_u32(2, t);
  return t;
}

TEST(SSTable, ReadsVersion2Index) {
  const auto t = open_bytes(version2_fixture());
  ASSERT_TRUE(t.ok()) << t.error().display();
  EXPECT_EQ(t->index_version(), 2u);
  // "bb" is not in the table; it sorts after block key "b", so block 1 is the first that could
  // hold it.
  EXPECT_EQ(*t->index().block_of_key(b("bb")), 1u);
  EXPECT_EQ(*t->index().block_of_key(b("d")), std::nullopt);
  EXPECT_EQ(t->index().block_of_ordinal(2)->first, 1u);
  EXPECT_EQ(drain(*t, FstBound::included(b("b")), FstBound::unbounded()),
            (std::vector<Row>{{b("b"), 1, {}}, {b("c"), 2, {}}}));
  // Reading begins at block 1, so ordinal 2 comes from that block's address and not from counting.
  EXPECT_EQ(drain(*t, FstBound::included(b("bb")), FstBound::unbounded()), (std::vector<Row>{{b("c"), 2, {}}}));
  std::string text;
  ASSERT_TRUE(*t->ord_to_str(2, text));
  EXPECT_EQ(text, "c");
}

TEST(SSTable, OpenAndBlockErrors) {
  const Bytes good = write_void({b("a"), b("b")});
  auto with_version = [&](uint32_t v) {
    Bytes t = good;
    store_u32_le(t.data() + t.size() - 4, v);
    return t;
  };
  // Byte 4 is the first block's flag and byte 5 its first key header. 0x90 there asks for 9 new
  // bytes, more than the two short keys leave.
  auto with_byte = [&](size_t at, uint8_t v) {
    Bytes t = good;
    t[at] = v;
    return t;
  };
  struct Case {
    std::string name;
    Bytes table;
    IoErrorKind kind;
    std::string text;
  };
  Bytes cut_block = good;
  store_u32_le(cut_block.data(), 50);  // longer than the data
  const std::vector<Case> cases = {
      {"short", Bytes(19, 0), IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"version 4", with_version(4), IoErrorKind::Other,
       "Unsupported sstable version, expected one of [2, 3], found 4"},
      {"index offset past footer",
       [&] {
         Bytes t = good;
         store_u64_le(t.data() + t.size() - 20, 1000);
         return t;
       }(),
       IoErrorKind::InvalidData, "SSTable corruption"},
      {"version 3 index under 8 bytes",
       [&] {
         Bytes t = good;
         // Leaves 4 index bytes before the footer, too few for the u64 FST length.
         store_u64_le(t.data() + t.size() - 20, t.size() - 24);
         return t;
       }(),
       IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"flag 1", with_byte(4, 1), IoErrorKind::Unsupported, "zstd-compression feature is not enabled"},
      {"cut block", cut_block, IoErrorKind::UnexpectedEof, "failed to read block content"},
      {"key runs past block", with_byte(5, 0x90), IoErrorKind::UnexpectedEof, "failed to read block content"},
  };
  for (const auto& c : cases) {
    auto t = open_bytes(c.table);
    std::optional<IoError> error;
    if (!t.ok()) {
      error = t.error();
    } else {
      auto s = t->stream();
      if (!s.ok()) {
        error = s.error();
      } else {
        while (true) {
          auto more = s->advance();
          if (!more.ok()) {
            error = more.error();
            break;
          }
          if (!*more) break;
        }
      }
    }
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->kind(), c.kind) << c.name;
    EXPECT_EQ(error->message(), c.text) << c.name;
  }

  // Flag 2 reads as plain; a block length of 1 ends reading like the end
  // marker.
  EXPECT_EQ(drain(*open_bytes(with_byte(4, 2)), FstBound::unbounded(), FstBound::unbounded()).size(), 2u);
  Bytes ended = good;
  store_u32_le(ended.data(), 1);
  EXPECT_TRUE(drain(*open_bytes(ended), FstBound::unbounded(), FstBound::unbounded()).empty());

  // A key that is not text.
  const auto binary = open_bytes(write_void({Bytes{0xFF, 0xFE}}));
  // A non-empty start value shows that the failure clears the output.
  std::string text = "old";
  auto r = binary->ord_to_str(0, text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Not valid utf-8");
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_TRUE(text.empty());
}

// Truncated and bit-flipped tables fail with errors or give some keys, but
// never read outside their bytes (see the sanitizer preset).
TEST(SSTable, DamagedTablesStayInsideTheirBytes) {
  std::mt19937_64 rng(2);
  const std::vector<Bytes> keys = random_keys(rng, 4000);
  const Bytes good = write_void(keys);
  auto exercise = [&](Bytes bytes) {
    // Reading a Void table as Range makes key bytes pass for counts and deltas, which drives the
    // value decoder with arbitrary input.
    for (auto kind : {SSTableValueKind::Void, SSTableValueKind::Range}) {
      auto t = open_bytes(bytes, kind);
      if (!t.ok()) continue;
      for (int i = 0; i < 3; ++i) {
        auto s = t->stream_range(random_bound(rng, keys), random_bound(rng, keys));
        if (!s.ok()) continue;
        // The cap, well above the 4000 keys, bounds the loop should damaged bytes yield extra
        // keys.
        for (int n = 0; n < 100000; ++n) {
          auto more = s->advance();
          if (!more.ok() || !*more) break;
        }
      }
      std::string text;
      for (int i = 0; i < 5; ++i) (void)t->ord_to_str(rng() % (keys.size() + 10), text);
    }
  };
  // Steps of about one percent give roughly a hundred truncated prefixes, from the empty one
  // upwards.
  for (size_t cut = 0; cut <= good.size(); cut += 1 + good.size() / 100) {
    exercise(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
  }
  for (int i = 0; i < 400; ++i) {
    // A fresh copy each round, so exactly one bit differs from the good table.
    Bytes bad = good;
    // Flip bits in the blocks and, more often, in the small index and footer.
    const size_t at = rng() % 2 ? rng() % bad.size() : bad.size() - 1 - rng() % std::min<size_t>(bad.size(), 400);
    bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    exercise(std::move(bad));
  }
}

}  // namespace
}  // namespace sorvane
