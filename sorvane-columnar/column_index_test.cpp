/*
 * Serialises column indexes into a byte vector, opens them again and compares lookups by row with
 * the rows that went in. Some cases also compare the bytes themselves, or patch single bytes whose
 * position follows from the stored layout. For an optional index that layout is the cardinality
 * byte, a VInt row count, the block data, four bytes per stored block and a u16 block count. A
 * change of format therefore breaks expected strings and patch positions even where lookups still
 * agree.
 */
#include "sorvane-columnar/column_index.h"

#include <gtest/gtest.h>

#include <random>

#include "sorvane-columnar/column_index_writer.h"
#include "sorvane-columnar/optional_index_writer.h"
#include "sorvane-columnar/test_support.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {
namespace {

using testing::hex;
using testing::owned;

// The returned length must equal the bytes really appended, since it is what gets stored to find
// the index again.
std::vector<uint8_t> write_index(const SerializableColumnIndex& index) {
  std::vector<uint8_t> out;
  VecWriter writer(out);
  auto len = serialize_column_index(index, writer);
  EXPECT_TRUE(len);
  EXPECT_EQ(*len, out.size());
  return out;
}

ColumnIndex open_index(std::vector<uint8_t> bytes, uint32_t version = 2) {
  auto index = ColumnIndex::open(owned(std::move(bytes)), version);
  EXPECT_TRUE(index) << index.error().message();
  return *index;
}

// Starts at the row count, without the cardinality byte, so that ranks and blocks can be tested
// with no ColumnIndex around them.
OptionalIndex open_optional(const std::vector<uint32_t>& rows, uint32_t num_rows) {
  std::vector<uint8_t> out;
  VecWriter writer(out);
  EXPECT_TRUE(serialize_optional_index(rows, num_rows, writer));
  auto index = OptionalIndex::open(owned(out));
  EXPECT_TRUE(index) << index.error().message();
  return *index;
}

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t r = from; r < to; ++r) out.push_back(r);
  return out;
}

