/*
 * Feeds documents through FastFieldWriter, serializes the columns in memory and reads them back,
 * so the checks cover column names, types and values as a reader sees them. The helpers turn one
 * row of a column into a plain vector. The last test goes through a real segment on disk instead,
 * to show that the segment's fast-field component holds the same columns.
 */
#include "sorvane/indexer/fast_field_writer.h"

#include <gtest/gtest.h>

#include "sorvane-columnar/columnar_test_support.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/testing/test_support.h"

namespace sorvane {
namespace {

using columnar::ColumnarReader;
using columnar::ColumnType;
using columnar::testing::column_types;
using columnar::testing::open_column;
using testing_support::schema_of;

// Everything but the fast option is left off, and no tokenizer is named, so strings inside the
// JSON are recorded whole.
FieldEntry fast_json(std::string name, bool expand_dots = false) {
  return FieldEntry{std::move(name), FieldType::json_object(JsonObjectOptions{
                                         false, std::nullopt, FastFieldTextOptions::is_enabled(true), expand_dots})};
}

// Feeds documents (one per entry) to a fresh writer and opens the result.
std::shared_ptr<const ColumnarReader> write_docs(const Schema& schema, const std::vector<DefaultDocument>& docs) {
  auto writer = FastFieldWriter::from_schema(schema, TokenizerManager::with_defaults());
  EXPECT_TRUE(writer.ok());
  // A document's position in the vector is its row number, which also meets add_value's need for
  // non-decreasing documents.
  for (uint32_t d = 0; d < docs.size(); ++d) {
    for (const DocEntry& e : docs[d].entries()) {
      EXPECT_TRUE(writer->add_value(d, e.field(), docs[d].read_value(e.addr())).ok());
    }
  }
  // The row count comes from the number of documents, so one without any fast value still takes up
  // a row.
  return columnar::testing::open_columnar(
      columnar::testing::serialize_to_vec(writer->columnar(), static_cast<uint32_t>(docs.size())));
}

template <class T>
std::vector<T> row_values(const columnar::DynamicColumn& column, uint32_t row) {
  std::vector<T> out;
  // std::get throws if the column holds another type, so a wrong T fails the test instead of
  // returning odd values.
  std::get<columnar::Column<T>>(column).values_for_row(row, out);
  return out;
}

std::vector<std::string> row_texts(const columnar::DynamicColumn& column, uint32_t row) {
  const auto& str = std::get<columnar::StrColumn>(column);
  std::vector<uint64_t> ords;
  str.term_ord_column.values_for_row(row, ords);
  std::vector<std::string> out;
  // Texts keep the order in which the row stores its ordinals, which lets a test check ordering
  // within a row.
  for (uint64_t ord : ords) {
    std::string text;
    EXPECT_TRUE(str.ord_to_str(ord, text).ok());
    out.push_back(text);
  }
  return out;
}

// Negative inputs tell truncation from flooring: -1'234'567'891 at Microseconds becomes -1'234'567
// units and then -1'234'567'000, where flooring would give -1'234'568'000.
TEST(FastFieldWriter, DateTruncation) {
  const struct {
    int64_t nanos;
    DatePrecision precision;
    int64_t expected;
  } cases[] = {
      {1'900'000'000, DatePrecision::Seconds, 1'000'000'000},
      {-1'900'000'000, DatePrecision::Seconds, -1'000'000'000},
      {1'234'567'891, DatePrecision::Milliseconds, 1'234'000'000},
      {-1'234'567'891, DatePrecision::Microseconds, -1'234'567'000},
      {-1'234'567'891, DatePrecision::Nanoseconds, -1'234'567'891},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_date_nanos(c.nanos, c.precision), c.expected) << c.nanos;
}

TEST(FastFieldWriter, DatesCutToPrecisionExceptInsideJson) {
  Schema schema = schema_of({
      FieldEntry{"when", FieldType::date(DateOptions{false, false, true, false, DatePrecision::Seconds})},
      fast_json("j"),
  });
  DefaultDocument doc;
  doc.add_field_value(0, doc.add_date(DateTime{1'900'000'000}));
  doc.add_field_value(0, doc.add_date(DateTime{-1'900'000'000}));
  // An object is a flat list of alternating keys and values, so these two pushes make {"t": date}.
  ListWriter members;
  members.push(doc.add_str("t"));
  members.push(doc.add_date(DateTime{1'900'000'000}));
  doc.add_field_value(1, doc.add_object_list(members.bytes()));
  auto reader = write_docs(schema, {std::move(doc)});

  auto when = row_values<columnar::DateTimeNanos>(open_column(*reader, "when", ColumnType::DateTime), 0);
  ASSERT_EQ(when.size(), 2u);
  // Taking the minimum and maximum keeps the check independent of the order of the two values in
  // the row.
  EXPECT_EQ(std::min(when[0].nanos, when[1].nanos), -1'000'000'000);
  EXPECT_EQ(std::max(when[0].nanos, when[1].nanos), 1'000'000'000);
  // The letter t is not a hex digit, so the \x01 escape ends before it and the literal needs no
  // split.
  auto inner = row_values<columnar::DateTimeNanos>(open_column(*reader, "j\x01t", ColumnType::DateTime), 0);
  EXPECT_EQ(inner, std::vector<columnar::DateTimeNanos>{{1'900'000'000}});
}

TEST(FastFieldWriter, JsonColumnNamesAndDepth) {
  Schema schema = schema_of({fast_json("attrs"), fast_json("dots", /*expand_dots=*/true)});
  // A leaf 20 keys below the field is kept, 21 dropped.
  nlohmann::json deep20 = 1, deep21 = 2;
  // 19 wraps plus the outer "deep" key make 20 keys; below, 20 wraps plus "deeper" make 21.
  for (int i = 0; i < 19; ++i) deep20 = nlohmann::json{{"k", deep20}};
  for (int i = 0; i < 20; ++i) deep21 = nlohmann::json{{"k", deep21}};
  DefaultDocument doc;
  doc.add_json_value(0, nlohmann::json::parse(R"({"a": {"b": 1}, "c.d": 2})"));
  doc.add_json_value(1, nlohmann::json::parse(R"({"c.d": 3})"));
  doc.add_json_value(0, nlohmann::json{{"deep", deep20}});
  doc.add_json_value(0, nlohmann::json{{"deeper", deep21}});
  auto reader = write_docs(schema, {std::move(doc)});

  // The literals are split because a hex escape takes in as many hex digits as follow: "\x01a"
  // would be one character, not 0x01 and then a.
  EXPECT_EQ(row_values<int64_t>(open_column(*reader,
                                            "attrs\x01"
                                            "a\x01"
                                            "b",
                                            ColumnType::I64),
                                0),
            std::vector<int64_t>{1});
  EXPECT_EQ(row_values<int64_t>(open_column(*reader,
                                            "attrs\x01"
                                            "c.d",
                                            ColumnType::I64),
                                0),
            std::vector<int64_t>{2});  // dots kept without expansion
  EXPECT_EQ(row_values<int64_t>(open_column(*reader,
                                            "dots\x01"
                                            "c\x01"
                                            "d",
                                            ColumnType::I64),
                                0),
            std::vector<int64_t>{3});

  std::string path20 =
      "attrs\x01"
      "deep";
  // Here k is no hex digit, so the escape and the key can share a literal.
  for (int i = 0; i < 19; ++i) path20 += "\x01k";
  std::string path21 =
      "attrs\x01"
      "deeper";
  for (int i = 0; i < 20; ++i) path21 += "\x01k";
  EXPECT_EQ(column_types(*reader, path20), std::vector<ColumnType>{ColumnType::I64});
  // The value was the only one on this path, so skipping it leaves no column at all rather than an
  // empty one.
  EXPECT_TRUE(column_types(*reader, path21).empty());
}

TEST(FastFieldWriter, TextFacetsAndTokenizedText) {
  Schema schema = schema_of({
      FieldEntry{"tags", FieldType::facet(FacetOptions{false})},
      FieldEntry{"raw",
                 FieldType::text(TextOptions{std::nullopt, false, FastFieldTextOptions::is_enabled(true), false})},
      FieldEntry{"tok", FieldType::text(
                            TextOptions{std::nullopt, false, FastFieldTextOptions::with_tokenizer("default"), false})},
  });
  DefaultDocument doc;
  doc.add_field_value(0, doc.add_facet(std::string("b", 1)));
  // The explicit length keeps the zero byte inside the string; built from the bare literal it
  // would end after "a". Adding "b" first means the order read back has to come from sorting.
  doc.add_field_value(0, doc.add_facet(std::string("a\0x", 3)));
  doc.add_text(1, "Hello World");
  doc.add_text(2, "Hello World");
  auto reader = write_docs(schema, {std::move(doc)});

  EXPECT_EQ(row_texts(open_column(*reader, "tags", ColumnType::Str), 0),
            (std::vector<std::string>{std::string("a\0x", 3), "b"}));  // sorted within the row
  EXPECT_EQ(row_texts(open_column(*reader, "raw", ColumnType::Str), 0), std::vector<std::string>{"Hello World"});
  // The default tokenizer splits and lowercases. The two words are already in alphabetical order,
  // so this line says nothing about whether tokens are sorted.
  EXPECT_EQ(row_texts(open_column(*reader, "tok", ColumnType::Str), 0), (std::vector<std::string>{"hello", "world"}));
}

class FastFieldSegmentTest : public testing_support::TempDirTest {};

TEST_F(FastFieldSegmentTest, EveryFastFieldHasItsColumnInTheSegment) {
  Schema schema = schema_of({
      FieldEntry{"n", FieldType::u64(NumericOptions{false, false, true, false, false})},
      FieldEntry{"b", FieldType::boolean(NumericOptions{false, false, true, false, false})},
      FieldEntry{"t", FieldType::text(TextOptions{std::nullopt, true, FastFieldTextOptions::is_enabled(true), false})},
      FieldEntry{"slow", FieldType::u64(NumericOptions{true, false, false, false, false})},
  });
  auto index = testing_support::create_test_index(schema);
  ASSERT_TRUE(index.ok());
  DefaultDocument doc;
  doc.add_text(2, "x");
  // Giving the field a value shows that its missing column below comes from its not being fast,
  // not from a lack of data.
  doc.add_u64(3, 9);
  auto meta = testing_support::add_test_segment(*index, {std::move(doc)});
  ASSERT_TRUE(meta.ok()) << meta.error().display();

  // Opens the component of the written segment, so the test also covers the segment writer's use
  // of the fast-field writer.
  auto body = Segment(*index, *meta).open_read(SegmentComponent::FastFields);
  ASSERT_TRUE(body.ok());
  auto reader = ColumnarReader::open(*body);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ((*reader)->num_rows(), 1u);
  EXPECT_EQ(column_types(**reader, "n"), std::vector<ColumnType>{ColumnType::U64});  // no value, still a column
  EXPECT_EQ(column_types(**reader, "b"), std::vector<ColumnType>{ColumnType::Bool});
  EXPECT_EQ(row_texts(open_column(**reader, "t", ColumnType::Str), 0), std::vector<std::string>{"x"});
  EXPECT_TRUE(column_types(**reader, "slow").empty());
}

}  // namespace
}  // namespace sorvane
