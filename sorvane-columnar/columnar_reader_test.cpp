/*
 * Tests opening columnar files and their columns, on both intact and damaged bytes. Most cases
 * write a small file with ColumnarWriter, copy out the file or one column, patch bytes at known
 * offsets and compare the resulting message, with "opened" standing for success. Directory cases
 * build the file by hand, because they need keys and ranges chosen freely. The last test drops the
 * message checks and runs many damaged copies through open, lookup and value reads.
 */
#include <gtest/gtest.h>

#include <random>

#include "sorvane-columnar/columnar_test_support.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane::columnar {
namespace {

using testing::column_types;
using testing::open_columnar;
using testing::serialize_to_vec;

// Hands back the result unopened, so that callers can look at the error as well as the reader.
IoResult<std::shared_ptr<const ColumnarReader>> try_open(const std::vector<uint8_t>& bytes) {
  return ColumnarReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(bytes)));
}

// Folds success and failure into one string, which lets a case table hold both kinds of outcome in
// a single expected field.
std::string open_error(const std::vector<uint8_t>& bytes) {
  auto r = try_open(bytes);
  return r ? "opened" : r.error().message();
}

// Needs a name that has exactly one column. The bytes are the whole stored column, including its
// trailing length, so they can be patched and passed straight to the column openers.
OwnedBytes column_bytes(const ColumnarReader& reader, std::string_view name) {
  auto handles = reader.read_columns(name);
  EXPECT_TRUE(handles && handles->size() == 1);
  return *(*handles)[0].file_slice.read_all();
}

std::vector<uint8_t> to_vec(const OwnedBytes& b) { return {b.data(), b.data() + b.len()}; }

// A file whose directory holds exactly the given (key, range) entries over
// `columns`, with the given tail fields.
std::vector<uint8_t> raw_file(const std::vector<uint8_t>& columns,
                              const std::vector<std::pair<std::vector<uint8_t>, SSTableRange>>& entries,
                              uint32_t version = 2, uint32_t num_rows = 1) {
  std::vector<uint8_t> directory;
  VecWriter directory_out(directory);
  SSTableWriter writer(directory_out, SSTableValueKind::Range);
  for (const auto& [key, range] : entries) EXPECT_TRUE(writer.insert_dict_key(key, range));
  EXPECT_TRUE(writer.finish_with_index_v3());
  std::vector<uint8_t> file = columns;
  file.insert(file.end(), directory.begin(), directory.end());
  // The tail must follow the directory directly and in this order: 8 + 4 + 4 + 4 bytes make the 20
  // that open reads back from the end.
  write_u64(directory.size(), file);
  write_u32(num_rows, file);
  write_u32(version, file);
  write_u32(kColumnarMagic, file);
  return file;
}

// Builds a directory key: key("x", 8) gives 78 00 08. The code is not checked, so unknown ones can
// be written too.
std::vector<uint8_t> key(std::string_view name, uint8_t code) {
  std::vector<uint8_t> k(name.begin(), name.end());
  k.push_back(0);
  k.push_back(code);
  return k;
}

