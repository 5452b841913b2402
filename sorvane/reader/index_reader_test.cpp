/*
 * Exercises opening, reloading and dropping a reader on segments written to a temporary directory,
 * then document fetching, statistics and warming on the searchers it hands out. The reader's watch
 * also reloads in the background, so settle() waits for the first such reload where it would
 * disturb later checks. The timing tests steer reloads through the install hook with a mutex and a
 * condition variable. What a hook captures is declared before the reader, so that it outlives the
 * reader.
 */
#include "sorvane/reader/index_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sorvane/reader/searcher.h"
#include "sorvane/reader/warming.h"
#include "sorvane/testing/reader_test_support.h"
#include "sorvane/testing/test_support.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::kId;
using testing_support::kTitle;
using testing_support::TestDoc;

// Keeps segment ordinal order, so comparing the result also checks the order recorded in
// meta.json.
std::vector<SegmentId> segment_ids(const Searcher& searcher) {
  std::vector<SegmentId> ids;
  for (const auto& r : searcher.segment_readers()) ids.push_back(r->segment_id());
  return ids;
}

class IndexReaderTest : public testing_support::ReaderIndexTest {
 protected:
  IndexReader open_reader(IndexReader::BeforeInstallHook hook = nullptr) {
    auto reader = IndexReader::open(index(), std::move(hook));
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().display());
    return std::move(*reader);
  }
  // The watcher's first poll reloads once right after the reader opens;
  // waits for that reload (generation 1).
  static void settle(const IndexReader& reader) {
    // Tests for exactly 1, so it has to run before an explicit reload() moves the generation
    // further.
    ASSERT_TRUE(eventually([&] { return reader.searcher()->generation()->generation_id == 1; }));
  }
};

TEST_F(IndexReaderTest, GenerationsFollowMetaJson) {
  // The watcher's first reload is held until generation 0 has been read.
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  IndexReader reader = open_reader([&](const Searcher& searcher) {
    // Only the watcher's first reload is held; the explicit reload below builds generation 2 and
    // passes straight through.
    if (searcher.generation()->generation_id != 1) return;
    std::unique_lock lock(mutex);
    released_changed.wait(lock, [&] { return released; });
  });
  auto first = reader.searcher();
  EXPECT_EQ(first->generation()->generation_id, 0u);
  EXPECT_TRUE(first->segment_readers().empty());
  {
    // The flag changes under the mutex that the waiter holds while testing it, so the wakeup
    // cannot be missed.
    std::lock_guard lock(mutex);
    released = true;
  }
  released_changed.notify_all();
  settle(reader);

  Segment a = write_segment({{{"a"}, 1, {}}});
  Segment b = write_segment({{{"b"}, 2, {}}, {{"c"}, 3, {}}});
  // Committed in the reverse of the order written, so the id check below cannot pass by order of
  // creation. Ordinal 0 is then b, which has two documents.
  commit({b, a});
  ASSERT_TRUE(reader.reload().ok());
  auto second = reader.searcher();
  EXPECT_EQ(second->generation()->generation_id, 2u);
  EXPECT_EQ(segment_ids(*second), (std::vector<SegmentId>{b.id(), a.id()}));
  EXPECT_EQ(second->generation()->segments.size(), 2u);
  EXPECT_EQ(second->segment_reader(0).max_doc(), 2u);
  // Each segment reader has its own store reader.
  EXPECT_NE(&second->store_reader(0), &second->store_reader(1));
  // The searcher taken before is unchanged.
  EXPECT_TRUE(first->segment_readers().empty());
  // Only the reader held generation 1, so it went away when generation 2 was installed. Generation
  // 0 lives on through first until the reset below.
  EXPECT_EQ(reader.generation_inventory().live_count(), 2u);  // generations 0 and 2
  first.reset();
  EXPECT_EQ(reader.generation_inventory().live_count(), 1u);
}

