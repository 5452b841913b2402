/*
 * Drives a SegmentUpdater over an index in a temporary directory and checks when merges start,
 * what they leave in the registers and in meta.json, and how they meet a commit or a kill. The
 * fixture stands in for the writer and its workers: it writes segments, hands them over, draws
 * stamps from the shared counter and queues deletes. The index's directory is wrapped in a
 * FaultyDirectory, whose hook lets StoreGate hold a merge at a known point. Merges end in the
 * background, so tests wait for the inventory to empty before reading the outcome.
 */
#include "sorvane/indexer/segment_updater.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "sorvane/directory/mmap_directory.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/testing/test_segment.h"
#include "sorvane/query/enable_scoring.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/faulty_directory.h"

namespace sorvane {
namespace {

using testing_support::FaultyDirectory;

constexpr Field kUpdaterKey = 0;

// The key field is the first and only one added, so its id is 0, which is the value kUpdaterKey
// hard-codes. A field added in front of it would make the documents and the queries below use the
// wrong one.
Schema key_schema() {
  SchemaBuilder b;
  (void)b.add_field(
      {"key", FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, true, "raw"}, true, {}, false})});
  return std::move(b).build();
}

DefaultDocument updater_doc(const std::string& key) {
  DefaultDocument doc;
  doc.add_text(kUpdaterKey, key);
  return doc;
}

// Holds the first thread that opens a ".store" file for writing until
// released.
class StoreGate {
 public:
  // The hook keeps a plain pointer to the gate, so the gate has to outlive every write that may
  // open a store file. Arm it only after the source segments are written, or their own store files
  // would take the single hold.
  void arm(const FaultyDirectory::Faults& faults) {
    faults.set_open_write_hook([this](const Path& path) {
      const std::string name = path.native();
      // The length test comes first because the subtraction is unsigned: for a shorter name it
      // would wrap around and compare would throw. For "ab.store", 8 characters, the comparison
      // starts at 2.
      if (name.size() < 6 || name.compare(name.size() - 6, 6, ".store") != 0) return;
      std::unique_lock lock(mutex_);
      if (used_) return;
      used_ = true;
      entered_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so another thread opening a store file meanwhile gets in, sees
      // used_ and passes. If release() came first, released_ is already set and the wait returns
      // at once.
      changed_.wait(lock, [&] { return released_; });
    });
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false;
  bool entered_ = false;
  bool released_ = false;
};

class SegmentUpdaterTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto dir = create_temp_mmap_directory();
    ASSERT_TRUE(dir);
    dir_.emplace(std::move(*dir));
    auto faulty = std::make_unique<FaultyDirectory>(dir_->clone());
    // The handle on the faults is taken before the directory is moved into the index; afterwards
    // the fixture has no other way to set or clear a hook.
    faults_ = faulty->faults();
    IndexBuilder builder;
    builder.schema = key_schema();
    auto index = create_index_in_dir(std::move(builder), std::move(faulty));
    ASSERT_TRUE(index) << index.error().display();
    index_.emplace(std::move(*index));
    auto meta = index_->load_metas();
    ASSERT_TRUE(meta);
    auto updater = SegmentUpdater::create(*index_, std::move(*meta), queue_->cursor(), opstamps_);
    ASSERT_TRUE(updater) << updater.error().display();
    updater_ = std::move(*updater);
  }
  void TearDown() override {
    // The hook goes first because it may point to a gate that was local to the test body. The
    // updater is dropped only once no merge is in flight; the test that uses an IndexWriter has
    // already reset it, hence the check.
    faults_.clear();
    if (updater_) {
      updater_->merge_inventory().wait_until([](size_t live) { return live == 0; });
      updater_.reset();
    }
    TempDirTest::TearDown();
  }

  // A finished segment of one document per key, as a worker registers it.
  RegisteredSegment segment_of(const std::vector<std::string>& keys) {
    std::vector<DefaultDocument> docs;
    for (const auto& k : keys) docs.push_back(updater_doc(k));
    auto meta = testing_support::write_test_segment(*index_, docs);
    EXPECT_TRUE(meta) << meta.error().display();
    meta->untrack_temp_docstore();
    // The entry gets its delete cursor when it is built. A delete queued later still reaches the
    // segment, which the test with a commit during a merge depends on.
    return RegisteredSegment{*meta, std::nullopt, queue_->cursor()};
  }
  // Waits for the registration, not for a merge it may have started; use wait_for_merges() for
  // that.
  void add(RegisteredSegment entry) { ASSERT_TRUE(updater_->add_segment(std::move(entry)).wait()); }
  uint64_t commit(std::optional<std::string> payload = std::nullopt) {
    // The stamp is drawn at the call, so it is higher than that of any push_delete() made before
    // it, and the commit covers those deletes.
    const uint64_t opstamp = opstamps_->fetch_add(1);
    auto r = updater_->commit(opstamp, std::move(payload)).wait();
    EXPECT_TRUE(r) << r.error().display();
    return opstamp;
  }
  void push_delete(const std::string& key) {
    auto weight = TermQuery(Term::from_field_text(kUpdaterKey, key), RecordOption::Basic)
                      .build_weight(EnableScoring::disabled(index_->schema()));
    ASSERT_TRUE(weight);
    queue_->push(QueuedDelete{opstamps_->fetch_add(1), std::shared_ptr<const Weight>(std::move(*weight))});
  }
  void wait_for_merges() const {
    // Zero live merges also holds before the first one starts. Call this after the add or commit
    // has been answered, since the updater starts the policy's merges within that task.
    updater_->merge_inventory().wait_until([](size_t live) { return live == 0; });
  }
  IndexMeta meta_json() const {
    auto m = index_->load_metas();
    EXPECT_TRUE(m);
    return std::move(*m);
  }

  std::optional<MmapDirectory> dir_;
  FaultyDirectory::Faults faults_;
  std::optional<Index> index_;
  std::shared_ptr<DeleteQueue> queue_ = DeleteQueue::create();
  std::shared_ptr<std::atomic<uint64_t>> opstamps_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<SegmentUpdater> updater_;
};

