/*
 * Drives the two registers through commits, listings and merges, using entries built from metadata
 * alone: an id, a document count and a delete count. The fixture makes such entries and reduces
 * result lists to sorted id numbers, so that expectations don't depend on hash map order. The
 * tests then check which register an entry ends up in, what a listing removes, and which errors a
 * merge gets when no single register holds its segments.
 */
#include "sorvane/indexer/segment_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvane {
namespace {

class SegmentManagerTest : public ::testing::Test {
 protected:
  // The id number becomes the first byte of a 16-byte id, the rest staying zero, so equal numbers
  // mean equal ids. Without deletes the record holds no DeleteMeta at all rather than one counting
  // 0.
  RegisteredSegment entry(uint8_t id, uint32_t max_doc, uint32_t deleted = 0) {
    std::array<uint8_t, 16> bytes{};
    bytes[0] = id;
    std::optional<DeleteMeta> deletes;
    if (deleted > 0) deletes = DeleteMeta{deleted, 1};
    return RegisteredSegment{
        SegmentMeta::track(inventory_, InnerSegmentMeta{SegmentId(bytes), max_doc, deletes}, false), std::nullopt,
        queue_->cursor()};
  }
  static SegmentId id(uint8_t n) {
    std::array<uint8_t, 16> bytes{};
    bytes[0] = n;
    return SegmentId(bytes);
  }
  static std::vector<uint8_t> ids(const std::vector<SegmentMeta>& metas) {
    std::vector<uint8_t> out;
    for (const auto& m : metas) out.push_back(m.id().bytes()[0]);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before manager_, so the manager and its entries are destroyed first.
  SegmentMetaInventory inventory_;
  std::shared_ptr<DeleteQueue> queue_ = DeleteQueue::create();
  SegmentManager manager_;
};

TEST_F(SegmentManagerTest, RegistersAndCommits) {
  manager_.add_uncommitted(entry(1, 5));
  manager_.add_uncommitted(entry(1, 7));  // same id: replaces
  manager_.add_uncommitted(entry(2, 3));
  auto all = manager_.all_entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(manager_.mergeable_metas({}).uncommitted.size(), 2u);

  // Entry 2 is not passed on, so it disappears with the old registers. Entry 3 has 10 - 10 = 0
  // alive documents.
  manager_.commit({entry(1, 7), entry(3, 10, 10), entry(4, 0)});
  EXPECT_TRUE(manager_.mergeable_metas({}).uncommitted.empty());
  // All deleted, or max_doc 0 without deletes: dropped when listed.
  EXPECT_EQ(ids(manager_.committed_metas()), (std::vector<uint8_t>{1}));
  // The listing above erased entries 3 and 4 from the register itself, which leaves one of three.
  EXPECT_EQ(manager_.all_entries().size(), 1u);

  manager_.commit({});
  EXPECT_TRUE(manager_.all_entries().empty());
}

TEST_F(SegmentManagerTest, MergeableMetasLeaveOutSegmentsInMerge) {
  manager_.commit({entry(1, 5), entry(2, 5)});
  manager_.add_uncommitted(entry(3, 5));
  manager_.add_uncommitted(entry(4, 5));
  const MergeableMetas metas = manager_.mergeable_metas({id(2), id(3)});
  EXPECT_EQ(ids(metas.committed), (std::vector<uint8_t>{1}));
  EXPECT_EQ(ids(metas.uncommitted), (std::vector<uint8_t>{4}));
}

TEST_F(SegmentManagerTest, MergesStartAndEndInTheRegisterHoldingAllTheirSegments) {
  const char* not_all = "Merge operation sent for segments that are not all uncommitted or committed.";
  const char* not_found =
      "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, and "
      "can happen after a rollback for instance.";
  manager_.commit({entry(1, 5)});
  manager_.add_uncommitted(entry(2, 5));
  manager_.add_uncommitted(entry(3, 5));

  // Segment 1 is committed and segment 2 is not, so neither register holds both.
  auto mixed = manager_.start_merge({id(1), id(2)});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().kind(), EngineError::Kind::InvalidArgument);
  EXPECT_EQ(*mixed.error().text(), not_all);
  EXPECT_FALSE(manager_.start_merge({id(9)}));

  // Asked for in the reverse of the order they were added.
  auto copies = manager_.start_merge({id(3), id(2)});
  ASSERT_TRUE(copies);
  ASSERT_EQ(copies->size(), 2u);
  EXPECT_EQ((*copies)[0].id(), id(3));  // in the order of the ids

  // Sources all uncommitted, no merged entry: they are only removed.
  auto ended = manager_.end_merge({id(2), id(3)}, std::nullopt);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, SegmentsStatus::Uncommitted);
  EXPECT_TRUE(manager_.mergeable_metas({}).uncommitted.empty());

  // Committed sources get the merged entry in the committed register.
  auto into_committed = manager_.end_merge({id(1)}, entry(5, 5));
  ASSERT_TRUE(into_committed);
  EXPECT_EQ(*into_committed, SegmentsStatus::Committed);
  EXPECT_EQ(ids(manager_.committed_metas()), (std::vector<uint8_t>{5}));

  manager_.remove_all();
  // Segment 5 was committed until remove_all; now the merge fails and entry 6 must not be
  // registered.
  auto after_removal = manager_.end_merge({id(5)}, entry(6, 5));
  ASSERT_FALSE(after_removal);
  EXPECT_EQ(*after_removal.error().text(), not_found);
  EXPECT_TRUE(manager_.all_entries().empty());
}

}  // namespace
}  // namespace sorvane