TEST(ColumnarReader, LookUpByName) {
  ColumnarWriter writer;
  writer.record_numerical(0, "a", NumericalValue::from_u64(1));
  writer.record_str(0, "a", "t");
  writer.record_numerical(0, "ab", NumericalValue::from_u64(1));
  writer.record_bool(0, "", true);
  writer.record_bool(0, "b", true);
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  // The types are compared in order, so "a" must list I64 before Str although both come from the
  // same row. "a\x01" is the exclusive upper bound of the lookup for "a", and as a name of its own
  // it matches nothing.
  struct Case {
    std::string name;
    std::vector<ColumnType> types;
  } cases[] = {
      {"a", {ColumnType::I64, ColumnType::Str}},
      {"ab", {ColumnType::I64}},
      {"", {ColumnType::Bool}},
      {"b", {ColumnType::Bool}},
      {"missing", {}},
      {"a\x01", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(column_types(*reader, c.name), c.types) << c.name;
}

TEST(ColumnarReader, TailChecks) {
  ColumnarWriter writer;
  writer.record_numerical(0, "n", NumericalValue::from_u64(1));
  const auto good = serialize_to_vec(writer, 1);
  // Counted back from the end of the file, the directory length starts at 20, the row count at 12,
  // the version at 8 and the magic at 4. Each helper patches one field in a fresh copy and leaves
  // the rest intact.
  auto with_version = [&](uint32_t version) {
    auto bytes = good;
    store_u32_le(bytes.data() + bytes.size() - 8, version);
    return bytes;
  };
  auto with_magic = [&](uint32_t magic) {
    auto bytes = good;
    store_u32_le(bytes.data() + bytes.size() - 4, magic);
    return bytes;
  };
  auto with_directory_len = [&](uint64_t len) {
    auto bytes = good;
    store_u64_le(bytes.data() + bytes.size() - 20, len);
    return bytes;
  };
  // A directory as long as the whole file is 20 bytes too long, since the tail takes part of it,
  // and UINT64_MAX covers the extreme value. The 19-byte case keeps the correct magic but is one
  // byte short of a tail.
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {good, "opened"},
      {with_version(1), "opened"},
      {with_version(3), "Invalid data"},
      {with_version(0), "Invalid data"},
      {with_magic(0x42777103), "Invalid data"},
      {with_directory_len(good.size()), "Invalid data"},
      {with_directory_len(UINT64_MAX), "Invalid data"},
      {std::vector<uint8_t>(good.end() - 19, good.end()), "Invalid data"},
      {{}, "Invalid data"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_error(c.bytes), c.expected);
}

TEST(ColumnarReader, DirectoryKeyErrors) {
  const std::vector<uint8_t> columns(10, 0);
  // The column area has 10 bytes, so a range ending at 10 is accepted and one ending at 11 is not.
  // The unknown codes come with valid ranges, so only the code can cause their error. Two known
  // codes under one name give two handles.
  struct Case {
    std::vector<std::pair<std::vector<uint8_t>, SSTableRange>> entries;
    std::string expected;
  } cases[] = {
      {{{key("x", 8), {0, 10}}}, "Unknown column code `8`"},
      {{{key("x", 255), {0, 10}}}, "Unknown column code `255`"},
      {{{key("x", 1), {0, 11}}}, "SSTable corruption"},
      {{{key("x", 1), {0, 4}}, {key("x", 2), {4, 10}}}, "2 handles"},
  };
  for (const auto& c : cases) {
    const auto reader = open_columnar(raw_file(columns, c.entries));
    auto handles = reader->read_columns("x");
    EXPECT_EQ(handles ? std::to_string(handles->size()) + " handles" : handles.error().message(), c.expected);
  }
  // An empty key sorts before every name + 0x00; the empty name's range
  // starts at 0x00, so it is seen only by a stream from the start.
  const auto reader = open_columnar(raw_file(columns, {{{}, {0, 0}}, {key("", 4), {0, 10}}}));
  // The empty key is in the directory, yet the lookup succeeds and returns just the column stored
  // under the empty name.
  EXPECT_EQ(column_types(*reader, ""), std::vector<ColumnType>{ColumnType::Str});
}

TEST(ColumnOpening, CodecByteErrors) {
  ColumnarWriter writer;
  writer.record_numerical(0, "n", NumericalValue::from_u64(1));
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  const auto good = to_vec(column_bytes(*reader, "n"));
  // Full index: one byte; the codec byte follows it.
  auto codec3 = good;
  codec3[1] = 3;
  // Index, then the trailer right after it.
  const std::vector<uint8_t> no_codec = {0x00, 0x01, 0x00, 0x00, 0x00};
  // The last four bytes hold the index length. In no_codec it is 1, which uses up the single byte
  // before it and leaves nothing for the codec. Three bytes cannot hold the length at all, and a
  // length of 5 exceeds the one byte that precedes it.
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {good, "opened"},
      {codec3, "Failed to read codec type"},
      {no_codec, "Failed to read codec type"},
      {{0x01, 0x00, 0x00}, "Corrupted column: shorter than its trailing length"},
      {{0x00, 0x05, 0x00, 0x00, 0x00}, "Corrupted column: trailing length beyond the column"},
  };
  for (const auto& c : cases) {
    auto opened = open_u64_column_values<uint64_t>(OwnedBytes::from_vector(c.bytes), 2);
    EXPECT_EQ(opened ? "opened" : opened.error().message(), c.expected);
  }
}

TEST(ColumnOpening, IpAddrHeaderErrors) {
  ColumnarWriter writer;
  writer.record_ip_addr(0, "ip", Ipv6Addr{1, 2, 3});
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  const auto good = to_vec(column_bytes(*reader, "ip"));
  // Full index (1 byte), VInt N = 1 (0x81), codec byte 1.
  ASSERT_EQ(good[1], 0x81);
  // These assertions pin the layout that the patches below rely on; if it changed, the test would
  // stop here instead of altering some other byte.
  ASSERT_EQ(good[2], 0x01);
  auto code0 = good;
  code0[2] = 0;
  const std::vector<uint8_t> no_code = {0x00, 0x81, 0x01, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> cut_vint = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
  // In no_code the count is complete at 0x81, and the trailing length follows at once, so no codec
  // byte is left to read. In cut_vint the count byte is 0x01 without the high bit that ends a
  // VInt, so reading goes on and runs out of bytes.
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {good, "opened"},
      {code0, "Unknown code `0.`"},
      {no_code, "failed to fill whole buffer"},
      {cut_vint, "Reach end of buffer while reading VInt"},
  };
  for (const auto& c : cases) {
    auto opened = open_ip_addr_column(OwnedBytes::from_vector(c.bytes), 2);
    EXPECT_EQ(opened ? "opened" : opened.error().message(), c.expected);
  }
}

TEST(ColumnOpening, DictionaryErrors) {
  ColumnarWriter writer;
  writer.record_str(0, "s", "hello");
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  const auto good = to_vec(column_bytes(*reader, "s"));
  // The column's last four bytes give the length of the dictionary, which lies at the front of the
  // column. Offsets into its tail are therefore counted back from dictionary_len: version at 4,
  // index offset at 20.
  const uint32_t dictionary_len = load_u32_le(good.data() + good.size() - 4);
  // The dictionary's tail ends at dictionary_len: u64 index offset, u64
  // terms, u32 version.
  auto with_version = [&](uint32_t version) {
    auto bytes = good;
    store_u32_le(bytes.data() + dictionary_len - 4, version);
    return bytes;
  };
  auto with_index_offset = [&](uint64_t offset) {
    auto bytes = good;
    store_u64_le(bytes.data() + dictionary_len - 20, offset);
    return bytes;
  };
  auto with_dictionary_len = [&](uint32_t len) {
    auto bytes = good;
    store_u32_le(bytes.data() + bytes.size() - 4, len);
    return bytes;
  };
  // An index offset equal to dictionary_len points behind the dictionary's own tail. A length of
  // 19 is one byte less than that tail needs, while good.size() also counts the four length bytes,
  // which are not part of the dictionary.
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {good, "opened"},
      {with_version(4), "Unsupported sstable version, expected one of [2, 3], found 4"},
      {with_index_offset(dictionary_len), "SSTable corruption"},
      {with_dictionary_len(19), "Corrupted column: dictionary shorter than its tail"},
      {with_dictionary_len(static_cast<uint32_t>(good.size())), "Corrupted column: trailing length beyond the column"},
  };
  for (const auto& c : cases) {
    auto opened = open_bytes_dictionary_column(OwnedBytes::from_vector(c.bytes), 2);
    EXPECT_EQ(opened ? "opened" : opened.error().message(), c.expected);
  }
}