TEST(ColumnIndex, CardinalityByte) {
  EXPECT_TRUE(open_index({0x00}).is_full());
  // Bytes behind the cardinality byte of a full index do not change the result.
  EXPECT_TRUE(open_index({0x00, 0xFF, 0x13}).is_full());
  // A full index stores no row count, so any row r gives r..r+1, here 7..8.
  EXPECT_EQ(open_index({0x00}).value_range(7), (ValueRange{7, 8}));

  // 3 is the first value past the stored cardinalities 0, 1 and 2.
  auto bad = ColumnIndex::open(owned({0x03}), 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(bad.error().message(), "Invalid data");

  auto empty = ColumnIndex::open(owned({}), 2);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(empty.error().message(), "Failed to deserialize column index. Empty buffer.");

  const ColumnIndex none = ColumnIndex::empty(10);
  EXPECT_FALSE(none.has_value(3));
  EXPECT_EQ(none.value_range(3), (ValueRange{}));
}

TEST(ColumnIndex, OptionalIndexBytes) {
  // In the second case 8A is 10 with the high bit marking the last VInt byte, 03 00 07 00 are the
  // two offsets, 00 00 01 00 is block 0 with its row count less one, and 01 00 is the number of
  // stored blocks. In the third, 65,537 takes three VInt bytes (1 + 4 * 16,384), and row 65,536
  // becomes offset 0 of block 1. Blocks without rows are left out, hence the block count 0 of the
  // first case.
  struct Case {
    std::string name;
    std::vector<uint32_t> rows;
    uint32_t num_rows;
    std::string bytes;
  } cases[] = {
      {"no value in 10 rows", {}, 10, "01 8A 00 00"},
      {"rows 3 and 7", {3, 7}, 10, "01 8A 03 00 07 00 00 00 01 00 01 00"},
      {"rows 0 and 65,536", {0, 65536}, 65537, "01 01 00 84 00 00 00 00 00 00 00 00 01 00 00 00 02 00"},
  };
  for (const auto& c : cases) {
    const auto bytes = write_index(SerializableOptionalIndex{c.rows, c.num_rows});
    EXPECT_EQ(hex(bytes), c.bytes) << c.name;
    const ColumnIndex index = open_index(bytes);
    std::vector<uint32_t> present;
    for (uint32_t row = 0; row < c.num_rows; ++row) {
      if (index.has_value(row)) present.push_back(row);
    }
    EXPECT_EQ(present, c.rows) << c.name;
    // An optional row has one value, and its position is the row's rank among the non-null rows.
    for (uint32_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(index.value_range(c.rows[k]), (ValueRange{k, k + 1}));
  }
  const OptionalIndex two = open_optional({3, 7}, 10);
  EXPECT_EQ(two.rank_of_row(3), 0u);
  EXPECT_EQ(two.rank_of_row(7), 1u);
  EXPECT_EQ(two.rank_of_row(4), std::nullopt);
  SelectCursor cursor = two.select_cursor();
  EXPECT_EQ(cursor.select(0), 3u);
  EXPECT_EQ(cursor.select(1), 7u);
}

TEST(ColumnIndex, SparseAndDenseBlocks) {
  struct Case {
    uint32_t rows;
    bool dense;
    uint64_t block_bytes;
  } cases[] = {{5119, false, 10238}, {5120, true, 10240}, {65536, true, 10240}};
  // A sparse block takes 2 bytes per row, a dense one 1,024 entries of 10 bytes whatever it holds.
  // The sizes meet at 5,120 rows (10,240 bytes), which is already written dense.
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    VecWriter writer(out);
    std::vector<uint16_t> offsets;
    for (uint32_t r = 0; r < c.rows; ++r) offsets.push_back(static_cast<uint16_t>(r));
    auto written = optional_index_write_block(offsets, writer);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.block_bytes);
    EXPECT_EQ(out.size(), c.block_bytes);

    const OptionalIndex index = open_optional(range(0, c.rows), 65536);
    ASSERT_EQ(index.blocks().size(), 1u);
    EXPECT_EQ(index.blocks()[0].dense, c.dense) << c.rows;
    EXPECT_EQ(index.num_non_nulls(), c.rows);
    EXPECT_EQ(index.rank_of_row(c.rows - 1), c.rows - 1);
    // With 65,536 rows this asks for the first row behind the last block, which must be answered
    // as absent.
    EXPECT_FALSE(index.contains(c.rows));
  }

  // Rows 0..5,119: words 0..79 all ones with ranks 0, 64, ..., 5,056; the
  // other words 0 with rank 5,120.
  std::vector<uint8_t> out;
  VecWriter writer(out);
  std::vector<uint16_t> offsets;
  for (uint16_t r = 0; r < 5120; ++r) offsets.push_back(r);
  ASSERT_TRUE(optional_index_write_block(offsets, writer));
  for (uint32_t e = 0; e < kDenseBlockWords; ++e) {
    // An entry is the u64 word followed, at byte 8, by the u16 number of rows in the words before
    // it.
    const uint64_t word = load_u64_le(out.data() + 10 * e);
    const uint16_t rank = load_u16_le(out.data() + 10 * e + 8);
    ASSERT_EQ(word, e < 80 ? UINT64_MAX : 0u) << e;
    ASSERT_EQ(rank, e < 80 ? 64 * e : 5120u) << e;
  }
}

TEST(ColumnIndex, BlockTable) {
  struct Case {
    uint32_t num_rows;
    size_t blocks;
  } cases[] = {{0, 0}, {10, 1}, {65536, 1}, {65537, 2}};
  // The opened table has one block per started 65,536 rows, even where the stored bytes list none.
  for (const auto& c : cases) EXPECT_EQ(open_optional({}, c.num_rows).blocks().size(), c.blocks) << c.num_rows;

  // Only blocks 0 and 3 hold rows: 1 and 2 are empty and the first rank of
  // block 3 is the count of block 0.
  const OptionalIndex index = open_optional({5, 9, 3 * 65536 + 1}, 4 * 65536);
  ASSERT_EQ(index.blocks().size(), 4u);
  EXPECT_EQ(index.blocks()[1].num_non_nulls, 0u);
  EXPECT_EQ(index.blocks()[3].first_rank, 2u);
  EXPECT_EQ(index.rank_of_row(3 * 65536 + 1), 2u);
  // Offset 5 is set in block 0, so a lookup that ignored the block number would wrongly find it
  // here.
  EXPECT_FALSE(index.contains(65536 + 5));
  SelectCursor cursor = index.select_cursor();
  EXPECT_EQ(cursor.select(1), 9u);
  EXPECT_EQ(cursor.select(2), 3u * 65536 + 1);  // across the empty blocks
}