TEST_F(IndexReaderTest, FailedReloadKeepsTheSearcher) {
  add_segment({{{"a"}, 1, {}}});
  IndexReader reader = open_reader();
  // Without this wait the watcher's first reload could install a different searcher after before
  // was taken, and the pointer comparison at the end would fail.
  settle(reader);
  auto before = reader.searcher();
  Segment broken = write_segment({{{"b"}, 2, {}}});
  // meta.json will list a segment whose postings file is missing, so the reload fails while
  // opening segments, before anything is installed.
  remove_file(broken.relative_path(SegmentComponent::Postings));
  committed_.push_back(broken);
  commit(committed_);
  auto reloaded = reader.reload();
  ASSERT_FALSE(reloaded.ok());
  EXPECT_EQ(reloaded.error().kind(), EngineError::Kind::OpenReadError);
  // Compares addresses: the very same searcher has to remain, not an equal one built anew.
  EXPECT_EQ(reader.searcher().get(), before.get());
}

TEST_F(IndexReaderTest, OldSearcherReadsAfterReloadAndCollection) {
  Segment a = add_segment({{{"old", "doc"}, 5, {}}});
  IndexReader reader = open_reader();
  settle(reader);
  auto old = reader.searcher();

  // Emptying the list makes the next add_segment() commit the new segment alone, which leaves a
  // out of meta.json.
  committed_.clear();
  add_segment({{{"new"}, 6, {}}});
  a = write_segment({});  // drop the last handle to a's meta record
  ASSERT_TRUE(reader.reload().ok());
  auto gc = index().directory().garbage_collect(index().living_files());
  ASSERT_TRUE(gc.ok());
  // Proves that the collection removed the file, so the fetch below can only be served from what
  // the old searcher already has open.
  ASSERT_FALSE(std::filesystem::exists(root() / segment_ids(*old)[0].short_form().append(".store")));

  auto doc = old->fetch_document(DocAddress{0, 0});
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  // The two entries are the title and the id.
  EXPECT_EQ(doc->entries().size(), 2u);
  auto index_a = old->segment_reader(0).segment_inverted_index(kTitle);
  ASSERT_TRUE(index_a.ok());
  EXPECT_EQ((*index_a)->total_num_tokens(), 2u);
  EXPECT_EQ(segment_ids(*reader.searcher()).size(), 1u);
}

// Polls every 20 ms, so that a commit reaches the reader through the watch well within the tests'
// waits.
class WatchedIndexReaderTest : public IndexReaderTest {
 protected:
  std::chrono::milliseconds poll_interval() const override { return 20ms; }
};

TEST_F(WatchedIndexReaderTest, ReloadsWhenMetaJsonChanges) {
  IndexReader reader = open_reader();
  add_segment({{{"a"}, 1, {}}});
  // No reload() is called here, so only the watch can bring the segment in.
  EXPECT_TRUE(eventually([&] { return reader.searcher()->segment_readers().size() == 1; }));
}

// A watcher reload that read the older meta.json and is slow to install
// must not replace the searcher of an explicit reload that followed a newer
// commit.
TEST_F(WatchedIndexReaderTest, SlowWatcherReloadNeverHidesALaterCommit) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, explicit_done = false, hook_returned = false;
  auto hook = [&](const Searcher& searcher) {
    std::unique_lock lock(mutex);
    // Holds only the first searcher with exactly one segment, the one a watcher reload builds
    // after the first commit. The empty searcher before it and the two-segment one after it return
    // at once.
    if (searcher.segment_readers().size() != 1 || entered) return;
    entered = true;
    cv.notify_all();
    // The wait has to be bounded. This hook runs under the reader's reload mutex, so the explicit
    // reload cannot finish and set explicit_done until the hook returns; the one second running
    // out is what lets the test continue.
    cv.wait_for(lock, 1s, [&] { return explicit_done; });
    hook_returned = true;
    cv.notify_all();
  };
  IndexReader reader = open_reader(hook);
  add_segment({{{"a"}, 1, {}}});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return entered; }));
  }
  add_segment({{{"b"}, 2, {}}});
  // Waits for the held watcher reload to finish, then reads the newer meta.json with both
  // segments.
  ASSERT_TRUE(reader.reload().ok());
  {
    std::unique_lock lock(mutex);
    explicit_done = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return hook_returned; }));
  }
  // Room for an unserialised install to land; the next poll that could
  // mend it only runs after the watcher's callback has returned.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(reader.searcher()->segment_readers().size(), 2u);
}

