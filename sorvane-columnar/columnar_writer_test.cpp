/*
 * Checks the path from recorded values to a readable columnar file, and the operation encoding
 * underneath it. Most tests record into a ColumnarWriter, serialise to a byte vector with a row
 * count, open the result and inspect column types, cardinality or values. Others compare exact
 * bytes, drive the serializer by hand, or expect the process to die when a type contract is
 * broken. The row count passed to serialisation matters, because it decides whether a column
 * counts as full.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sorvane-columnar/column_operation.h"
#include "sorvane-columnar/columnar_test_support.h"
#include "sorvane-columnar/test_support.h"
#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {
namespace {

using testing::cardinality_of;
using testing::column_types;
using testing::hex;
using testing::open_column;
using testing::open_columnar;
using testing::serialize_to_vec;

std::vector<uint8_t> bytes_of(const EncodedOperation& op) { return {op.span().begin(), op.span().end()}; }

// The first byte carries the payload length, with 0x40 added for a value: row 300 gives 02 and two
// little-endian bytes, and an address gives 0x40 + 16 = 0x50. High zero bytes of integers are
// dropped, so term id 0 has no payload at all. Numerical payloads begin with a type byte, and
// signed integers are zigzag coded, which turns -1 into 1 and 1 into 2. Floats keep their eight
// bytes even for 0.0.
TEST(ColumnOperation, EncodedBytes) {
  struct Case {
    EncodedOperation op;
    std::string bytes;
  } cases[] = {
      {encode_new_doc(0), "00"},
      {encode_new_doc(300), "02 2C 01"},
      {encode_new_doc(UINT32_MAX), "04 FF FF FF FF"},
      {encode_numerical(NumericalValue::from_u64(0)), "41 01"},
      {encode_numerical(NumericalValue::from_i64(-1)), "42 00 01"},
      {encode_numerical(NumericalValue::from_i64(1)), "42 00 02"},
      {encode_numerical(NumericalValue::from_u64(UINT64_MAX)), "49 01 FF FF FF FF FF FF FF FF"},
      {encode_numerical(NumericalValue::from_f64(0.0)), "49 02 00 00 00 00 00 00 00 00"},
      {encode_bool(true), "41 01"},
      {encode_bool(false), "41 00"},
      {encode_term_id(0), "40"},
      {encode_term_id(256), "42 00 01"},
      {encode_ip({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}),
       "50 00 00 00 00 00 00 00 00 00 00 FF FF 7F 00 00 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(bytes_of(c.op)), c.bytes);
}

TEST(ColumnOperation, NumericalValuesDecodeToWhatWasEncoded) {
  const NumericalValue values[] = {
      NumericalValue::from_i64(0),    NumericalValue::from_i64(INT64_MIN), NumericalValue::from_i64(INT64_MAX),
      NumericalValue::from_i64(-300), NumericalValue::from_u64(1),         NumericalValue::from_u64(UINT64_MAX),
      NumericalValue::from_f64(-0.5), NumericalValue::from_f64(1e300),
  };
  for (const auto& v : values) {
    const auto op = encode_numerical(v);
    OperationReader reader(op.span());
    DecodedOperation decoded;
    ASSERT_TRUE(reader.next(decoded));
    ASSERT_EQ(decoded.kind, OperationKind::Value);
    // The debug text names the type as well as the number, so a U64 1 that came back as I64 1
    // would fail here.
    EXPECT_EQ(value_as_numerical(decoded.payload).debug(), v.debug());
    // Nothing may be left over: the first call must have consumed exactly the bytes of one
    // operation.
    EXPECT_FALSE(reader.next(decoded));
  }
}

// Three columns in one writer cover the three cardinalities over the same six rows. The values are
// recorded as U64 but opened as I64, since they are small enough to fit and I64 is preferred.
TEST(ColumnarWriter, CardinalityAsRecorded) {
  ColumnarWriter writer;
  for (uint32_t row = 0; row < 6; ++row) writer.record_numerical(row, "full", NumericalValue::from_u64(row));
  writer.record_numerical(5, "optional", NumericalValue::from_u64(1));
  // Rows start again at 0, which is allowed because row order matters within a column and not
  // across columns.
  for (uint32_t row = 0; row < 6; ++row) {
    writer.record_numerical(row, "multi", NumericalValue::from_u64(row));
    if (row == 3) writer.record_numerical(row, "multi", NumericalValue::from_u64(33));
  }
  const auto reader = open_columnar(serialize_to_vec(writer, 6));

  const auto full = std::get<Column<int64_t>>(open_column(*reader, "full", ColumnType::I64));
  EXPECT_EQ(cardinality_of(full), Cardinality::Full);
  const auto optional = std::get<Column<int64_t>>(open_column(*reader, "optional", ColumnType::I64));
  EXPECT_EQ(cardinality_of(optional), Cardinality::Optional);
  EXPECT_EQ(optional.first(4), std::nullopt);
  EXPECT_EQ(optional.first(5), 1);
  const auto multi = std::get<Column<int64_t>>(open_column(*reader, "multi", ColumnType::I64));
  EXPECT_EQ(cardinality_of(multi), Cardinality::Multivalued);
  std::vector<int64_t> row3;
  multi.values_for_row(3, row3);
  // The two values of row 3 come back in the order they were recorded.
  EXPECT_EQ(row3, (std::vector<int64_t>{3, 33}));
}

// The first two cases sit on either side of the limit in accept_value: 2^63 - 2 keeps I64
// possible, and the next integer does not. In the third, -1 rules out U64 and 2^63 rules out I64,
// which leaves F64.
TEST(ColumnarWriter, NumericalTypeFromTheValuesSeen) {
  struct Case {
    std::vector<NumericalValue> values;
    ColumnType expected;
  } cases[] = {
      {{NumericalValue::from_u64(9223372036854775806ull)}, ColumnType::I64},
      // 2^63 - 1 itself clears fits_i64 (the test is strictly below).
      {{NumericalValue::from_u64(9223372036854775807ull)}, ColumnType::U64},
      {{NumericalValue::from_i64(-1), NumericalValue::from_u64(9223372036854775808ull)}, ColumnType::F64},
      {{NumericalValue::from_i64(-1)}, ColumnType::I64},
      {{NumericalValue::from_f64(0.5), NumericalValue::from_i64(-2)}, ColumnType::F64},
  };
  for (const auto& c : cases) {
    ColumnarWriter writer;
    for (uint32_t row = 0; row < c.values.size(); ++row) writer.record_numerical(row, "n", c.values[row]);
    const auto reader = open_columnar(serialize_to_vec(writer, static_cast<uint32_t>(c.values.size())));
    // The list must hold exactly one type, so mixed numbers under one name share a column and are
    // not split by type.
    EXPECT_EQ(column_types(*reader, "n"), std::vector<ColumnType>{c.expected}) << c.values[0].debug();
  }
}

// Operations keep the type each value arrived with, so conversion to the column type happens at
// serialisation. Column n mixes all three types and becomes F64. The integers chosen, -1 and 2^63,
// are exact as doubles, so plain equality is right. In column i, -7 rules out U64 and 7 still fits
// I64.
TEST(ColumnarWriter, ValuesKeepTheirMeaningInTheChosenType) {
  ColumnarWriter writer;
  writer.record_numerical(0, "n", NumericalValue::from_i64(-1));
  writer.record_numerical(1, "n", NumericalValue::from_u64(9223372036854775808ull));
  writer.record_numerical(2, "n", NumericalValue::from_f64(0.25));
  writer.record_numerical(0, "i", NumericalValue::from_u64(7));
  writer.record_numerical(1, "i", NumericalValue::from_i64(-7));
  const auto reader = open_columnar(serialize_to_vec(writer, 3));
  const auto f = std::get<Column<double>>(open_column(*reader, "n", ColumnType::F64));
  EXPECT_EQ(f.first(0), -1.0);
  EXPECT_EQ(f.first(1), 9223372036854775808.0);
  EXPECT_EQ(f.first(2), 0.25);
  const auto i = std::get<Column<int64_t>>(open_column(*reader, "i", ColumnType::I64));
  EXPECT_EQ(i.first(0), 7);
  EXPECT_EQ(i.first(1), -7);
}

// The texts arrive in sorted order, so term ids and final ordinals agree here. What is tested is
// that the repeated text adds no second term.
TEST(ColumnarWriter, SameTextTwiceIsOneTerm) {
  ColumnarWriter writer;
  writer.record_str(0, "s", "apple");
  writer.record_str(1, "s", "apple");
  writer.record_str(2, "s", "pear");
  const auto reader = open_columnar(serialize_to_vec(writer, 3));
  const auto s = std::get<StrColumn>(open_column(*reader, "s", ColumnType::Str));
  EXPECT_EQ(s.num_terms(), 2u);
  EXPECT_EQ(s.term_ord_column.first(0), 0u);
  EXPECT_EQ(s.term_ord_column.first(1), 0u);
  EXPECT_EQ(s.term_ord_column.first(2), 1u);
}

TEST(ColumnarWriter, LongValuesAreCutTo65535BytesInTheDictionary) {
  ColumnarWriter writer;
  const std::string base(65535, 'x');
  // The temporary string dies at the end of this statement, so the writer must have copied the
  // bytes before the call returns.
  writer.record_bytes(0, "b", std::span(reinterpret_cast<const uint8_t*>((base + "A").data()), 65536));
  const std::string b = base + "B";
  writer.record_bytes(1, "b", std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  const auto reader = open_columnar(serialize_to_vec(writer, 2));
  const auto column = std::get<BytesColumn>(open_column(*reader, "b", ColumnType::Bytes));
  // The two values differ only in byte 65,536, which is cut off, so they fall together into one
  // term.
  EXPECT_EQ(column.num_terms(), 1u);
  std::string term;
  ASSERT_TRUE(*column.ord_to_str(0, term));
  EXPECT_EQ(term, base);
}

// The text is recorded first, yet the number is listed first: keys that share a name are ordered
// by type code, not by arrival.
TEST(ColumnarWriter, NumberAndTextUnderOneNameAreTwoColumnsNumericalFirst) {
  ColumnarWriter writer;
  writer.record_str(0, "a", "x");
  writer.record_numerical(1, "a", NumericalValue::from_u64(1));
  const auto reader = open_columnar(serialize_to_vec(writer, 2));
  EXPECT_EQ(column_types(*reader, "a"), (std::vector<ColumnType>{ColumnType::I64, ColumnType::Str}));
}

// Each block builds its writer inside the statement, because a death test runs it in a child
// process. The expected texts are regular expressions, hence the escaped parentheses.
TEST(ColumnarWriterDeathTest, ForcedTypeContracts) {
  // Forcing after the fact: the -1 has already cleared the u64 flag, so the check in
  // force_numerical_type fails.
  EXPECT_DEATH(
      {
        ColumnarWriter writer;
        writer.record_numerical(0, "n", NumericalValue::from_i64(-1));
        writer.force_numerical_type("n", NumericalType::U64);
      },
      "assertion failed: self.compatible_numerical_types.is_type_accepted\\(numerical_type\\)");
  // Forcing first: now accept_value refuses the float, although an unforced column would have
  // become F64.
  EXPECT_DEATH(
      {
        ColumnarWriter writer;
        writer.force_numerical_type("n", NumericalType::I64);
        writer.record_numerical(0, "n", NumericalValue::from_f64(0.5));
      },
      "Input type forbidden. This column has been forced to type I64, received F64\\(0.5\\)");
  // The pattern gives just the end of the message, as a death test looks for a match anywhere in
  // the output.
  EXPECT_DEATH(
      {
        ColumnarWriter writer;
        writer.force_numerical_type("n", NumericalType::U64);
        writer.record_numerical(0, "n", NumericalValue::from_i64(-3));
      },
      "forced to type U64, received I64\\(-3\\)");
}

TEST(ColumnarWriter, ForcedTypesWin) {
  ColumnarWriter writer;
  writer.record_numerical(0, "f", NumericalValue::from_i64(-1));
  // The -1 is already stored as an I64 operation. It is not rewritten now, and must still read
  // back as -1.0 below.
  writer.force_numerical_type("f", NumericalType::F64);  // always accepted
  writer.force_numerical_type("u", NumericalType::U64);
  // Without the forced type, a lone 3 would give an I64 column.
  writer.record_numerical(0, "u", NumericalValue::from_u64(3));
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  EXPECT_EQ(column_types(*reader, "f"), std::vector<ColumnType>{ColumnType::F64});
  EXPECT_EQ(column_types(*reader, "u"), std::vector<ColumnType>{ColumnType::U64});
  EXPECT_EQ(std::get<Column<double>>(open_column(*reader, "f", ColumnType::F64)).first(0), -1.0);
}

// A declared or forced column is written even when it received no value. With ten rows and no
// values it cannot be full, so it is optional.
TEST(ColumnarWriter, DeclaredColumnWithoutValuesIsOptionalAndEmpty) {
  ColumnarWriter writer;
  writer.declare_column("flag", ColumnType::Bool, false);
  writer.force_numerical_type("count", NumericalType::U64);
  const auto bytes = serialize_to_vec(writer, 10);
  const auto reader = open_columnar(bytes);
  const auto flag = std::get<Column<bool>>(open_column(*reader, "flag", ColumnType::Bool));
  EXPECT_EQ(cardinality_of(flag), Cardinality::Optional);
  EXPECT_EQ(flag.values->num_vals(), 0u);
  EXPECT_EQ(flag.first(0), std::nullopt);
  // The column index: Optional, VInt 10, no blocks.
  auto handles = reader->read_columns("flag");
  auto column_bytes = (*handles)[0].file_slice.read_all();
  // In the second byte, 0x8A is 10 with the high bit set, which marks the last byte of the VInt.
  EXPECT_EQ(hex({column_bytes->data(), column_bytes->data() + 4}), "01 8A 00 00");
  EXPECT_EQ(column_types(*reader, "count"), std::vector<ColumnType>{ColumnType::U64});
}

TEST(ColumnarFile, EmptyWriterGivesAnEmptyDirectoryAndTheTail) {
  ColumnarWriter writer;
  const auto bytes = serialize_to_vec(writer, 0);
  // Directory: end marker, version 3 index with FST length 0, footer.
  ASSERT_EQ(bytes.size(), 4u + 8 + 20 + 20);
  // The last 20 bytes are 8 + 4 + 4 + 4, little-endian. The directory length is 0x20 = 32, the sum
  // of the 4, 8 and 20 bytes counted above; then come 0 rows, version 2 and the magic number.
  EXPECT_EQ(hex({bytes.end() - 20, bytes.end()}), "20 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 02 71 77 42");
  const auto reader = open_columnar(bytes);
  EXPECT_EQ(reader->num_rows(), 0u);
  EXPECT_EQ(reader->format_version(), 2u);
  EXPECT_EQ(reader->directory().num_keys(), 0u);
}

TEST(ColumnarFile, KeysInNameThenTypeOrderAndNamesWithZeroSkipped) {
  ColumnarWriter writer;
  writer.record_str(0, "a.b", "t");
  writer.record_bool(0, "a", true);
  writer.record_str(0, "a", "t");
  writer.record_numerical(0, "a", NumericalValue::from_u64(1));
  // The explicit length 8 is needed, because a string_view made from the bare literal would stop
  // at the zero byte and name the column "bad".
  writer.record_numerical(0, std::string_view("bad\0name", 8), NumericalValue::from_u64(1));
  writer.record_numerical(0, "z", NumericalValue::from_u64(2));
  const auto reader = open_columnar(serialize_to_vec(writer, 1));
  auto stream = reader->directory().stream();
  std::vector<std::string> keys;
  uint64_t previous_end = 0;
  while (*stream->advance()) {
    const auto key = stream->key();
    std::string text;
    // Makes the separator and the type code printable: the bytes 'a', 0x00, 0x04 become "a04". The
    // names used here have no bytes below 8, so the digits cannot be confused with them.
    for (uint8_t b : key) text += b < 8 ? static_cast<char>('0' + b) : static_cast<char>(b);
    keys.push_back(text);
    // Each column must begin where the one before it ended. With the check of the total length
    // after the loop, this proves that the column area has no gaps.
    EXPECT_EQ(stream->value().start, previous_end);
    previous_end = stream->value().end;
  }
  // The keys of "a" come before "a.b" because the separator 0x00 sorts below '.'. The name holding
  // a zero byte is absent.
  EXPECT_EQ(keys, (std::vector<std::string>{"a00", "a04", "a05", "a.b04", "z00"}));
  EXPECT_EQ(previous_end, reader->column_data().len());
}

// The same writer is serialised twice, so serialisation must leave the recorded operations intact.
// With 3 rows each row has a value; with 4, row 3 has none.
TEST(ColumnarFile, LastRowBelowNumRowsMakesTheColumnOptional) {
  ColumnarWriter writer;
  for (uint32_t row = 0; row < 3; ++row) writer.record_numerical(row, "n", NumericalValue::from_u64(row));
  const auto full = open_columnar(serialize_to_vec(writer, 3));
  EXPECT_EQ(cardinality_of(std::get<Column<int64_t>>(open_column(*full, "n", ColumnType::I64))), Cardinality::Full);
  const auto optional = open_columnar(serialize_to_vec(writer, 4));
  const auto column = std::get<Column<int64_t>>(open_column(*optional, "n", ColumnType::I64));
  EXPECT_EQ(cardinality_of(column), Cardinality::Optional);
  EXPECT_EQ(column.first(2), 2);
  EXPECT_EQ(column.first(3), std::nullopt);
}

// "b" arrives first and gets term id 0, but its sorted ordinal is 1. Unsorted, the row therefore
// reads 1, 0, the recorded order translated to ordinals; sorted, it reads 0, 1.
TEST(ColumnarFile, SortValuesWithinRow) {
  for (bool sorted : {true, false}) {
    ColumnarWriter writer;
    writer.declare_column("s", ColumnType::Str, sorted);
    writer.record_str(0, "s", "b");
    writer.record_str(0, "s", "a");
    const auto reader = open_columnar(serialize_to_vec(writer, 1));
    const auto column = std::get<StrColumn>(open_column(*reader, "s", ColumnType::Str));
    std::vector<uint64_t> ords;
    column.term_ord_column.values_for_row(0, ords);
    EXPECT_EQ(ords, sorted ? (std::vector<uint64_t>{0, 1}) : (std::vector<uint64_t>{1, 0}));
  }
}

TEST(ColumnarFile, EqualCodecEstimatesWriteBitpacked) {
  // Constant values: both codecs estimate the same size.
  ColumnarWriter writer;
  for (uint32_t row = 0; row < 4; ++row) writer.record_numerical(row, "n", NumericalValue::from_u64(5));
  const auto reader = open_columnar(serialize_to_vec(writer, 4));
  auto handles = reader->read_columns("n");
  auto bytes = (*handles)[0].file_slice.read_all();
  // The index length is stored at the end of the column, so it is read from the last four bytes.
  // The codec byte follows the index, at offset index_len.
  const uint32_t index_len = load_u32_le(bytes->data() + bytes->len() - 4);
  EXPECT_EQ(index_len, 1u);
  EXPECT_EQ((*bytes)[index_len], 0);
}

// The calls must run in this order: start a column, write its body, end it, then finalize with the
// row count.
TEST(ColumnarSerializer, FramesColumnsWrittenByTheCaller) {
  std::vector<uint8_t> bytes;
  VecWriter sink(bytes);
  ColumnarSerializer serializer(sink);
  std::vector<uint8_t> key;
  const uint8_t name[] = {'c'};
  make_column_key(name, ColumnType::Bool, key);
  Writer& out = serializer.start_column(key);
  // A full column of two booleans, bit-packed: stats, then the bits.
  const std::vector<uint8_t> body = {0x00, 0x00, 0x80, 0x81, 0x81, 0x82, 0x02, 0x01, 0x00, 0x00, 0x00};
  ASSERT_TRUE(out.write_all(body));
  ASSERT_TRUE(serializer.end_column());
  ASSERT_TRUE(serializer.finalize(2));
  const auto reader = open_columnar(bytes);
  EXPECT_EQ(reader->num_rows(), 2u);
  const auto column = std::get<Column<bool>>(open_column(*reader, "c", ColumnType::Bool));
  EXPECT_EQ(column.first(0), false);
  EXPECT_EQ(column.first(1), true);
}

TEST(ColumnarFile, SinkErrorsStopSerialisation) {
  ColumnarWriter writer;
  writer.record_str(0, "s", "x");
  testing::FailingWriter sink;
  auto r = writer.serialize(1, sink);
  ASSERT_FALSE(r);
  // The sink's own message must arrive unchanged through the layers in between.
  EXPECT_EQ(r.error().message(), "sink broken");
}

TEST(ColumnarWriter, MemoryUsageCountsTheArenasInUse) {
  ColumnarWriter writer;
  const size_t empty = writer.mem_usage();
  // Nothing recorded: only the small tables count, no arena page.
  EXPECT_LT(empty, 1048576u);
  // One numerical column: its map's arena and the shared arena hold a few
  // bytes each, counted by 4 KiB while an arena has one page.
  writer.record_numerical(0, "n", NumericalValue::from_u64(0));
  const size_t one_column = writer.mem_usage();
  EXPECT_EQ(one_column, empty + 2u * 4096);
  // The column name stays the same, so the map gains no entry. The growth comes from the
  // operations in the shared arena.
  for (uint32_t row = 1; row < 300000; ++row) writer.record_numerical(row, "n", NumericalValue::from_u64(row));
  EXPECT_GT(writer.mem_usage(), one_column);
}

}  // namespace
}  // namespace sorvane::columnar
