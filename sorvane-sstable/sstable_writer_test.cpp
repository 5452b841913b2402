/*
 * Pins the exact bytes that the writer and the block address store produce, mostly for inputs
 * small enough to work out by hand. The table tests write through a VecWriter into a vector;
 * void_table runs the whole insert and finish sequence, and key_section cuts the coded keys out of
 * its result. The last two tests drive BlockAddressStoreWriter directly, one for its bytes and one
 * for a round trip through the reader.
 */
#include "sorvane-sstable/sstable_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/block_addr_store.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& more) {
  a.resize(a.size() + more.size());
  std::copy(more.begin(), more.end(), a.end() - static_cast<long>(more.size()));
  return a;
}

Bytes void_table(const std::vector<Bytes>& keys) {
  Bytes out;
  VecWriter w(out);
  SSTableWriter writer(w, SSTableValueKind::Void);
  for (const auto& k : keys) EXPECT_TRUE(writer.insert(k).ok());
  EXPECT_TRUE(writer.finish_with_index_v3().ok());
  return out;
}

TEST(SSTableWriter, TwoKeyTableBytes) {
  // Length 5 is the flag plus four key bytes, and each 0x10 means keep 0, add 1. The index starts
  // at 13, after 9 block bytes and the 4-byte end marker.
  const Bytes want = {0x05, 0, 0, 0, 0x00, 0x10, 0x61, 0x10, 0x62,  // block
                      0,    0, 0, 0,                                // end marker
                      0,    0, 0, 0, 0,    0,    0,    0,           // FST length 0
                      0x0D, 0, 0, 0, 0,    0,    0,    0,           // index offset 13
                      0x02, 0, 0, 0, 0,    0,    0,    0,           // two keys
                      0x03, 0, 0, 0};
  EXPECT_EQ(void_table({bytes_of("a"), bytes_of("b")}), want);
  // No keys: end marker, FST length 0, footer (4, 0, 3).
  const Bytes empty = void_table({});
  // 4 bytes of end marker, 8 of FST length and 20 of footer, which puts the index offset at 12 and
  // the key count at 20.
  ASSERT_EQ(empty.size(), 32u);
  EXPECT_EQ(load_u64_le(empty.data() + 12), 4u);
  EXPECT_EQ(load_u64_le(empty.data() + 20), 0u);
}

// The key section of a one-block table (after length and flag).
Bytes key_section(const std::vector<Bytes>& keys) {
  const Bytes t = void_table(keys);
  // The stored length includes the flag at byte 4, so the keys end at 4 + length. This holds for
  // void tables, which have no value bytes in between.
  return Bytes(t.begin() + 5, t.begin() + 4 + load_u32_le(t.data()));
}

