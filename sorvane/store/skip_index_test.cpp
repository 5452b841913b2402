/*
 * Pins down the skip index from both sides: exact bytes for small indexes, and reading back what
 * the builder wrote. Checkpoints go through the builder into a byte vector, which is then opened
 * as an index or taken apart by hand, layer by layer. Damaged inputs are written byte by byte
 * instead, because the builder would not produce them. In the VInts used here the byte with its
 * high bit set is the last one and the low seven bits come first, so 0x74 0x83 is 116 + 3 x 128 =
 * 500.
 */
#include "sorvane/store/skip_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "sorvane-common/vint.h"

namespace sorvane {
namespace {

// Blocks of `docs` documents and `bytes` bytes each.
std::vector<Checkpoint> blocks(size_t count, uint32_t docs = 10, uint64_t bytes = 500) {
  // The ranges touch, as the builder demands: with the defaults, block 2 is docs 20..30 and bytes
  // 1000..1500.
  std::vector<Checkpoint> out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(
        Checkpoint{static_cast<uint32_t>(i * docs), static_cast<uint32_t>((i + 1) * docs), i * bytes, (i + 1) * bytes});
  }
  return out;
}

std::vector<uint8_t> build_skip_index(const std::vector<Checkpoint>& checkpoints) {
  SkipIndexBuilder builder;
  for (const auto& cp : checkpoints) builder.insert(cp);
  std::vector<uint8_t> out;
  VecWriter w(out);
  EXPECT_TRUE(builder.write_to(w).ok());
  return out;
}

SkipIndex load(const std::vector<uint8_t>& bytes) {
  auto index = SkipIndex::load(OwnedBytes::from_vector(bytes));
  // The message is streamed only when the check fails, so error() is not called on a loaded index.
  EXPECT_TRUE(index.ok()) << index.error().message();
  return std::move(index).value();
}

std::vector<Checkpoint> all_checkpoints(SkipLayerCursor cursor) {
  std::vector<Checkpoint> out;
  for (;;) {
    auto cp = cursor.next();
    EXPECT_TRUE(cp.ok()) << cp.error().message();
    // An error and the end of the layer both stop the loop. The check above has already recorded
    // the error, and the shortened list then fails the caller's comparison too.
    if (!cp.ok() || !*cp) return out;
    out.push_back(**cp);
  }
}

// Decodes the groups of a layer: the checkpoint count of each group.
std::vector<size_t> group_sizes(std::span<const uint8_t> layer) {
  std::vector<size_t> sizes;
  std::array<Checkpoint, kSkipBlockCheckpoints> group;
  while (!layer.empty()) {
    auto n = skip_index_block_read(layer, group);
    EXPECT_TRUE(n.ok());
    // A successful read moves the span past its group, which is what ends the loop. After a failed
    // read nothing guarantees progress, so going on could loop forever.
    if (!n.ok()) break;
    sizes.push_back(*n);
  }
  return sizes;
}

TEST(SkipIndex, ByteForms) {
  EXPECT_EQ(build_skip_index({}), (std::vector<uint8_t>{0x80}));
  // One layer ending at byte 6, then one group: n = 1, first doc 0, first byte 0, 10 docs (0x8A)
  // and 500 bytes (0x74 0x83).
  EXPECT_EQ(build_skip_index(blocks(1)), (std::vector<uint8_t>{0x81, 0x86, 0x81, 0x80, 0x80, 0x8A, 0x74, 0x83}));
}

TEST(SkipIndex, LayersAndGroups) {
  struct Case {
    size_t blocks;
    std::vector<std::vector<size_t>> groups;  // per stored layer, top first
  };
  // A full group sends its summary up at once, so 8 blocks already have a second layer while 1
  // block has none. At 9 blocks the leftover group adds a second summary, and at 65 the ninth
  // summary of the middle layer starts another group there.
  const Case cases[] = {
      {1, {{1}}},
      {8, {{1}, {8}}},
      {9, {{2}, {8, 1}}},
      {64, {{1}, {8}, {8, 8, 8, 8, 8, 8, 8, 8}}},
      {65, {{2}, {8, 1}, {8, 8, 8, 8, 8, 8, 8, 8, 1}}},
  };
  for (const Case& c : cases) {
    const auto bytes = build_skip_index(blocks(c.blocks));
    std::span<const uint8_t> cursor = bytes;
    const uint64_t layers = *read_vint(cursor);
    ASSERT_EQ(layers, c.groups.size()) << c.blocks;
    std::vector<uint64_t> ends;
    for (uint64_t i = 0; i < layers; ++i) ends.push_back(*read_vint(cursor));
    // The end offsets are running sums counted from the first layer byte, where the cursor now
    // stands. Each layer therefore starts at the end of the one before it.
    uint64_t start = 0;
    for (size_t i = 0; i < layers; ++i) {
      EXPECT_EQ(group_sizes(cursor.subspan(start, ends[i] - start)), c.groups[i]) << c.blocks << " layer " << i;
      start = ends[i];
    }
    const SkipIndex index = load(bytes);
    EXPECT_EQ(all_checkpoints(index.checkpoints()), blocks(c.blocks)) << c.blocks;
  }
}

TEST(SkipIndex, EightBlocksTopCheckpointCoversAll) {
  const auto bytes = build_skip_index(blocks(8));
  // L = 2, ends; the top layer's single checkpoint: docs 0..80 over the
  // whole of layer 0.
  std::span<const uint8_t> cursor = bytes;
  ASSERT_EQ(*read_vint(cursor), 2u);
  const uint64_t top_end = *read_vint(cursor);
  const uint64_t bottom_end = *read_vint(cursor);
  // Cursors decode any layer, not just layer 0. In an upper layer the byte range refers to the
  // layer below, so it must end at that layer's length, bottom_end - top_end.
  SkipLayerCursor top(OwnedBytes::from_vector(std::vector<uint8_t>(cursor.begin(), cursor.begin() + top_end)), 0);
  EXPECT_EQ(all_checkpoints(top), (std::vector<Checkpoint>{{0, 80, 0, bottom_end - top_end}}));
}

TEST(SkipIndex, Locate) {
  // The counts sit around the group limits of 8 and 64. With 600 blocks the layers hold 600, 75,
  // 10 and 2 checkpoints, so a lookup walks down four of them.
  for (size_t n : {0, 1, 7, 8, 9, 64, 65, 600}) {
    const SkipIndex index = load(build_skip_index(blocks(n)));
    const auto expected = blocks(n);
    // A step of 7 is still shorter than a block's 10 docs, so no block is skipped. The extra 3 ids
    // probe past the end, and for 0 blocks they are the only ones tried.
    for (uint32_t doc = 0; doc < n * 10 + 3; doc += (n > 100 ? 7 : 1)) {
      auto found = index.locate(doc);
      ASSERT_TRUE(found.ok()) << found.error().message();
      if (doc >= n * 10) {
        EXPECT_FALSE(*found) << n << " " << doc;  // the last doc end and beyond
      } else {
        ASSERT_TRUE(*found);
        EXPECT_EQ(**found, expected[doc / 10]) << n << " " << doc;
      }
    }
  }
}

TEST(SkipIndex, UnevenBlocks) {
  std::vector<Checkpoint> cps;
  uint32_t doc = 0;
  uint64_t byte = 0;
  for (uint32_t i = 0; i < 30; ++i) {
    // The doc counts cycle through 1, 3, 5, 2, 4, so a lookup cannot get by with dividing by a
    // fixed block size.
    const uint32_t docs = 1 + (i * 7) % 5;
    const uint64_t bytes = 100 + i * 1000003ull;
    cps.push_back({doc, doc + docs, byte, byte + bytes});
    doc += docs;
    byte += bytes;
  }
  const SkipIndex index = load(build_skip_index(cps));
  EXPECT_EQ(all_checkpoints(index.checkpoints()), cps);
  for (const Checkpoint& cp : cps) {
    for (uint32_t d = cp.doc_start; d < cp.doc_end; ++d) EXPECT_EQ(**index.locate(d), cp);
  }
}

TEST(SkipIndex, DamagedBytesAreErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool load_fails;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"layer count cut", {0x01}, true},
      {"more layers than bytes", {0x85, 0x81}, true},
      {"end past data", {0x81, 0x89, 0x81, 0x80, 0x80, 0x8A, 0x74, 0x83}, true},
      {"ends decrease", {0x82, 0x82, 0x81, 0x00}, true},
      {"group cut after count", {0x81, 0x82, 0x81, 0x80}, false},
      {"first byte cut", {0x81, 0x84, 0x81, 0x80, 0x80, 0x0A}, false},
      {"group of zero", {0x81, 0x83, 0x80, 0x80, 0x80}, false},
      {"group of nine", {0x81, 0x83, 0x89, 0x80, 0x80}, false},
      {"vint32 too long", {0x81, 0x86, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}, false},
      {"doc sum overflows",
       {0x81, 0x8D, 0x81, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F, 0x81},
       false},
  };
  for (const Case& c : cases) {
    auto index = SkipIndex::load(OwnedBytes::from_vector(c.bytes));
    // Loading checks only the layer count and the end offsets. Damage inside a group shows up when
    // that group is decoded, so those cases must open and then fail in both the cursor and the
    // lookup.
    if (c.load_fails) {
      ASSERT_FALSE(index.ok()) << c.name;
      EXPECT_EQ(index.error().kind(), IoErrorKind::InvalidData) << c.name;
      continue;
    }
    ASSERT_TRUE(index.ok()) << c.name;
    auto cursor = index->checkpoints();
    auto first = cursor.next();
    EXPECT_FALSE(first.ok()) << c.name;
    auto located = index->locate(0);
    EXPECT_FALSE(located.ok()) << c.name;
  }
}