// Dropping the reader while a watcher reload runs its hook waits for that
// hook: what the hook uses may end right after the reader does.
TEST_F(WatchedIndexReaderTest, DroppingTheReaderWaitsForAWatcherReloadInProgress) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, released = false, dropped = false, dropped_before_hook_returned = false;
  auto hook = [&](const Searcher& searcher) {
    std::unique_lock lock(mutex);
    if (searcher.segment_readers().size() != 1 || entered) return;
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    // Sampled under the mutex as the hook's last step, so it is true only if the reader's
    // destructor finished while the hook was still running.
    dropped_before_hook_returned = dropped;
  };
  auto reader = std::make_unique<IndexReader>(open_reader(hook));
  add_segment({{{"a"}, 1, {}}});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return entered; }));
  }
  // The drop needs its own thread: it blocks until the hook returns, and the hook returns only
  // after this thread sets released.
  std::thread dropper([&] {
    reader.reset();
    std::lock_guard lock(mutex);
    dropped = true;
    cv.notify_all();
  });
  {
    // The drop must not finish while the hook is held; give it the chance
    // to, then let the hook go either way.
    std::unique_lock lock(mutex);
    // Expected to run the full 200 ms; waking earlier means that the drop did not wait.
    cv.wait_for(lock, 200ms, [&] { return dropped; });
    released = true;
    cv.notify_all();
  }
  dropper.join();
  EXPECT_FALSE(dropped_before_hook_returned);
}

TEST_F(IndexReaderTest, FetchDocument) {
  // The middle document has neither title nor id. It stores no value but still takes doc id 1, so
  // the last one is doc id 2.
  add_segment({{{"a", "b"}, 1, {}}, {{}, std::nullopt, {}}, {{"last"}, 3, {}}});
  add_segment({});
  IndexReader reader = open_reader();
  auto searcher = reader.searcher();

  auto empty_doc = searcher->fetch_document(DocAddress{0, 1});
  ASSERT_TRUE(empty_doc.ok());
  EXPECT_TRUE(empty_doc->entries().empty());

  auto last = searcher->fetch_document(DocAddress{0, 2});
  ASSERT_TRUE(last.ok());
  ASSERT_EQ(last->entries().size(), 2u);
  // Entries come back in the order they were added when the segment was written, title before id.
  EXPECT_EQ(last->entries()[0].field(), kTitle);
  EXPECT_EQ(last->entries()[1].field(), kId);

  struct Case {
    DocAddress address;
    std::string text;
  } failures[] = {
      {{0, 3}, "Failed to lookup Doc #3."},  // one past the last
      {{1, 0}, "Failed to lookup Doc #0."},  // a segment storing no document
  };
  // A bad doc id comes back as an error, whereas a segment ordinal out of range is fatal in
  // fetch_document() and so is not tried here.
  for (const Case& c : failures) {
    auto doc = searcher->fetch_document(c.address);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.error().kind(), EngineError::Kind::InvalidArgument);
    EXPECT_EQ(*doc.error().text(), c.text);
  }
}