TEST(ColumnOpening, VersionThreeDictionaryWithZeroFstLengthOpensWithTheSingleBlock) {
  // One block keeps the index region at its eight zero bytes.
  ColumnarWriter writer;
  // The terms arrive in descending order, so row order and sorted term order differ and the lookup
  // at the end has to go through the stored ordinal.
  writer.record_str(0, "s", "b");
  writer.record_str(1, "s", "a");
  const auto reader = open_columnar(serialize_to_vec(writer, 2));
  const auto bytes = to_vec(column_bytes(*reader, "s"));
  const uint32_t dictionary_len = load_u32_le(bytes.data() + bytes.size() - 4);
  const uint64_t index_offset = load_u64_le(bytes.data() + dictionary_len - 20);
  // The index region runs from its offset to the dictionary's 20-byte tail, so 8 bytes here means
  // it holds nothing but the one u64 checked next.
  ASSERT_EQ(dictionary_len - 20 - index_offset, 8u);
  EXPECT_EQ(load_u64_le(bytes.data() + index_offset), 0u);
  auto opened = open_bytes_dictionary_column(OwnedBytes::from_vector(bytes), 2);
  ASSERT_TRUE(opened);
  std::string term;
  // Row 1 was written with "a": its ordinal is read from the column and then resolved in the
  // dictionary.
  ASSERT_TRUE(*opened->ord_to_str(*opened->term_ord_column.first(1), term));
  EXPECT_EQ(term, "a");
}

