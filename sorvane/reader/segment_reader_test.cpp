/*
 * Checks segment opening, field look-ups, the caches and alive sets against small segments written
 * through the index fixture. Tests that expect a reader go through the fixture's `open`, while
 * those that expect opening to fail call `SegmentReader::open` and inspect the error. Damage is
 * made by removing a component file or replacing it with a composite of one section. Several tests
 * rest on the split between the two stages: a missing or unparsable section lets the segment open
 * and shows up when its field is looked up.
 */
#include "sorvane/reader/segment_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sorvane-common/little_endian.h"
#include "sorvane/testing/reader_test_support.h"

namespace sorvane {
namespace {

using testing_support::kId;
using testing_support::kPlain;
using testing_support::kTag;
using testing_support::kTitle;
using testing_support::SegmentOptions;
using testing_support::TestDoc;

// The expected numbers below come from these documents. The titles hold 3, 0 and 1 tokens, 4 in
// total; "a" occurs in doc 0 alone and "b" in docs 0 and 2. Doc 1 is empty, which covers a
// document without any values.
std::vector<TestDoc> three_docs() {
  return {{{"a", "b", "a"}, 10, {"x"}}, {{}, std::nullopt, {}}, {{"b"}, 30, {"x", "y"}}};
}

class SegmentReaderTest : public testing_support::ReaderIndexTest {
 protected:
  // A failed open is reported here and answered with null, so callers assert the pointer before
  // they use it.
  std::shared_ptr<const SegmentReader> open(const Segment& s, std::optional<DeleteBitSet> extra = std::nullopt) {
    auto r = SegmentReader::open(s, std::move(extra));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? *r : nullptr;
  }
  // Replaces a component file by a composite file holding one section.
  void replace_with_section(const Segment& s, SegmentComponent c, Field field, std::vector<uint8_t> bytes) {
    // The new file holds the given field's section and no other, so the remaining fields lose
    // theirs in this component while their sections in the other components stay.
    remove_file(s.relative_path(c));
    auto w = s.open_write(c);
    ASSERT_TRUE(w.ok());
    CompositeFileWriter out(std::move(*w));
    ASSERT_TRUE(out.write_field_section(field, bytes).ok());
    ASSERT_TRUE(out.finish().ok());
  }
};

TEST_F(SegmentReaderTest, ReadsEveryComponent) {
  auto reader = open(write_segment(three_docs()));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->max_doc(), 3u);
  EXPECT_EQ(reader->num_docs(), 3u);
  EXPECT_FALSE(reader->alive_bitset());
  EXPECT_FALSE(reader->delete_opstamp());
  EXPECT_FALSE(reader->is_deleted(1));

  auto title = reader->segment_inverted_index(kTitle);
  ASSERT_TRUE(title.ok());
  EXPECT_EQ((*title)->total_num_tokens(), 4u);
  EXPECT_EQ((*title)->record_option(), RecordOption::WithFreqsAndPositions);
  auto postings = (*title)->read_postings(testing_support::as_span("a"), RecordOption::WithFreqsAndPositions);
  ASSERT_TRUE(postings.ok() && postings->has_value());
  SegmentPostings& a = **postings;
  EXPECT_EQ(a.doc(), 0u);
  EXPECT_EQ(a.term_freq(), 2u);
  std::vector<uint32_t> positions;
  ASSERT_TRUE(a.load_positions(0, positions).ok());
  // The title of doc 0 is "a", "b", "a", so "a" has frequency 2 at positions 0 and 2. No other
  // document contains it, hence the end marker on the next advance.
  EXPECT_EQ(positions, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(a.advance(), TERMINATED);

  // The second ask hands out the cached reader.
  auto again = reader->segment_inverted_index(kTitle);
  ASSERT_TRUE(again.ok());
  // Comparing addresses proves the reader was cached; an equal but newly opened reader would fail.
  EXPECT_EQ(again->get(), title->get());

  auto norms = reader->fieldnorm_reader_for_field(kTitle);
  ASSERT_TRUE(norms.ok() && norms->has_value());
  EXPECT_EQ((*norms)->fieldnorm(0), 3u);
  EXPECT_EQ((*norms)->fieldnorm(1), 0u);

  auto column = fast_field_column_of_type(reader->fast_fields(), "id", columnar::ColumnType::U64);
  ASSERT_TRUE(column.ok());
  EXPECT_TRUE(column->has_value());

  auto store = reader->get_store_reader(kSearchCacheBlocks);
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(store->document_bytes(2).ok());
}

TEST_F(SegmentReaderTest, ConcurrentLookUpsAllGetWorkingReaders) {
  auto reader = open(write_segment(three_docs()));
  ASSERT_TRUE(reader);
  // The slots exist before the threads start and each thread writes its own, so the vector needs
  // no lock. The slots are read after the joins.
  std::vector<std::shared_ptr<const InvertedIndexReader>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      auto index = reader->segment_inverted_index(kTitle);
      if (index.ok()) got[i] = *index;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& index : got) {
    ASSERT_TRUE(index);
    // Each thread's reader must work, even one whose cache entry was replaced by a later insert.
    // "b" is in docs 0 and 2, so its document frequency is 2.
    EXPECT_EQ(index->terms().get(testing_support::as_span("b"))->doc_freq, 2u);
  }
  // Whichever insert won is what later look-ups get.
  EXPECT_EQ(reader->segment_inverted_index(kTitle)->get(), reader->segment_inverted_index(kTitle)->get());
}

TEST_F(SegmentReaderTest, DerivedValuesAreMadeOncePerKeyAndReader) {
  const Segment segment = write_segment(three_docs());
  auto reader = open(segment);
  ASSERT_TRUE(reader);
  // Several racing threads may run their makers at once, so the counter has to be atomic.
  std::atomic<int> made{0};
  auto make = [&made](int value) {
    return [&made, value] {
      made.fetch_add(1);
      return std::make_shared<const int>(value);
    };
  };
  // Racing threads all get the one kept value.
  std::vector<std::shared_ptr<const int>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // Each thread offers a different number under the same key, so any of 0 to 7 may be the one
    // kept.
    threads.emplace_back([&, i] { got[i] = reader->derived<int>("columns", make(static_cast<int>(i))); });
  }
  for (auto& t : threads) t.join();
  // The winner is unpredictable, so the test compares addresses with the first slot and not a
  // fixed value.
  for (const auto& value : got) EXPECT_EQ(value.get(), got.front().get());
  // The race may run between one and eight makers, so the count is sampled here. After it,
  // "columns" must add nothing and "other" exactly one.
  const int made_by_race = made.load();