TEST(ColumnIndex, DenseRankUsesTheEntryRank) {
  // Block 0: 7,000 rows. Block 1 (dense): offsets 0..99 (entry 2 has rank
  // 100), 128..132 (five bits below 133), 133, and 1,000..6,099.
  std::vector<uint32_t> rows = range(0, 7000);
  for (uint32_t o : range(0, 100)) rows.push_back(65536 + o);
  for (uint32_t o : range(128, 134)) rows.push_back(65536 + o);
  // These 5,100 rows bring block 1 to 5,206, past the 5,120 needed for a dense block.
  for (uint32_t o : range(1000, 6100)) rows.push_back(65536 + o);
  const OptionalIndex index = open_optional(rows, 2 * 65536);
  ASSERT_TRUE(index.blocks()[1].dense);
  EXPECT_EQ(index.blocks()[1].first_rank, 7000u);
  // Offset 133 is bit 5 of word 2: 7,000 rows in block 0, 100 from the entry rank and 5 set bits
  // below it make 7,105.
  EXPECT_EQ(index.rank_of_row(65536 + 133), 7105u);
  EXPECT_EQ(index.rank_of_row(65536 + 134), std::nullopt);
}

TEST(ColumnIndex, GeneratedRoundTrips) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(5);
  struct Case {
    std::string name;
    uint32_t num_rows;
    double density;
  } cases[] = {
      {"sparse", 200000, 0.01}, {"dense", 140000, 0.5}, {"full", 70000, 1.0},
      {"mixed", 262144, -1.0},  {"tiny", 3, 0.7},       {"empty", 100000, 0.0},
  };
  for (const auto& c : cases) {
    // The row counts leave a partly filled last block in several cases: "full" puts 4,464 rows
    // into block 1, so a dense block is followed by a sparse one although no row is missing.
    std::vector<uint32_t> rows;
    for (uint32_t r = 0; r < c.num_rows; ++r) {
      // "mixed": dense and sparse blocks in turn.
      const double density = c.density >= 0 ? c.density : ((r >> 16) % 2 ? 0.02 : 0.9);
      if (std::uniform_real_distribution<>(0, 1)(rng) < density) rows.push_back(r);
    }
    const OptionalIndex index = open_optional(rows, c.num_rows);
    ASSERT_EQ(index.num_non_nulls(), rows.size()) << c.name;
    // k counts the present rows below `row`, which makes it the expected rank when `row` is
    // present.
    size_t k = 0;
    for (uint32_t row = 0; row < c.num_rows; ++row) {
      const bool present = k < rows.size() && rows[k] == row;
      ASSERT_EQ(index.contains(row), present) << c.name << " row " << row;
      ASSERT_EQ(index.rank_of_row(row), present ? std::optional<uint32_t>(k) : std::nullopt) << c.name;
      if (present) ++k;
    }
    SelectCursor cursor = index.select_cursor();
    // A cursor moves forward, so the ranks may repeat or skip but do not go back.
    for (uint32_t rank = 0; rank < rows.size(); rank += rng() % 3) {  // steps of 0, 1 and 2
      ASSERT_EQ(cursor.select(rank), rows[rank]) << c.name << " rank " << rank;
    }
  }
}

TEST(ColumnIndex, Multivalued) {
  // Version 1: start offsets 0, 2, 2, 5.
  std::vector<uint8_t> v1{0x02};
  {
    VecWriter writer(v1);
    const std::vector<uint64_t> offsets{0, 2, 2, 5};
    SpanU64Source source(offsets);
    ASSERT_TRUE(serialize_u64_based_column_values(source, kStartOffsetsCodecs, writer));
  }
  // In version 1 the start offsets follow the cardinality byte directly, one per row plus the end,
  // with no optional index and no trailing length.
  const ColumnIndex first = open_index(v1, 1);
  struct Case {
    uint32_t row;
    ValueRange range;
  } v1_cases[] = {{0, {0, 2}}, {1, {2, 2}}, {2, {2, 5}}, {3, {0, 0}}, {100, {0, 0}}};
  // Row r spans offsets r and r + 1. Row 1 is empty yet keeps its position 2..2, while rows past
  // the last offset pair give 0..0.
  for (const auto& c : v1_cases) EXPECT_EQ(first.value_range(c.row), c.range) << c.row;
  EXPECT_FALSE(first.has_value(1));
  EXPECT_EQ(first.multivalue_index()->num_values(), 5u);

  // Version 2: rows 0 and 2 of 4 hold 2 and 1 values.
  const auto index = SerializableMultivaluedIndex::make({0, 2}, {0, 2}, 3, 4);
  EXPECT_EQ(index.start_offsets, (std::vector<uint64_t>{0, 2, 3}));
  const ColumnIndex second = open_index(write_index(index), 2);
  Case v2_cases[] = {{0, {0, 2}}, {1, {0, 0}}, {2, {2, 3}}, {3, {0, 0}}};
  // Version 2 goes through the rank: row 2 is the second row with values, so it spans offsets 1
  // and 2, giving 2..3. Rows 1 and 3 have no rank and give 0..0.
  for (const auto& c : v2_cases) EXPECT_EQ(second.value_range(c.row), c.range) << c.row;
  EXPECT_FALSE(second.has_value(1));
  EXPECT_TRUE(second.has_value(2));
  ASSERT_NE(second.optional_index(), nullptr);
  EXPECT_EQ(second.optional_index()->num_non_nulls(), 2u);
}