TEST(ColumnOpening, TextAndBytesDifferOnlyInTheVariant) {
  ColumnarWriter writer;
  writer.record_str(0, "v", "x");
  writer.record_bytes(0, "v", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("x"), 1));
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  auto handles = reader->read_columns("v");
  ASSERT_EQ(handles->size(), 2u);
  // Equal bytes show that the stored column does not tell text from bytes. The difference comes
  // from the type in the handle, which read_columns takes from the last byte of the directory key.
  EXPECT_EQ(to_vec(*(*handles)[0].file_slice.read_all()), to_vec(*(*handles)[1].file_slice.read_all()));
  EXPECT_TRUE(std::holds_alternative<BytesColumn>(*open_dynamic_column((*handles)[0])));
  EXPECT_TRUE(std::holds_alternative<StrColumn>(*open_dynamic_column((*handles)[1])));
}

TEST(ColumnOpening, IndexMustMatchTheValues) {
  // An optional index over rows {0, 1} but a single stored value.
  ColumnarWriter two;
  two.record_numerical(0, "n", NumericalValue::from_u64(7));
  two.record_numerical(1, "n", NumericalValue::from_u64(8));
  ColumnarWriter one;
  one.record_numerical(0, "n", NumericalValue::from_u64(7));
  const auto a = to_vec(column_bytes(*open_columnar(serialize_to_vec(two, 3)), "n"));
  const auto b = to_vec(column_bytes(*open_columnar(serialize_to_vec(one, 3)), "n"));
  const uint32_t a_index = load_u32_le(a.data() + a.size() - 4);
  const uint32_t b_index = load_u32_le(b.data() + b.size() - 4);
  // a's index with b's values.
  std::vector<uint8_t> mixed(a.begin(), a.begin() + a_index);
  // b's values start after its index and end before its four length bytes. Those are left out, and
  // a's index length is written instead, because the mixed column starts with a's index. Both
  // parts are well formed, so only the comparison of two rows against one value can fail.
  mixed.insert(mixed.end(), b.begin() + b_index, b.end() - 4);
  write_u32(a_index, mixed);
  auto opened = open_u64_column_values<int64_t>(OwnedBytes::from_vector(mixed), 2);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "Corrupted column: non-null rows and values differ in number");
}