TEST_F(SegmentUpdaterTest, EightSmallSegmentsMergeOnceAndANinthWaitsOutsideTheMerge) {
  add(segment_of({"a"}));
  EXPECT_EQ(updater_->merges_started(), 0u);  // a lone segment without deletes
  EXPECT_EQ(opstamps_->load(), 1u);           // yet a stamp is drawn
  // Queued back to back: the ninth registers while the merge of the eight
  // is still running (its end comes after on the same thread).
  std::vector<FutureResult<void>> adds;
  for (int i = 1; i < 9; ++i) adds.push_back(updater_->add_segment(segment_of({"k" + std::to_string(i)})));
  for (auto& f : adds) ASSERT_TRUE(std::move(f).wait());
  wait_for_merges();
  EXPECT_EQ(updater_->merges_started(), 1u);
  // The empty argument names no segment as in merge, so nothing is held back from the listing.
  const MergeableMetas metas = updater_->segment_manager().mergeable_metas({});
  std::vector<uint32_t> max_docs;
  for (const auto& m : metas.uncommitted) max_docs.push_back(m.max_doc());
  std::sort(max_docs.begin(), max_docs.end());
  EXPECT_EQ(max_docs, (std::vector<uint32_t>{1, 8}));
  EXPECT_EQ(opstamps_->load(), 10u);  // nine adds and the end of the merge
}

TEST_F(SegmentUpdaterTest, CommittedAndUncommittedSegmentsAreOfferedSeparately) {
  for (int i = 0; i < 4; ++i) add(segment_of({"c" + std::to_string(i)}));
  commit();
  for (int i = 0; i < 4; ++i) add(segment_of({"u" + std::to_string(i)}));
  wait_for_merges();
  // Eight segments of this size would start a merge if they were pooled, as the test above shows.
  // Four committed and four uncommitted ones stay below that number on each side.
  EXPECT_EQ(updater_->merges_started(), 0u);
}

TEST_F(SegmentUpdaterTest, ACommitDuringAMergeGetsTheMergedSegmentWithItsDeletes) {
  std::vector<RegisteredSegment> entries;
  for (int i = 0; i < 8; ++i) entries.push_back(segment_of({"k" + std::to_string(i), "shared"}));
  StoreGate gate;
  gate.arm(faults_);
  for (RegisteredSegment& entry : entries) add(std::move(entry));
  gate.wait_entered();  // the merge is writing its new segment
  push_delete("k3");
  const uint64_t committed = commit("after delete");
  // The commit goes through while the merge is held, because the updater thread does not wait on
  // merges. The sources are still registered, so meta.json lists all eight.
  EXPECT_EQ(meta_json().segments.size(), 8u);
  gate.release();
  wait_for_merges();

  const IndexMeta meta = meta_json();
  ASSERT_EQ(meta.segments.size(), 1u);
  // Eight sources of two documents give 16. The merge had copied its entries before the delete of
  // "k3" was queued, so that document is in the merged segment and is marked deleted there, which
  // leaves 15 alive.
  EXPECT_EQ(meta.segments[0].max_doc(), 16u);
  EXPECT_EQ(meta.segments[0].num_deleted_docs(), 1u);
  // Replacing the sources rewrites meta.json without a new commit, so the stamp and the payload of
  // the last commit must survive.
  EXPECT_EQ(meta.opstamp, committed);
  EXPECT_EQ(meta.payload, std::optional<std::string>("after delete"));
  auto reader = IndexReader::open(*index_);
  ASSERT_TRUE(reader);
  auto count = [&](const std::string& key) {
    return *TermQuery(Term::from_field_text(kUpdaterKey, key), RecordOption::Basic).count(*reader->searcher());
  };
  EXPECT_EQ(count("k3"), 0u);
  EXPECT_EQ(count("k4"), 1u);
  EXPECT_EQ(count("shared"), 8u);
}

