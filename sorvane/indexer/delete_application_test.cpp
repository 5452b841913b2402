/*
 * Exercises the two ways queued deletes reach a segment. A freshly written segment is filtered by
 * compute_deleted_bitset, which weighs each document's opstamp against the delete's; a registered
 * one goes through apply_deletes_to_segment, which works up to a target opstamp and records the
 * result in the entry's meta and a delete file. The fixture writes real segments into a temporary
 * index and feeds one shared DeleteQueue. The tests take their cursor before pushing, because a
 * later cursor would miss deletes already moved into a block.
 */
#include "sorvane/indexer/delete_application.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/query/enable_scoring.h"
#include "sorvane/query/term_query.h"

namespace sorvane {
namespace {

constexpr Field kDeleteTag = 0;

Schema tag_schema() {
  SchemaBuilder b;
  (void)b.add_field(
      {"tag", FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, true, "raw"}, false, {}, false})});
  return std::move(b).build();
}

DefaultDocument tagged(const std::string& tag) {
  DefaultDocument doc;
  doc.add_text(kDeleteTag, tag);
  return doc;
}

class DeleteApplicationTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto index = testing_support::create_test_index(tag_schema());
    ASSERT_TRUE(index) << index.error().display();
    index_.emplace(std::move(*index));
  }
  // Documents are written in the order of the tags, and the tests rely on document ids following
  // that order: segment_of({"a", "b"}) gives "a" id 0 and "b" id 1.
  Segment segment_of(const std::vector<std::string>& tags) {
    std::vector<DefaultDocument> docs;
    for (const auto& t : tags) docs.push_back(tagged(t));
    auto meta = testing_support::write_test_segment(*index_, docs);
    EXPECT_TRUE(meta) << meta.error().display();
    return Segment(*index_, *meta);
  }
  void push_delete(uint64_t opstamp, const std::string& tag) {
    auto weight = TermQuery(Term::from_field_text(kDeleteTag, tag), RecordOption::Basic)
                      .build_weight(EnableScoring::disabled(index_->schema()));
    ASSERT_TRUE(weight);
    queue_->push(QueuedDelete{opstamp, std::shared_ptr<const Weight>(std::move(*weight))});
  }
  // Ids come out in ascending order, so results can be compared directly with a literal list.
  static std::vector<uint32_t> deleted_docs(const DeleteBitSet& alive) {
    std::vector<uint32_t> out;
    for (uint32_t d = 0; d < alive.num_bits(); ++d) {
      if (!alive.is_alive(d)) out.push_back(d);
    }
    return out;
  }
  // Compares bare file names at any depth, so the check does not depend on where under the
  // temporary folder the index puts its files.
  bool in_index_folder(const std::string& name) const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmpdir_)) {
      if (e.path().filename() == name) return true;
    }
    return false;
  }

  std::optional<Index> index_;
  std::shared_ptr<DeleteQueue> queue_ = DeleteQueue::create();
};

TEST_F(DeleteApplicationTest, NewSegmentDeletesOnlyDocumentsOlderThanTheDelete) {
  const Segment segment = segment_of({"x", "x", "x"});
  // Delete 6 matches all three documents by tag, but of the stamps 5, 7 and 8 only 5 is below 6,
  // so document 0 alone goes.
  const std::vector<uint64_t> doc_opstamps = {5, 7, 8};
  DeleteQueueCursor cursor = queue_->cursor();
  push_delete(6, "x");
  push_delete(9, "x");  // later than every document: left for the commit
  auto alive = compute_deleted_bitset(segment, cursor, doc_opstamps);
  ASSERT_TRUE(alive) << alive.error().display();
  ASSERT_TRUE(alive->has_value());
  EXPECT_EQ(deleted_docs(**alive), (std::vector<uint32_t>{0}));
  // The cursor has moved past delete 6 and stands on 9, so whoever continues from it neither
  // repeats the first nor loses the second.
  ASSERT_TRUE(cursor.current_block_ready());
  EXPECT_EQ(cursor.current().opstamp, 9u);
}

TEST_F(DeleteApplicationTest, NewSegmentWithoutMatchesOrDeletesHasNoAliveSet) {
  const Segment segment = segment_of({"x", "y"});
  DeleteQueueCursor cursor = queue_->cursor();
  auto none_queued = compute_deleted_bitset(segment, cursor, std::vector<uint64_t>{1, 2});
  ASSERT_TRUE(none_queued);
  EXPECT_FALSE(none_queued->has_value());
  push_delete(3, "z");
  // The same cursor serves both calls: having met the end of the queue, it stays usable and can
  // reach the delete pushed since.
  auto no_match = compute_deleted_bitset(segment, cursor, std::vector<uint64_t>{1, 2});
  ASSERT_TRUE(no_match);
  EXPECT_FALSE(no_match->has_value());
}