TEST(SkipIndex, GroupsThatDoNotFollowAreErrors) {
  // Two groups of one checkpoint each in layer 0: docs 0..10, then 20..30.
  std::vector<uint8_t> layer = {0x81, 0x80, 0x80, 0x8A, 0x8A, 0x81, 0x94, 0x8A, 0x8A, 0x8A};
  // The first group covers bytes 0..10 and the second starts at byte 10, so only the doc ids break
  // the chain. The cursor has to compare across groups, since each one is valid alone.
  SkipLayerCursor cursor(OwnedBytes::from_vector(layer), 0);
  EXPECT_TRUE(cursor.next().ok());
  EXPECT_FALSE(cursor.next().ok());
}

TEST(SkipIndex, UpperLayerPointingPastLowerLayerIsError) {
  // Top layer: one checkpoint docs 0..10 at byte 50 of a 6-byte layer 0.
  std::vector<uint8_t> bytes = {0x82, 0x85, 0x8B, 0x81, 0x80, 0xB2, 0x8A, 0x86, 0x81, 0x80, 0x80, 0x8A, 0x74, 0x83};
  auto index = SkipIndex::load(OwnedBytes::from_vector(bytes));
  ASSERT_TRUE(index.ok());
  EXPECT_FALSE(index->locate(3).ok());
}

}  // namespace
}  // namespace sorvane