TEST_F(SegmentUpdaterTest, SourcesWithoutAliveDocumentsMergeIntoNothing) {
  RegisteredSegment a = segment_of({"a"});
  RegisteredSegment b = segment_of({"b", "c"});
  // Marks every document as deleted, 1 of 1 here and 2 of 2 below, so the merge finds nothing
  // alive to write.
  a.meta = a.meta.with_delete_meta(1, 0);
  b.meta = b.meta.with_delete_meta(2, 0);
  // The ids are read before the entries are moved into the updater.
  const std::vector<SegmentId> ids = {a.id(), b.id()};
  add(std::move(a));
  add(std::move(b));
  auto merged = updater_->start_merge(updater_->submit(ids)).wait();
  ASSERT_TRUE(merged) << merged.error().display();
  EXPECT_FALSE(merged->has_value());
  wait_for_merges();
  EXPECT_TRUE(updater_->segment_manager().all_entries().empty());
}

TEST_F(SegmentUpdaterTest, AMergeFinishingAfterTheWriterWentAnswersKilled) {
  add(segment_of({"a"}));
  add(segment_of({"b"}));
  commit();
  const auto before = index_->directory().atomic_read(kMetaFileName);
  std::vector<SegmentId> ids;
  for (const auto& m : meta_json().segments) ids.push_back(m.id());
  // Killing before the merge starts fixes the order: the merge cannot hand over its result first,
  // so the answer does not depend on timing.
  updater_->kill();
  auto merged = updater_->start_merge(updater_->submit(ids)).wait();
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().display(), "System error.'Segment updater killed'");
  EXPECT_EQ(*index_->directory().atomic_read(kMetaFileName), *before);
  EXPECT_FALSE(updater_->add_segment(segment_of({"c"})).wait());
}

TEST_F(SegmentUpdaterTest, AnExplicitMergeThroughTheWriterLeavesOneSegmentWithoutTheDeleted) {
  // The writer brings its own updater, so the fixture's is dropped first and two of them never
  // manage the same index.
  updater_.reset();
  auto created = IndexWriter::new_with_budget(*index_, 15'000'000, [] { return IoResult<size_t>(size_t{1}); });
  ASSERT_TRUE(created);
  IndexWriter& w = *created;
  auto none = w.merge({}).wait();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(w.add_document(updater_doc("r" + std::to_string(round))));
    ASSERT_TRUE(w.add_document(updater_doc("x" + std::to_string(round))));
    ASSERT_TRUE(w.commit());
  }
  ASSERT_TRUE(w.delete_term(Term::from_field_text(kUpdaterKey, "x1")));
  ASSERT_TRUE(w.commit());
  std::vector<SegmentId> ids;
  for (const auto& m : meta_json().segments) ids.push_back(m.id());
  ASSERT_EQ(ids.size(), 3u);
  auto merged = w.merge(ids).wait();
  ASSERT_TRUE(merged) << merged.error().display();
  ASSERT_TRUE(merged->has_value());
  // Three rounds of three documents make nine. The delete of "x1" was committed before the merge,
  // so the merge leaves that document out and max_doc is 8, not 9 with one marked deleted.
  EXPECT_EQ((*merged)->max_doc(), 8u);
  const IndexMeta meta = meta_json();
  ASSERT_EQ(meta.segments.size(), 1u);
  EXPECT_EQ(meta.segments[0].id(), (*merged)->id());
  // Collecting garbage before the reader opens shows that the files the merged segment needs are
  // kept.
  ASSERT_TRUE(w.garbage_collect_files().wait());
  auto reader = IndexReader::open(*index_);
  ASSERT_TRUE(reader);
  auto count = [&](const std::string& key) {
    return *TermQuery(Term::from_field_text(kUpdaterKey, key), RecordOption::Basic).count(*reader->searcher());
  };
  EXPECT_EQ(count("r1"), 2u);
  EXPECT_EQ(count("x0"), 1u);
  EXPECT_EQ(count("x1"), 0u);
}

}  // namespace
}  // namespace sorvane