TEST_F(DeleteApplicationTest, RegisteredSegmentGetsADeleteFileNamedByTheTarget) {
  // 10 documents: a a a b b c c c c c.
  const Segment segment = segment_of({"a", "a", "a", "b", "b", "c", "c", "c", "c", "c"});
  RegisteredSegment entry{segment.meta(), std::nullopt, queue_->cursor()};
  push_delete(3, "a");
  // The Segment is rebuilt from entry.meta before each call, because the previous call may have
  // replaced that meta with one that names a newer delete file.
  ASSERT_TRUE(apply_deletes_to_segment(Segment(*index_, entry.meta), entry, 3));
  EXPECT_EQ(entry.meta.num_deleted_docs(), 3u);

  // b matches two more documents; a again matches only deleted ones.
  push_delete(4, "b");
  push_delete(5, "a");
  push_delete(9, "c");  // after the target: not applied
  ASSERT_TRUE(apply_deletes_to_segment(Segment(*index_, entry.meta), entry, 5));
  ASSERT_TRUE(entry.meta.deletes());
  // Three documents from the first round plus the two tagged b make 5; the second delete of a adds
  // nothing to the count.
  EXPECT_EQ(entry.meta.deletes()->num_deleted_docs, 5u);
  EXPECT_EQ(entry.meta.deletes()->opstamp, 5u);
  // The number in the name is the target opstamp, 5, although the last delete that removed
  // anything was stamped 4.
  const std::string file = entry.meta.id().short_form() + ".5.del";
  EXPECT_TRUE(in_index_folder(file));
  auto stored = open_delete_file(Segment(*index_, entry.meta));
  ASSERT_TRUE(stored);
  EXPECT_EQ(deleted_docs(**stored), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

  // The same target again: up to date, nothing read or written.
  const SegmentMeta before = entry.meta;
  ASSERT_TRUE(apply_deletes_to_segment(Segment(*index_, entry.meta), entry, 5));
  EXPECT_TRUE(entry.meta.same_record(before));
}

TEST_F(DeleteApplicationTest, DeletesOfAlreadyDeletedDocumentsWriteNothing) {
  const Segment segment = segment_of({"a", "b"});
  RegisteredSegment entry{segment.meta(), std::nullopt, queue_->cursor()};
  push_delete(3, "a");
  ASSERT_TRUE(apply_deletes_to_segment(Segment(*index_, entry.meta), entry, 3));
  const SegmentMeta after_first = entry.meta;
  // Matches only document 0, which is already gone, so the target moves to 4 while the record and
  // its file stay at 3.
  push_delete(4, "a");
  ASSERT_TRUE(apply_deletes_to_segment(Segment(*index_, entry.meta), entry, 4));
  EXPECT_TRUE(entry.meta.same_record(after_first));  // still the record of opstamp 3
  EXPECT_EQ(entry.meta.delete_opstamp(), 3u);
}

TEST_F(DeleteApplicationTest, KnownDeletesOfANewSegmentCarryIntoItsFirstDeleteFile) {
  const Segment segment = segment_of({"a", "b", "c"});
  DeleteQueueCursor worker_cursor = queue_->cursor();
  push_delete(2, "a");
  // The document stamped 5 matters here: without it delete 2 would be later than every document
  // and would be left for the commit. Document 0, stamped 0, is the one removed.
  auto alive = compute_deleted_bitset(segment, worker_cursor, std::vector<uint64_t>{0, 1, 5});
  ASSERT_TRUE(alive && alive->has_value());
  // The worker's cursor is past delete 2, so the removal of document 0 can reach the delete file
  // only through the alive set handed over here.
  RegisteredSegment entry{segment.meta(), *alive, worker_cursor};
  push_delete(6, "c");
  ASSERT_TRUE(apply_deletes_to_segment(Segment(*index_, entry.meta), entry, 6));
  auto stored = open_delete_file(Segment(*index_, entry.meta));
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ(deleted_docs(**stored), (std::vector<uint32_t>{0, 2}));
}

}  // namespace
}  // namespace sorvane