  EXPECT_EQ(reader->derived<int>("columns", make(99)).get(), got.front().get());
  EXPECT_EQ(*reader->derived<int>("other", make(7)), 7);
  EXPECT_EQ(made.load(), made_by_race + 1);
  // A reader opened afresh over the same segment makes its own.
  auto reopened = open(segment);
  ASSERT_TRUE(reopened);
  // Getting 42 shows that the cache belongs to the reader object and not to the segment, since the
  // first reader still holds another value for this key.
  EXPECT_EQ(*reopened->derived<int>("columns", make(42)), 42);
}

TEST_F(SegmentReaderTest, FieldsWithoutPostingsGetFreshEmptyReaders) {
  // The single document has a title and nothing else, which leaves the tag and id fields indexed
  // but without postings.
  auto reader = open(write_segment({{{"a"}, std::nullopt, {}}}));
  ASSERT_TRUE(reader);
  struct Case {
    Field field;
    RecordOption record;
  } cases[] = {
      {kTag, RecordOption::Basic},    // indexed, no terms in this segment
      {kId, RecordOption::Basic},     // indexed, no terms in this segment
      {kPlain, RecordOption::Basic},  // not indexed
  };
  for (const Case& c : cases) {
    auto first = reader->segment_inverted_index(c.field);
    auto second = reader->segment_inverted_index(c.field);
    ASSERT_TRUE(first.ok() && second.ok()) << c.field;
    EXPECT_EQ((*first)->record_option(), c.record) << c.field;
    EXPECT_EQ((*first)->total_num_tokens(), 0u) << c.field;
    // Both readers are still held here, so different addresses really mean two objects and not
    // reused memory.
    EXPECT_NE(first->get(), second->get()) << c.field;
  }
}

TEST_F(SegmentReaderTest, MissingPositionsFileFailsOnlyTheLookUp) {
  auto reader = open(
      write_segment(three_docs(), SegmentOptions{.with_positions_file = false, .deleted = {}, .delete_opstamp = 7}));
  ASSERT_TRUE(reader);
  // The id field fails as well as the title: the look-up asks for a positions section for any
  // field with postings, whatever its record option.
  for (Field field : {kTitle, kId}) {
    auto index = reader->segment_inverted_index(field);
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().kind(), EngineError::Kind::DataCorruption);
    const std::string name = field == kTitle ? "title" : "id";
    EXPECT_EQ(index.error().data_corruption_record()->comment,
              "Failed to open field " + name + "'s positions in the composite file. Has the schema been modified?");
  }
  // Field norms come from their own component and remain readable.
  EXPECT_TRUE(reader->fieldnorm_reader_for_field(kTitle).ok());
}

TEST_F(SegmentReaderTest, MissingTermSectionIsDataCorruption) {
  Segment s = write_segment(three_docs());
  // The terms file stays a valid composite but names the tag field alone. The title's postings are
  // still present, so its look-up passes the postings check and fails at the term dictionary.
  replace_with_section(s, SegmentComponent::Terms, kTag, {});
  auto reader = open(s);
  ASSERT_TRUE(reader);
  auto index = reader->segment_inverted_index(kTitle);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().kind(), EngineError::Kind::DataCorruption);
  EXPECT_EQ(index.error().data_corruption_record()->comment,
            "Failed to open field title's term dictionary in the composite file. Has the schema been modified?");
}