TEST(SSTableWriter, KeyHeaders) {
  const Bytes sixteen(16, 'x');
  Bytes shared20(20, 'p'), shared20_more = shared20;
  shared20_more.insert(shared20_more.end(), {'a', 'b', 'c'});
  struct Case {
    std::vector<Bytes> keys;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {{bytes_of("a"), bytes_of("b")}, {0x10, 'a', 0x10, 'b'}},
      {{bytes_of("ab"), bytes_of("ac")}, {0x20, 'a', 'b', 0x11, 'c'}},
      {{bytes_of(""), bytes_of("a")}, {0x00, 0x10, 'a'}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_section(c.keys), c.want);

  // Sixteen added bytes do not fit in four bits, so the long form appears: 0x01, keep 0, add 0x10.
  EXPECT_EQ(key_section({bytes_of("a"), sixteen}), cat({0x10, 'a', 0x01, 0x00, 0x10}, sixteen));

  const Bytes with_shared = key_section({shared20, shared20_more});
  // Three header bytes and three suffix bytes; keep is 20 (0x14), too large for the short form.
  const Bytes tail(with_shared.end() - 6, with_shared.end());
  EXPECT_EQ(tail, (Bytes{0x01, 0x14, 0x03, 'a', 'b', 'c'}));
}

TEST(SSTableWriter, BlockClosesAfterPassing4000KeyBytes) {
  // 250 keys of 15 bytes with distinct first bytes: 16 bytes each, exactly
  // 4,000; the block stays open until the 251st key.
  Bytes out;
  VecWriter w(out);
  SSTableWriter writer(w, SSTableValueKind::Void);
  for (int i = 0; i < 250; ++i) {
    Bytes k(15, 'z');
    k[0] = static_cast<uint8_t>(i);
    ASSERT_TRUE(writer.insert(k).ok());
  }
  EXPECT_EQ(out.size(), 0u);
  Bytes last(15, 'z');
  last[0] = 250;
  ASSERT_TRUE(writer.insert(last).ok());
  // 251 keys of 16 bytes make 4,016, so the key that crosses the limit still belongs to this
  // block.
  EXPECT_EQ(out.size(), 4u + 1 + 4016);
}

TEST(SSTableWriter, BlockKeyShortening) {
  struct Case {
    Bytes left, right, want;
  };
  Bytes ff = bytes_of("abc");
  ff.insert(ff.end(), {0xFF, 0xFF});
  // In order: z is raised to {; only 0xFF bytes follow the differing one; left is a prefix of
  // right; nothing follows the differing byte; the key is cut after the raised byte.
  const std::vector<Case> cases = {
      {bytes_of("abcz"), bytes_of("abd"), bytes_of("abc{")}, {ff, bytes_of("abd"), ff},
      {bytes_of("ab"), bytes_of("abc"), bytes_of("ab")},     {bytes_of("a"), bytes_of("b"), bytes_of("a")},
      {bytes_of("axyz"), bytes_of("b"), bytes_of("ay")},
  };
  for (const auto& c : cases) {
    Bytes left = c.left;
    sstable_shorten_block_key(left, c.right);
    EXPECT_EQ(left, c.want);
  }
}

TEST(SSTableWriter, RangeValueSection) {
  Bytes out;
  VecWriter w(out);
  SSTableWriter writer(w, SSTableValueKind::Range);
  ASSERT_TRUE(writer.insert_dict_key(bytes_of("a"), {0, 10}).ok());
  ASSERT_TRUE(writer.insert_dict_key(bytes_of("b"), {10, 25}).ok());
  ASSERT_TRUE(writer.finish_with_index_v3().ok());
  // Flag, count of three points, first point 0, then the steps 10 and 15.
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 9), (Bytes{0x00, 0x03, 0x00, 0x0A, 0x0F}));
}

TEST(BlockAddressStoreWriter, TwoBlockGroup) {
  BlockAddressStoreWriter store;
  store.push({0, 100, 0});
  store.push({100, 250, 10});
  store.finish();
  Bytes want;
  write_u64(0, want);
  write_u64(0, want);
  write_u64(0, want);
  write_u32(117, want);
  write_u32(10, want);
  want.push_back(1);
  want.push_back(6);
  write_u16(1, want);
  EXPECT_EQ(store.metas(), want);
  EXPECT_EQ(store.packed(), (Bytes{0x4F, 0x18}));
}

TEST(BlockAddressStoreWriter, GroupsOf128) {
  BlockAddressStoreWriter store;
  for (uint64_t i = 0; i < 128; ++i) store.push({i * 50, i * 50 + 50, i * 3});
  EXPECT_EQ(store.metas().size(), kBlockMetaLen);  // written at the 128th push
  store.push({128 * 50, 129 * 50, 128 * 3});
  // The 129th address starts a second group, whose meta is written only by finish.
  EXPECT_EQ(store.metas().size(), kBlockMetaLen);
  store.finish();
  EXPECT_EQ(store.metas().size(), 2 * kBlockMetaLen);
  BlockAddressStore reader(OwnedBytes::from_vector(store.metas()), OwnedBytes::from_vector(store.packed()));
  for (uint64_t i = 0; i < 129; ++i) EXPECT_EQ(reader.block_addr(i), (BlockAddr{i * 50, i * 50 + 50, i * 3}));
  EXPECT_EQ(reader.block_addr(129), std::nullopt);
}

}  // namespace
}  // namespace sorvane
