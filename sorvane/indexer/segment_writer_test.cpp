/*
 * Checks the segment writer by writing small segments and reading their component files back. Most
 * tests build a schema, have the fixture write the documents into one segment, and compare
 * postings, term lists, field norms and stored documents with values worked out by hand; a few
 * stop at the writer to look at its sizes and errors. Field ids are positions in the schema list
 * and document ids positions in the document list, so the bare numbers in the expectations refer
 * to those orders. Expected terms are the value bytes alone, without the field id and type letter
 * that lead a term key.
 */
#include "sorvane/indexer/segment_writer.h"

#include <gtest/gtest.h>

#include "sorvane/fieldnorm/fieldnorm.h"
#include "sorvane/schema/stored_document.h"
#include "sorvane/schema/term.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/testing/test_support.h"
#include "sorvane/testing/written_segment_test_support.h"

namespace sorvane {
namespace {

using testing_support::add_test_segment;
using testing_support::be64;
using testing_support::create_test_index;
using testing_support::PostingRow;
using testing_support::schema_of;
using testing_support::WrittenSegment;

// With nullopt for `indexing` the field gets neither terms nor field norms, but it can still be
// stored.
FieldEntry text_field(std::string name, std::optional<TextFieldIndexing> indexing, bool stored = false) {
  return FieldEntry{std::move(name), FieldType::text(TextOptions{std::move(indexing), stored, {}, false})};
}
TextFieldIndexing positions() { return TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"}; }
// `make` points to one of the FieldType factories, so one helper serves u64, i64, f64 and boolean,
// which share their options type.
FieldEntry numeric_field(std::string name, FieldType (*make)(NumericOptions), NumericOptions o) {
  return FieldEntry{std::move(name), make(o)};
}

class SegmentWriterTest : public testing_support::TempDirTest {
 protected:
  // `schema` replaces the one in `builder`; the other settings pass through. The helpers use
  // EXPECT because ASSERT returns without a value, which does not compile in a function that
  // returns one.
  Index make_index(Schema schema, IndexBuilder builder = {}) {
    builder.schema = std::move(schema);
    auto index = create_test_index(std::move(builder));
    EXPECT_TRUE(index.ok()) << (index.ok() ? "" : index.error().display());
    return std::move(*index);
  }
  // Position in `docs` becomes the document id, so an empty document placed first shifts the next
  // one to id 1.
  WrittenSegment write(const Index& index, const std::vector<DefaultDocument>& docs) {
    auto meta = add_test_segment(index, docs);
    EXPECT_TRUE(meta.ok()) << (meta.ok() ? "" : meta.error().display());
    return WrittenSegment(index, *meta);
  }
};

TEST(SegmentWriterBudget, TermTableFromBudget) {
  // The budgets sit on either side of a doubling. 24579 / 3 = 8193 is just above 8 x 1024 = 8192,
  // so 1024 buckets fit; 24578 / 3 rounds down to 8192, which is not above it. Likewise 49155 / 3
  // = 16385 admits 2048 buckets and 786435 / 3 = 262145 admits 32768, where the cap holds even for
  // 100 MB.
  const struct {
    size_t budget;
    size_t buckets;  // 0: refused
  } cases[] = {
      {24578, 0}, {24579, 1024}, {49154, 1024}, {49155, 2048}, {786434, 16384}, {786435, 32768}, {100'000'000, 32768},
  };
  for (const auto& c : cases) {
    auto size = compute_initial_table_size(c.budget);
    if (c.buckets == 0) {
      ASSERT_FALSE(size.ok()) << c.budget;
      // The text contains the budget itself, so a second refused case would need its own expected
      // message.
      EXPECT_EQ(size.error().display(),
                "An invalid argument was passed: 'per thread memory budget (=24578) is too small. Raise the memory "
                "budget or lower the number of threads.'");
    } else {
      ASSERT_TRUE(size.ok()) << c.budget;
      EXPECT_EQ(*size, c.buckets) << c.budget;
    }
  }
}

TEST_F(SegmentWriterTest, WriterTableAndCreationErrors) {
  Index index = make_index(schema_of({text_field("title", positions())}));
  // A third of this budget is 4,194,305 bytes, room for 2^19 buckets of 8 bytes, yet the table
  // starts at the cap of 2^15.
  auto writer = SegmentWriter::for_segment(12582915, new_segment_id(index));
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer->term_table_buckets(), 32768u);
  const size_t empty_usage = writer->mem_usage();
  EXPECT_GE(empty_usage, 8u * 32768u);  // the term table counts against the budget
  DefaultDocument doc;
  doc.add_text(0, "some words to index");
  ASSERT_TRUE(writer->add_document(doc).ok());
  // Only growth is checked, not an amount: four tokens are less than a run, and queued tokens
  // count only once recorded.
  EXPECT_GT(writer->mem_usage(), empty_usage);
  EXPECT_FALSE(SegmentWriter::for_segment(24578, new_segment_id(index)).ok());

  TextFieldIndexing unknown = positions();
  unknown.tokenizer = "nope";
  // The unindexed "id" comes first so that the error has to name the field whose tokenizer is
  // missing, not just the first field.
  Index bad = make_index(schema_of({text_field("id", std::nullopt), text_field("title", unknown)}));
  auto refused = SegmentWriter::for_segment(1'000'000, new_segment_id(bad));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "Schema error: 'Error getting tokenizer for field: title'");