TEST_F(SegmentReaderTest, DamagedFieldSectionsAreIoErrors) {
  // Builds a twelve-byte section of zeros with the dictionary type in its last four bytes,
  // little-endian. The expected messages show that type 2 is recognised but unsupported, while 7
  // is unknown.
  auto with_type = [](uint32_t type) {
    std::vector<uint8_t> bytes(12, 0);
    store_u32_le(bytes.data() + 8, type);
    return bytes;
  };
  struct Case {
    SegmentComponent component;
    std::vector<uint8_t> section;
    std::string text;
  } cases[] = {
      {SegmentComponent::Terms, with_type(2),
       "Unsupported dictionary type, compiled sorvane with Fst, but got SSTable"},
      {SegmentComponent::Terms, with_type(7), "Unsupported dictionary type, found 7"},
      {SegmentComponent::Postings, {1, 2, 3, 4, 5, 6, 7}, "failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    Segment s = write_segment(three_docs());
    replace_with_section(s, c.component, kTitle, c.section);
    auto reader = open(s);
    // The open succeeds because the composite table is sound; the section's bytes are first
    // interpreted by the look-up.
    ASSERT_TRUE(reader);
    auto index = reader->segment_inverted_index(kTitle);
    ASSERT_FALSE(index.ok()) << c.text;
    EXPECT_EQ(index.error().kind(), EngineError::Kind::IoError) << c.text;
    EXPECT_NE(index.error().display().find(c.text), std::string::npos) << index.error().display();
  }
}

TEST_F(SegmentReaderTest, AliveSets) {
  // A deletes record counting 0 documents reads no delete file (none exists).
  {
    // The delete opstamp is still reported although no document is deleted and no alive set
    // exists.
    Segment s = write_segment(three_docs()).with_delete_meta(0, 5);
    auto reader = open(s);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->num_docs(), 3u);
    EXPECT_FALSE(reader->alive_bitset());
    EXPECT_EQ(reader->delete_opstamp(), std::optional<uint64_t>(5));
  }
  // Stored deletes, then combined with an extra set.
  {
    Segment s =
        write_segment(three_docs(), SegmentOptions{.with_positions_file = true, .deleted = {1}, .delete_opstamp = 9});
    auto reader = open(s);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->num_docs(), 2u);
    EXPECT_EQ(reader->num_deleted_docs(), 1u);
    EXPECT_TRUE(reader->is_deleted(1));
    EXPECT_FALSE(reader->is_deleted(2));
    EXPECT_EQ(reader->delete_opstamp(), std::optional<uint64_t>(9));

    // The stored set drops doc 1 and this one drops doc 2, so only doc 0 survives the
    // intersection.
    AliveBitsBuilder extra = AliveBitsBuilder::all_alive(3);
    extra.delete_doc(2);
    auto both = open(s, extra.freeze());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->num_docs(), 1u);
    EXPECT_TRUE(both->is_deleted(1));
    EXPECT_TRUE(both->is_deleted(2));
  }
  // Only an extra set.
  {
    // No deletes are stored here, so the extra set alone decides and leaves 2 of 3 documents.
    AliveBitsBuilder extra = AliveBitsBuilder::all_alive(3);
    extra.delete_doc(0);
    auto reader = open(write_segment(three_docs()), extra.freeze());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->num_docs(), 2u);
    EXPECT_TRUE(reader->is_deleted(0));
  }
}

TEST_F(SegmentReaderTest, DeleteFileOfAnotherSizeIsDataCorruption) {
  // The meta must count at least one deleted document, or the delete file would not be read. The
  // file written next covers 200 documents while the segment has 3, and the error has to name that
  // file.
  Segment s = write_segment(three_docs()).with_delete_meta(1, 4);
  AliveBitsBuilder alive = AliveBitsBuilder::all_alive(200);
  alive.delete_doc(150);
  ASSERT_TRUE(write_delete_file(s, alive).ok());
  auto reader = SegmentReader::open(s);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.error().kind(), EngineError::Kind::DataCorruption);
  EXPECT_EQ(reader.error().data_corruption_record()->filepath, Path(s.relative_path(SegmentComponent::Delete)));
}

TEST_F(SegmentReaderTest, MissingFilesFailTheOpen) {
  // The positions file is left out of this list because a segment opens without it. Each round
  // writes a new segment, so one removal cannot affect the next.
  for (SegmentComponent c : {SegmentComponent::Terms, SegmentComponent::Store, SegmentComponent::Postings,
                             SegmentComponent::FastFields, SegmentComponent::FieldNorms}) {
    Segment s = write_segment(three_docs());
    remove_file(s.relative_path(c));
    auto reader = SegmentReader::open(s);
    ASSERT_FALSE(reader.ok()) << s.relative_path(c);
    EXPECT_EQ(reader.error().kind(), EngineError::Kind::OpenReadError) << s.relative_path(c);
  }
  // A deletes record whose file is missing.
  Segment s = write_segment(three_docs()).with_delete_meta(1, 4);
  auto reader = SegmentReader::open(s);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.error().kind(), EngineError::Kind::OpenReadError);
}

}  // namespace
}  // namespace sorvane
