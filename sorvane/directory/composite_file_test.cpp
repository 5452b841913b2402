/*
 * Checks the composite file format from both sides: bytes produced by the writer are compared with
 * the expected layout and then opened again, and hand-built bodies with damaged tables must be
 * refused with the right kind of error. Everything happens in memory, through two helpers that
 * wrap a byte vector as the writer's sink or as the reader's body.
 */
#include "sorvane/directory/composite_file.h"

#include <gtest/gtest.h>

#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// The writer appends to `out`, so the vector must outlive it.
CompositeFileWriter composite_writer_into(Bytes& out) {
  return CompositeFileWriter(IndexFileWriter(std::make_unique<VecWriter>(out)));
}

IoResult<CompositeFile> open_composite(const Bytes& body) {
  return CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vector(body)));
}

TEST(CompositeFile, NoSections) {
  Bytes body;
  auto w = composite_writer_into(body);
  ASSERT_TRUE(w.finish());
  // One table byte for a count of zero, then the table length 1 as four little-endian bytes.
  EXPECT_EQ(body, (Bytes{0x80, 0x01, 0x00, 0x00, 0x00}));
  auto file = open_composite(body);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->section_count(), 0u);
  EXPECT_EQ(file->data().len(), 0u);
  EXPECT_EQ(file->open_read(0), std::nullopt);
}

TEST(CompositeFile, SectionsInOpeningOrder) {
  Bytes body;
  auto w = composite_writer_into(body);
  ASSERT_TRUE(w.write_field_section(3, Bytes(10, 0xAA)));
  ASSERT_TRUE(w.write_field_section(1, {}));
  ASSERT_TRUE(w.finish());
  // 13 bytes: one for the count and six for each entry (delta 1, field 4, index 1). The second
  // delta is 10, the length of the first section.
  const Bytes table = {0x82, 0x80, 3, 0, 0, 0, 0x80, 0x8A, 1, 0, 0, 0, 0x80};
  Bytes expected(10, 0xAA);
  expected.insert(expected.end(), table.begin(), table.end());
  write_u32(static_cast<uint32_t>(table.size()), expected);
  EXPECT_EQ(body, expected);

  auto file = open_composite(body);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->open_read(3)->len(), 10u);
  EXPECT_EQ(file->open_read(1)->len(), 0u);
  // The empty section starts where the first one ends, at 10, which is also the end of the data
  // area.
  EXPECT_EQ(file->open_read(1)->start(), 10u);
  EXPECT_EQ(file->section(3, 1), std::nullopt);
}

TEST(CompositeFile, StreamedSectionsAndLongDeltas) {
  Bytes body;
  auto w = composite_writer_into(body);
  // The returned sink is the composite writer itself, so both writes below add to section 7 until
  // section 8 is opened.
  Writer& first = w.open_section(7, 0);
  ASSERT_TRUE(first.write_all(Bytes(100, 1)));
  ASSERT_TRUE(first.write_all(Bytes(100, 2)));
  ASSERT_TRUE(w.write_field_section(8, Bytes{9}));
  ASSERT_TRUE(w.finish());
  auto file = open_composite(body);
  ASSERT_TRUE(file);
  auto s7 = file->open_read(7)->read_all();
  ASSERT_EQ(s7->len(), 200u);
  EXPECT_EQ((*s7)[199], 2);
  EXPECT_EQ(file->open_read(8)->read_all()->bytes()[0], 9);
  // The second delta (200) takes two bytes: 48 81.
  const size_t table_len = load_u32_le(body.data() + body.size() - 4);
  // Cuts the table out from the back: the last four bytes are its length, and the table ends just
  // before them.
  const Bytes table(body.end() - 4 - table_len, body.end() - 4);
  // Offset 7 skips the count (1 byte) and the first entry (6 bytes). The low seven bits come first
  // and the high bit marks the last byte: 0x48 is 72, plus 1 * 128 gives 200.
  EXPECT_EQ(table[7], 0x48);
  EXPECT_EQ(table[8], 0x81);
}

TEST(CompositeFileDeathTest, SameAddressTwiceStops) {
  Bytes body;
  auto w = composite_writer_into(body);
  w.open_section(1, 0);
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(w.open_section(1, 0), "assertion failed: !has_section\\(address\\)");
}

TEST(CompositeFile, DamagedTablesAreRefusedWithoutReadingOutside) {
  // Appends a table and its length to `data`; `claimed` replaces the true length so that a case
  // can lie about it.
  const auto with_table = [](Bytes data, const Bytes& table, std::optional<uint32_t> claimed = std::nullopt) {
    data.insert(data.end(), table.begin(), table.end());
    write_u32(claimed.value_or(static_cast<uint32_t>(table.size())), data);
    return data;
  };
  // Each case breaks one check or read in `open`. In "start past table", for example, four data
  // bytes leave room for a delta of at most 4, and the entry says 5.
  struct Case {
    const char* name;
    Bytes body;
    IoErrorKind kind;
    std::string message;  // empty: only the kind is fixed
  } cases[] = {
      {"shorter than 4", {1, 2, 3}, IoErrorKind::UnexpectedEof, ""},
      {"table longer than body", with_table({}, {0x80}, 2), IoErrorKind::InvalidData, ""},
      {"huge table length", with_table({}, {0x80}, 0xFFFFFFFF), IoErrorKind::InvalidData, ""},
      {"count cut", with_table({}, {0x01}), IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      {"field id cut", with_table({}, {0x81, 0x80, 3, 0}), IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"start past table", with_table(Bytes(4), {0x81, 0x85, 3, 0, 0, 0, 0x80}), IoErrorKind::InvalidData, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_composite(c.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  // Starts in any order are fine as long as they stay inside; a later
  // duplicate address wins.
  auto dup = open_composite(with_table(Bytes(4), {0x82, 0x80, 3, 0, 0, 0, 0x80, 0x82, 3, 0, 0, 0, 0x80}));
  ASSERT_TRUE(dup);
  // Both entries carry the address (3, 0), with starts 0 and 0 + 2 = 2; the second stays in the
  // map and covers bytes 2 to 4.
  EXPECT_EQ(dup->open_read(3)->start(), 2u);
}

}  // namespace
}  // namespace sorvane