TEST(ColumnIndex, DamagedIndexesAreInvalidData) {
  const auto two_rows = write_index(SerializableOptionalIndex{{3, 7}, 10});  // 01 8A 03 00 07 00 00 00 01 00 01 00
  // Takes the bytes by value, so each patch starts from the undamaged index.
  auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const auto multi = write_index(SerializableMultivaluedIndex::make({0, 2}, {0, 2}, 3, 4));
  // In two_rows, byte 10 is the block count: 9 blocks would need 36 bytes of metadata. Byte 8 is
  // the row count less one: 10 offsets would need 20 bytes where 4 are present. In multi the last
  // four bytes are the length of the optional index: setting the highest one makes it exceed 16
  // million, and lowering the lowest by 2 moves the start of the offsets two bytes forward into
  // the optional index.
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;  // empty: any invalid-data text
  } cases[] = {
      {"optional index of one byte", {0x01, 0x00}, ""},
      {"row count runs into the block count", {0x01, 0x0A, 0x00, 0x00}, "Reach end of buffer while reading VInt"},
      {"metadata does not fit", with(two_rows, 10, 0x09), ""},
      {"block data too short", with(two_rows, 8, 0x09), ""},
      {"row count above 32 bits", {0x01, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81, 0x00, 0x00}, ""},
      {"multivalued shorter than 4 bytes", {0x02, 0x00, 0x00}, ""},
      {"multivalued length beyond", with(multi, multi.size() - 1, 0x01), ""},
      {"start offsets do not cover the rows", with(multi, multi.size() - 4, multi[multi.size() - 4] - 2), ""},
  };
  for (const auto& c : cases) {
    auto r = ColumnIndex::open(owned(c.bytes), 2);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
  // A dense block whose stored rank disagrees with its words, and sparse
  // offsets that do not increase.
  auto dense = write_index(SerializableOptionalIndex{range(0, 6000), 65536});
  // Opening the undamaged bytes first ties the later refusal to the one changed byte.
  ASSERT_TRUE(ColumnIndex::open(owned(dense), 2));
  // Counted from the end: 2 bytes of block count and 4 of metadata, then the 10,240-byte block.
  // Entry 5 starts 50 bytes into it and its rank lies 8 bytes further.
  dense[dense.size() - 6 - 10240 + 10 * 5 + 8] += 1;  // rank of word 5
  EXPECT_FALSE(ColumnIndex::open(owned(dense), 2));
  EXPECT_FALSE(ColumnIndex::open(owned(with(two_rows, 2, 0x08)), 2));  // offsets 8, 7

  // Start offsets that decrease: 0, 5, 2 for two rows.
  std::vector<uint8_t> falling{0x02};
  {
    VecWriter writer(falling);
    const std::vector<uint64_t> offsets{0, 5, 2};
    SpanU64Source source(offsets);
    ASSERT_TRUE(serialize_u64_based_column_values(source, kStartOffsetsCodecs, writer));
  }
  // Row 1 would span 5..2, a range whose end lies before its start.
  EXPECT_FALSE(ColumnIndex::open(owned(falling), 1));

  // Blocks named out of order are refused too.
  std::vector<uint8_t> swapped{0x01, 0x8A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00};
  EXPECT_TRUE(ColumnIndex::open(owned(swapped), 2));
  // Bytes 6 and 10 are the low bytes of the two block numbers, so the order becomes 1, 0 while
  // everything else stays valid.
  std::swap(swapped[6], swapped[10]);
  EXPECT_FALSE(ColumnIndex::open(owned(swapped), 2));
}

TEST(ColumnIndex, SinkErrorsPassUp) {
  testing::FailingWriter sink;
  const SerializableColumnIndex indexes[] = {FullColumnIndex{}, SerializableOptionalIndex{{1}, 3},
                                             SerializableMultivaluedIndex::make({1}, {0}, 2, 3)};
  // A full index writes a single byte, so its failure shows that even the cardinality byte's
  // result is checked.
  for (const auto& index : indexes) {
    auto r = serialize_column_index(index, sink);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "sink broken");
  }
}

}  // namespace
}  // namespace sorvane::columnar
