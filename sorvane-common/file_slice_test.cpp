/*
 * Checks that narrowing a FileSlice keeps pointing into the same storage and that offsets count
 * from the window's own start. Requests outside the window fail in two ways: reads return an
 * error, while slice and tail stop the process. The window tests share one hundred-byte file. Two
 * further tests cover how long shared bytes stay alive and the byte order of the integer helpers.
 */
#include "sorvane-common/file_slice.h"

#include <gtest/gtest.h>

#include <numeric>

#include "sorvane-common/little_endian.h"

namespace sorvane {
namespace {

// Each byte holds its own offset, 0 to 99, so a value read back tells which absolute position it
// came from.
FileSlice hundred_bytes() {
  std::vector<uint8_t> v(100);
  std::iota(v.begin(), v.end(), 0);
  return FileSlice::from_bytes(OwnedBytes::from_vector(std::move(v)));
}

TEST(FileSlice, NarrowsWithoutCopying) {
  const FileSlice all = hundred_bytes();
  const FileSlice window = all.slice(10, 20);
  EXPECT_EQ(window.len(), 10u);
  auto bytes = window.read_all();
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 10);
  auto whole = all.read_all();
  ASSERT_TRUE(whole);
  EXPECT_EQ(bytes->data(), whole->data() + 10);  // a view, not a copy

  // Offsets are relative to the window: 10 + 2 = 12 here, and the last three of bytes 10 to 19
  // start at 17.
  EXPECT_EQ(window.slice(2, 5).read_all()->bytes()[0], 12);
  EXPECT_EQ(window.tail(3).read_all()->bytes()[0], 17);

  const FileSlice empty_window = all.slice(10, 10);
  EXPECT_EQ(empty_window.len(), 0u);
  EXPECT_TRUE(empty_window.read_all()->is_empty());
}

TEST(FileSlice, SplitAtEnds) {
  const FileSlice window = hundred_bytes().slice(10, 20);
  auto [a, b] = window.split_at(0);
  EXPECT_EQ(a.len(), 0u);
  EXPECT_EQ(b.len(), 10u);
  auto [c, d] = window.split_at(10);
  EXPECT_EQ(c.len(), 10u);
  EXPECT_EQ(d.len(), 0u);
  // The empty right half keeps its place in the file: 10 + 10 = 20.
  EXPECT_EQ(d.start(), 20u);
}

TEST(FileSlice, ReadRangeChecksTheWindow) {
  const FileSlice window = hundred_bytes().slice(10, 20);
  EXPECT_TRUE(window.read_range(0, 10));
  // The file goes on past byte 20, so it is the window's length of 10 that refuses this range.
  auto too_long = window.read_range(0, 11);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "end of requested range exceeds the fileslice length (11 > 10)");

  auto async_ok = window.read_range_async(3, 4).get();
  ASSERT_TRUE(async_ok);
  EXPECT_EQ((*async_ok)[0], 13);
  auto async_bad = window.read_range_async(0, 11).get();
  ASSERT_FALSE(async_bad);
  EXPECT_EQ(async_bad.error().message(), "`to` exceeds the fileslice length");
}

TEST(FileSliceDeathTest, NarrowingPastTheWindowStops) {
  const FileSlice window = hundred_bytes().slice(10, 20);
  // 5 to 11 is inside the file but one past the window; 5 to 4 is reversed.
  EXPECT_DEATH(window.slice(5, 11), "assertion failed");
  EXPECT_DEATH(window.slice(5, 4), "assertion failed");
  EXPECT_DEATH(window.tail(11), "assertion failed");
}

TEST(OwnedBytes, LastViewReleasesTheOwner) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  std::weak_ptr<const void> watch = owner;
  OwnedBytes bytes = OwnedBytes::from_owner(owner, std::span<const uint8_t>(*owner));
  // From here only the views keep the vector alive, since a weak pointer adds no ownership.
  owner.reset();
  FileSlice slice = FileSlice::from_bytes(bytes.slice(1, 3));
  bytes = OwnedBytes::empty();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(slice.read_all()->bytes()[0], 2);
  slice = FileSlice::empty();
  EXPECT_TRUE(watch.expired());
}

TEST(LittleEndian, FixedWidthReadsAndWrites) {
  std::vector<uint8_t> out;
  write_u32(0x01020304, out);
  write_u64(0x1122334455667788ull, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  // Reads advance the cursor: 4 and then 8 bytes use up all 12, so the third read finds nothing.
  std::span<const uint8_t> cursor(out);
  EXPECT_EQ(*read_u32(cursor), 0x01020304u);
  EXPECT_EQ(*read_u64(cursor), 0x1122334455667788ull);
  auto eof = read_u32(cursor);
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(eof.error().message(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace sorvane