// Every column of every damaged file either opens and reads inside its
// bytes or fails with an error; the sanitizer build checks the "inside".
void read_everything(const std::vector<uint8_t>& bytes, const std::vector<std::string>& names) {
  auto reader = try_open(bytes);
  // A refusal is a valid outcome at each stage: file, lookup or column. The function asserts
  // nothing itself and only drives the reads.
  if (!reader) return;
  // A damaged row count may be huge: the fixture has 40 rows.
  const uint32_t rows = std::min<uint32_t>((*reader)->num_rows(), 40) + 2;
  for (const auto& name : names) {
    auto handles = (*reader)->read_columns(name);
    if (!handles) continue;
    for (const auto& handle : *handles) {
      auto column = open_dynamic_column(handle);
      if (!column) continue;
      std::visit(
          [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // Dictionary columns are read through ordinal and term, which also reaches the
            // dictionary blocks; the others go from a row to its value range and then to the
            // values.
            if constexpr (std::is_base_of_v<DictionaryColumn, C>) {
              std::string term;
              for (uint32_t row = 0; row < rows; ++row) {
                // A row without a value yields no ordinal and is skipped. The loop bound lies two
                // above the capped row count, so for the intact file rows 40 and 41 are asked for
                // as well.
                if (auto ord = c.term_ord_column.first(row)) (void)c.ord_to_str(*ord, term);
              }
            } else {
              for (uint32_t row = 0; row < rows; ++row) {
                const ValueRange range = c.value_range(row);
                for (uint32_t p = range.start; p < range.end; ++p) (void)c.values->get_val(p);
              }
            }
          },
          *column);
    }
  }
}

TEST(ColumnarReader, TruncatedAndBitFlippedFilesFailWithErrors) {
  ColumnarWriter writer;
  // These must match the names recorded below, since read_everything sees only the columns it is
  // told to look up.
  const std::vector<std::string> names = {"i", "u", "f", "b", "s", "by", "ip", "d", "m"};
  for (uint32_t row = 0; row < 40; ++row) {
    writer.record_numerical(row, "i", NumericalValue::from_i64(static_cast<int64_t>(row) - 20));
    // Rows divisible by three get no value here, which leaves gaps in "u", whereas "i" and "f"
    // have a value in every row.
    if (row % 3) writer.record_numerical(row, "u", NumericalValue::from_u64(row * 1000));
    writer.record_numerical(row, "f", NumericalValue::from_f64(row * 0.5));
    writer.record_bool(row, "b", row % 2);
    writer.record_str(row, "s", "t" + std::to_string(row % 5));
    writer.record_bytes(row, "by", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("xyz"), row % 4));
    writer.record_ip_addr(row, "ip", Ipv6Addr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, uint8_t(row)});
    writer.record_datetime(row, "d", row * 1'000'000'000ll);
    // Gives 0, 1 or 2 values depending on the row, so "m" mixes empty, single and multiple rows.
    for (uint32_t k = 0; k < row % 3; ++k) writer.record_numerical(row, "m", NumericalValue::from_u64(k));
  }
  const auto good = serialize_to_vec(writer, 40);
  read_everything(good, names);

  // Each prefix is read as a complete file, so whatever its last 20 bytes happen to be is taken as
  // the tail. Length 0 is included.
  for (size_t len = 0; len < good.size(); ++len) {
    read_everything(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(len)), names);
  }
  // One bit changes at a time, across column data, directory and tail alike, and each copy starts
  // again from the intact file.
  for (size_t pos = 0; pos < good.size(); ++pos) {
    for (int bit = 0; bit < 8; ++bit) {
      auto flipped = good;
      flipped[pos] ^= static_cast<uint8_t>(1 << bit);
      read_everything(flipped, names);
    }
  }
  // A column cut short inside the file: every handle range shortened.
  auto reader = *try_open(good);
  for (const auto& name : names) {
    const auto handles = reader->read_columns(name);
    for (const auto& handle : *handles) {
      // Shortening the handle itself bypasses the range check in read_columns, so the column
      // opener has to cope with the cut alone. It then takes its trailing length from bytes that
      // were in the middle of the column.
      for (size_t len = 0; len < handle.file_slice.len(); ++len) {
        DynamicColumnHandle cut = handle;
        cut.file_slice = handle.file_slice.slice(0, len);
        (void)open_dynamic_column(cut);
      }
    }
  }
}

}  // namespace
}  // namespace sorvane::columnar