TEST_F(IndexReaderTest, StatisticsSumOverSegments) {
  add_segment({{{"a", "b", "a"}, 1, {}}, {{"b"}, 2, {}}});
  // Deletes this segment's only document, which still counts in the figures below. Tokens are 3 +
  // 1 for the first segment plus 2 here, giving 6, and "b" is in 2 + 1 = 3 documents.
  add_segment({{{"b", "c"}, 3, {}}}, testing_support::SegmentOptions{true, {0}, 3});
  IndexReader reader = open_reader();
  auto searcher = reader.searcher();
  EXPECT_EQ(searcher->total_num_docs().value(), 3u);  // deleted documents count
  EXPECT_EQ(searcher->total_num_tokens(kTitle).value(), 6u);
  struct Case {
    Term term;
    uint64_t doc_freq;
  } cases[] = {
      {Term::from_field_text(kTitle, "b"), 3},
      {Term::from_field_text(kTitle, "a"), 1},
      {Term::from_field_text(kTitle, "zzz"), 0},
      {Term::from_field_u64(kId, 3), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(searcher->doc_freq(c.term).value(), c.doc_freq) << c.term.as_bytes();
}

// The document frequency sums the dictionaries' counts, a segment without
// the term adding 0; no segment at all gives 0.
TEST_F(IndexReaderTest, DocFreqSumsSegmentsHoldingTheTerm) {
  const Term term = Term::from_field_text(kTitle, "t");
  EXPECT_EQ(open_reader().searcher()->doc_freq(term).value(), 0u);
  auto docs = [](size_t with, size_t without) {
    std::vector<testing_support::TestDoc> out(with, testing_support::TestDoc{{"t"}, std::nullopt, {}});
    out.insert(out.end(), without, testing_support::TestDoc{{"u"}, std::nullopt, {}});
    return out;
  };
  // The segments hold the term in 2, 0 and 5 documents, which gives the 7 expected below.
  add_segment(docs(2, 1));
  add_segment(docs(0, 3));
  add_segment(docs(5, 0));
  EXPECT_EQ(open_reader().searcher()->doc_freq(term).value(), 7u);
}

// Appends its id to a list owned by the test, so that one list shows the order of calls across
// several warmers. The list is held by reference and must outlive the warmer.
class RecordingWarmer final : public Warmer {
 public:
  RecordingWarmer(std::vector<int>& calls, int id, bool fails) : calls_(calls), id_(id), fails_(fails) {}
  EngineResult<void> warm(const Searcher&) override {
    // Recorded before the failure is returned, so a failing call shows up in the list too.
    calls_.push_back(id_);
    if (fails_) return err(EngineError::internal_error("warm failed"));
    return ok();
  }
  void garbage_collect(const std::vector<Tracked<SearcherGeneration>>&) override {}

 private:
  std::vector<int>& calls_;
  int id_;
  bool fails_;
};

TEST_F(IndexReaderTest, Warming) {
  IndexReader reader = open_reader();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.reload().ok());
  EXPECT_FALSE(reader.warming_state().gc_thread_started());  // no warmer, no thread

  auto searcher = reader.searcher();
  struct Case {
    bool first_fails;
    std::vector<int> calls;
    bool ok;
  } cases[] = {
      {false, {1, 2}, true}, {true, {1}, false},  // the second is not called after the first fails
  };
  for (const Case& c : cases) {
    std::vector<int> calls;
    // These locals keep the warmers alive during the call; the last part of the test shows that
    // the state alone does not.
    auto first = std::make_shared<RecordingWarmer>(calls, 1, c.first_fails);
    auto second = std::make_shared<RecordingWarmer>(calls, 2, false);
    auto state = WarmingState::create(1, {first, second}, reader.generation_inventory());
    EXPECT_EQ(state->warm_new_searcher(*searcher).ok(), c.ok);
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(state->gc_thread_started());
  }
  // A dropped warmer is never called again.
  std::vector<int> calls;
  auto kept = std::make_shared<RecordingWarmer>(calls, 1, false);
  auto dropped = std::make_shared<RecordingWarmer>(calls, 2, false);
  // The dropped warmer comes first, so the test also shows that skipping it does not stop the one
  // after it.
  auto state = WarmingState::create(2, {dropped, kept}, reader.generation_inventory());
  dropped.reset();
  EXPECT_TRUE(state->warm_new_searcher(*searcher).ok());
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

}  // namespace
}  // namespace sorvane
