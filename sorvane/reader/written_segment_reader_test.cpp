// Segments written by the segment writer, read back through an index
// reader: postings, positions, statistics, fast fields and stored documents.

#include <gtest/gtest.h>

#include "sorvane/reader/index_reader.h"
#include "sorvane/reader/searcher.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment.h"

namespace sorvane {
namespace {

// The ids stand for the order in which written_schema adds its fields, so these constants and that
// function have to change together; swapping two add_field calls would point the checks below at
// another field.
constexpr Field kBody = 0;
constexpr Field kNumber = 1;
constexpr Field kLabel = 2;

Schema written_schema() {
  SchemaBuilder builder;
  TextOptions body;
  body.indexing = TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"};
  body.stored = true;
  EXPECT_TRUE(builder.add_field(FieldEntry{"body", FieldType::text(body)}).ok());
  EXPECT_TRUE(
      builder.add_field(FieldEntry{"number", FieldType::u64(NumericOptions{true, false, true, true, false})}).ok());
  // No document below gets a value for this field, which makes it the field without terms that the
  // test looks up later.
  TextOptions label;
  label.indexing = TextFieldIndexing{RecordOption::WithFreqs, true, "default"};
  EXPECT_TRUE(builder.add_field(FieldEntry{"label", FieldType::text(label)}).ok());
  return std::move(builder).build();
}

// An empty body or a missing number adds no value at all, rather than an empty one, so
// written_doc("", std::nullopt) yields a document without entries.
DefaultDocument written_doc(std::string_view body, std::optional<uint64_t> number) {
  DefaultDocument d;
  if (!body.empty()) d.add_text(kBody, body);
  if (number) d.add_u64(kNumber, *number);
  return d;
}

// The span borrows the characters of s, which must outlive it; the string literal passed below
// does.
std::span<const uint8_t> byte_span(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class WrittenSegmentReaderTest : public testing_support::TempDirTest {};

TEST_F(WrittenSegmentReaderTest, ReadsWhatTheSegmentWriterWrote) {
  auto index = testing_support::create_test_index(written_schema());
  ASSERT_TRUE(index.ok());
  // Doc ids follow the list order: 0, 1 and 2. The empty middle document still takes an id.
  auto first = testing_support::add_test_segment(
      *index, {written_doc("Hello big world", 7), written_doc("", std::nullopt), written_doc("world hello hello", 9)});
  auto second = testing_support::add_test_segment(*index, {written_doc("hello", 11)});
  ASSERT_TRUE(first.ok() && second.ok());

  auto reader = IndexReader::open(*index);
  ASSERT_TRUE(reader.ok()) << reader.error().display();
  auto searcher = reader->searcher();
  ASSERT_EQ(searcher->segment_readers().size(), 2u);
  EXPECT_EQ(searcher->segment_reader(0).segment_id(), first->id());
  EXPECT_EQ(searcher->segment_reader(1).segment_id(), second->id());

  EXPECT_EQ(searcher->total_num_docs().value(), 4u);
  // The first segment gives 3 + 0 + 3 tokens and the second gives 1, which makes 7.
  EXPECT_EQ(searcher->total_num_tokens(kBody).value(), 7u);
  // A document counts once however often it holds the term: "hello" occurs four times, but in
  // three documents. "Hello" in doc 0 counts under its lowercase form.
  EXPECT_EQ(searcher->doc_freq(Term::from_field_text(kBody, "hello")).value(), 3u);
  EXPECT_EQ(searcher->doc_freq(Term::from_field_text(kBody, "big")).value(), 1u);
  EXPECT_EQ(searcher->doc_freq(Term::from_field_u64(kNumber, 9)).value(), 1u);

  // Positions of "hello" in the first segment: doc 0 at 0, doc 2 at 1 and 2.
  auto body = searcher->segment_reader(0).segment_inverted_index(kBody);
  ASSERT_TRUE(body.ok()) << body.error().display();
  auto postings = (*body)->read_postings(byte_span("hello"), RecordOption::WithFreqsAndPositions);
  ASSERT_TRUE(postings.ok() && postings->has_value());
  struct Expected {
    DocId doc;
    std::vector<uint32_t> positions;
  } expected[] = {{0, {0}}, {2, {1, 2}}};
  // Doc 1 has no body, so a single advance has to lead from doc 0 straight to doc 2.
  for (const Expected& e : expected) {
    ASSERT_EQ((*postings)->doc(), e.doc);
    std::vector<uint32_t> positions;
    ASSERT_TRUE((*postings)->load_positions(0, positions).ok());
    EXPECT_EQ(positions, e.positions);
    (*postings)->advance();
  }
  EXPECT_EQ((*postings)->doc(), TERMINATED);

  // A field without terms in the segment: an empty reader with its option.
  auto label = searcher->segment_reader(0).segment_inverted_index(kLabel);
  ASSERT_TRUE(label.ok()) << label.error().display();
  EXPECT_EQ((*label)->record_option(), RecordOption::WithFreqs);
  EXPECT_EQ((*label)->total_num_tokens(), 0u);

  auto norms = searcher->segment_reader(0).fieldnorm_reader_for_field(kBody);
  ASSERT_TRUE(norms.ok() && norms->has_value());
  // Doc 0 has three body tokens. Doc 1 has none, yet the norm can still be asked for and is 0.
  EXPECT_EQ((*norms)->fieldnorm(0), 3u);
  EXPECT_EQ((*norms)->fieldnorm(1), 0u);

  auto column =
      fast_field_column_of_type(searcher->segment_reader(0).fast_fields(), "number", columnar::ColumnType::U64);
  ASSERT_TRUE(column.ok());
  EXPECT_TRUE(column->has_value());

  auto stored = searcher->fetch_document(DocAddress{0, 2});
  ASSERT_TRUE(stored.ok()) << stored.error().display();
  // Stored values come back in the order written_doc added them, the body first and the number
  // second.
  ASSERT_EQ(stored->entries().size(), 2u);
  EXPECT_EQ(stored->entries()[0].field(), kBody);
  EXPECT_EQ(stored->entries()[1].field(), kNumber);
  auto empty = searcher->fetch_document(DocAddress{0, 1});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entries().empty());
  // The second segment holds one document, so id 1 is the first past its end; the message names
  // the id within the segment.
  auto past = searcher->fetch_document(DocAddress{1, 1});
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().display(), "An invalid argument was passed: 'Failed to lookup Doc #1.'");
}

}  // namespace
}  // namespace sorvane