  // The field has no indexing, so the unknown name is met only by the fast-field side, which
  // reports InvalidArgument where the indexing tokenizer gives a SchemaError.
  Index bad_fast = make_index(schema_of({FieldEntry{
      "t", FieldType::text(TextOptions{std::nullopt, false, FastFieldTextOptions::with_tokenizer("nope"), false})}}));
  auto refused_fast = SegmentWriter::for_segment(1'000'000, new_segment_id(bad_fast));
  ASSERT_FALSE(refused_fast.ok());
  EXPECT_EQ(refused_fast.error().display(), "An invalid argument was passed: 'Tokenizer nope not found'");
}

TEST_F(SegmentWriterTest, TextPositionsContinueAcrossValuesAndNormCountsTokens) {
  Index index = make_index(schema_of({text_field("body", positions())}));
  DefaultDocument doc;
  doc.add_text(0, "a b");
  doc.add_text(0, "c");
  WrittenSegment seg = write(index, {DefaultDocument(), std::move(doc)});
  EXPECT_EQ(seg.postings_of(0, "a"), (std::vector<PostingRow>{{1, 1, {0}}}));
  EXPECT_EQ(seg.postings_of(0, "b"), (std::vector<PostingRow>{{1, 1, {1}}}));
  // "a b" takes positions 0 and 1, and the next value starts at 2 + 1 = 3. The gap keeps "b c"
  // from looking like adjacent words across two values.
  EXPECT_EQ(seg.postings_of(0, "c"), (std::vector<PostingRow>{{1, 1, {3}}}));
  auto norms = seg.fieldnorms().open_read(0);
  ASSERT_TRUE(norms.has_value());
  auto bytes = norms->read_all();
  ASSERT_TRUE(bytes.ok());
  // Document 0 has no values but still owns a byte, since norms are looked up by document id. The
  // norm of document 1 is 3 tokens; the position gap is not counted.
  ASSERT_EQ(bytes->bytes().size(), 2u);
  EXPECT_EQ(id_to_fieldnorm(bytes->bytes()[0]), 0u);
  EXPECT_EQ(id_to_fieldnorm(bytes->bytes()[1]), 3u);
  EXPECT_EQ(seg.field(0)->total_num_tokens(), 3u);
}

TEST_F(SegmentWriterTest, NonTextTermsNormsAndDates) {
  Index index = make_index(schema_of({
      numeric_field("n", FieldType::u64, NumericOptions{true, true, false, false, false}),
      FieldEntry{"d", FieldType::date(DateOptions{true, false, false, false, DatePrecision::Seconds})},
      numeric_field("i", FieldType::i64, NumericOptions{true, false, false, false, false}),
  }));
  DefaultDocument doc;
  // The repeated value tells two counts apart: the term keeps a single posting with tf 1, while
  // the field norm counts both values.
  doc.add_u64(0, 7);
  doc.add_u64(0, 7);
  // Truncation goes toward zero: -1.5 s becomes -1 s, not -2 s, and 2.9 s becomes 2 s.
  doc.add_field_value(1, doc.add_date(DateTime{-1'500'000'000}));
  doc.add_field_value(1, doc.add_date(DateTime{2'900'000'000}));
  doc.add_i64(2, -3);
  WrittenSegment seg = write(index, {std::move(doc)});

  EXPECT_EQ(seg.postings_of(0, be64(7)), (std::vector<PostingRow>{{0, 1, {}}}));
  auto norms = seg.fieldnorms().open_read(0)->read_all();
  EXPECT_EQ(id_to_fieldnorm(norms->bytes()[0]), 2u);
  // Flipping the sign bit makes byte order equal numeric order, so the negative date comes first
  // in the dictionary.
  EXPECT_EQ(seg.all_terms(1),
            (std::vector<std::string>{be64(i64_to_u64(-1'000'000'000)), be64(i64_to_u64(2'000'000'000))}));
  EXPECT_EQ(seg.all_terms(2), (std::vector<std::string>{be64(i64_to_u64(-3))}));
}

TEST_F(SegmentWriterTest, WrongValueKindIsASchemaError) {
  Index index =
      make_index(schema_of({numeric_field("usage", FieldType::u64, NumericOptions{true, false, false, false, false})}));
  auto writer = SegmentWriter::for_segment(1'000'000, new_segment_id(index));
  ASSERT_TRUE(writer.ok());
  DefaultDocument doc;
  doc.add_text(0, "x");
  // The kind is checked against the schema when the document is added. After this failure the
  // writer must not be finalised, so the test ends here.
  auto r = writer->add_document(doc);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Schema error: 'Expected a U64 for field \"usage\"'");
}

TEST_F(SegmentWriterTest, StoredFields) {
  Index index = make_index(schema_of({
      text_field("stored_only", std::nullopt, true),
      text_field("pre", positions(), true),
      numeric_field("n", FieldType::u64, NumericOptions{true, false, false, false, false}),
  }));
  DefaultDocument d0;
  d0.add_text(0, "Hello World");
  // The tokens come with the value, so the term "ab" and its position 0 are taken from the Token.
  d0.add_field_value(1, d0.add_pre_tokenized(PreTokenizedString{"ab", {Token{0, 2, 0, "ab", 1}}}));
  DefaultDocument d1;
  d1.add_u64(2, 5);  // not stored
  WrittenSegment seg = write(index, {std::move(d0), std::move(d1)});

  EXPECT_TRUE(seg.all_terms(0).empty());  // stored only: no terms
  EXPECT_FALSE(seg.fieldnorms().open_read(0).has_value());
  EXPECT_EQ(seg.postings_of(1, "ab"), (std::vector<PostingRow>{{0, 1, {0}}}));

  auto fields = read_stored_document(seg.stored_bytes(0), 2);
  ASSERT_TRUE(fields.ok());
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].first, 0u);
  EXPECT_EQ((*fields)[0].second, OwnedValue(std::string("Hello World")));
  EXPECT_EQ((*fields)[1].first, 1u);
  EXPECT_EQ((*fields)[1].second, OwnedValue(std::string("ab")));  // plain text, tokens dropped
  // A document without stored values still takes an entry of one byte, which keeps document ids
  // and store entries in step.
  EXPECT_EQ(seg.stored_bytes(1), std::vector<uint8_t>{0x80});
}

TEST_F(SegmentWriterTest, FieldsInIdOrderValuesInCallerOrder) {
  Index index = make_index(schema_of({text_field("a", positions(), true), text_field("b", positions(), true)}));
  DefaultDocument doc;
  // The values of field 1 are split by one of field 0, so grouping has to bring them together
  // without swapping "x" and "y".
  doc.add_text(1, "x");
  doc.add_text(0, "p");
  doc.add_text(1, "y");
  WrittenSegment seg = write(index, {std::move(doc)});
  EXPECT_EQ(seg.postings_of(1, "x"), (std::vector<PostingRow>{{0, 1, {0}}}));
  // "x" fills position 0 and the gap position 1, so "y" gets 2; the "p" between them belongs to
  // another field and does not count.
  EXPECT_EQ(seg.postings_of(1, "y"), (std::vector<PostingRow>{{0, 1, {2}}}));
  EXPECT_EQ(seg.postings_of(0, "p"), (std::vector<PostingRow>{{0, 1, {0}}}));
  // Stored values keep the document's own order.
  auto fields = read_stored_document(seg.stored_bytes(0), 2);
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ((*fields)[0].first, 1u);
  EXPECT_EQ((*fields)[1].first, 0u);
}

TEST_F(SegmentWriterTest, OnlyFieldsWithTermsGetPostingsSections) {
  Index index = make_index(schema_of({
      text_field("t0", positions()),
      numeric_field("n1", FieldType::u64, NumericOptions{true, true, false, false, false}),
      text_field("t2", TextFieldIndexing{RecordOption::WithFreqs, true, "default"}),
      text_field("t3", positions()),
  }));
  DefaultDocument doc;
  doc.add_text(3, "only here");
  WrittenSegment seg = write(index, {std::move(doc)});
  // Of the four indexed fields only field 3 has a term, hence one section in each of these files.
  // Norms differ: each field that records them gets a section, even with no value in the segment.
  for (const CompositeFile* file : {&seg.terms(), &seg.postings(), &seg.positions()}) {
    EXPECT_EQ(file->section_count(), 1u);
    EXPECT_TRUE(file->open_read(3).has_value());
  }
  EXPECT_EQ(seg.fieldnorms().section_count(), 4u);
  for (uint32_t f = 0; f < 4; ++f) EXPECT_TRUE(seg.fieldnorms().open_read(f).has_value()) << f;
}

TEST_F(SegmentWriterTest, JsonPathsAreWrittenInPathOrder) {
  Index index = make_index(
      schema_of({FieldEntry{"attrs", FieldType::json_object(JsonObjectOptions{false, positions(), {}, false})}}));
  DefaultDocument doc;
  doc.add_json_value(0, nlohmann::json::parse(R"({"b": "x", "a": "y"})"));
  WrittenSegment seg = write(index, {std::move(doc)});
  // A JSON term is the path, a zero byte, the type letter and the value. The explicit length 4 is
  // needed because a plain literal would end at the zero byte.
  EXPECT_EQ(seg.all_terms(0), (std::vector<std::string>{std::string("a\0sy", 4), std::string("b\0sx", 4)}));
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// The writer's terms are the terms queries build: every kind of value is
// found again under Term's own encoding.
TEST_F(SegmentWriterTest, EveryValueKindIsFoundUnderTheQueryTerm) {
  auto indexed = [] { return NumericOptions{true, false, false, false, false}; };
  Index index = make_index(schema_of({
      numeric_field("u", FieldType::u64, indexed()),
      numeric_field("i", FieldType::i64, indexed()),
      numeric_field("f", FieldType::f64, indexed()),
      numeric_field("b", FieldType::boolean, indexed()),
      FieldEntry{"d", FieldType::date(DateOptions{true, false, false, false, DatePrecision::Seconds})},
      FieldEntry{"ip", FieldType::ip_addr(IpAddrOptions{false, false, true, false})},
      FieldEntry{"by", FieldType::bytes(BytesOptions{true, false, false, false})},
      FieldEntry{"h", FieldType::facet(FacetOptions{false})},
      text_field("s", TextFieldIndexing{RecordOption::Basic, true, "raw"}),
  }));
  DefaultDocument doc;
  // The top bit is set, so a signed or narrowed encoding of the value would not match the query
  // term.
  doc.add_u64(0, 1ull << 63);
  doc.add_i64(1, -42);
  doc.add_field_value(2, doc.add_f64(-0.5));
  doc.add_field_value(3, doc.add_bool(true));
  // Stored at -1.5 s and looked up at -1 s: the index truncates to whole seconds, so the query
  // term must be built from the truncated time.
  doc.add_field_value(4, doc.add_date(DateTime{-1'500'000'000}));
  doc.add_field_value(5, doc.add_ip_addr(ipv4_mapped(10, 0, 0, 1)));
  doc.add_field_value(6, doc.add_bytes(std::string("\x00\xff", 2)));
  doc.add_field_value(7, doc.add_facet(std::string("a\0b", 3)));
  // The "raw" tokenizer keeps the whole value, space and capitals included, as one term.
  doc.add_text(8, "Whole Value");
  WrittenSegment seg = write(index, {std::move(doc)});

  const Term terms[] = {
      Term::from_field_u64(0, 1ull << 63),
      Term::from_field_i64(1, -42),
      Term::from_field_f64(2, -0.5),
      Term::from_field_bool(3, true),
      Term::from_field_date(4, DateTime::from_timestamp_secs(-1)),
      Term::from_field_ip_addr(5, ipv4_mapped(10, 0, 0, 1)),
      Term::from_field_bytes(6, std::string("\x00\xff", 2)),
      Term::from_field_facet(7, "a"),  // every prefix of a facet is a term
      Term::from_field_facet(7, std::string("a\0b", 3)),
      Term::from_field_text(8, "Whole Value"),
  };
  // One expected row serves all kinds, because none of these fields yields positions and each term
  // occurs in document 0 with tf 1.
  for (const Term& t : terms) {
    EXPECT_EQ(seg.postings_of(t.field(), t.value_bytes()), (std::vector<PostingRow>{{0, 1, {}}}))
        << "field " << t.field();
  }
}

}  // namespace
}  // namespace sorvane
