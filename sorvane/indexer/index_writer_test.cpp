/*
 * Runs the index writer against a real temporary folder, seen through a directory that can be told
 * to fail. Tests get their writer with a fixed CPU count, so the number of workers does not depend
 * on the machine. They add, delete and commit, then judge the result from the outside: the
 * metadata loaded again, a newly opened reader, or the list of files in the folder. Since a writer
 * holds the folder's lock while it lives, a test that needs a second one ends the first by a block
 * or a reset. Faults are armed just before the call that should meet them.
 */
#include "sorvane/indexer/index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "sorvane/core/thread_name.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/indexer/segment_updater.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/testing/faulty_directory.h"
#include "sorvane/tokenizer/tokenizers.h"

namespace sorvane {
namespace {

using testing_support::FaultPoint;
using testing_support::FaultyDirectory;

// These numbers are the positions of the add_field calls in writer_schema, so the two must change
// together. The fourth field, "note", has number 3 and no constant.
constexpr Field kKey = 0;    // raw text, indexed, stored
constexpr Field kCount = 1;  // u64, indexed
constexpr Field kName = 2;   // text through the "thread_probe" analyzer

// Exactly the least share a worker may have: one byte less is refused, and n workers need n times
// this.
constexpr uint32_t kBudget = 15'000'000;
// A copy of the writer's own text, which is local to its source file. A change of the wording
// there has to be made here too.
const char* const kKilledText =
    "An index writer was killed.. A worker thread encountered an error (io::Error most likely) or panicked.";

Schema writer_schema() {
  SchemaBuilder b;
  (void)b.add_field(
      {"key", FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, true, "raw"}, true, {}, false})});
  (void)b.add_field({"count", FieldType::u64(NumericOptions{true, false, false, false, false})});
  (void)b.add_field({"name", FieldType::text(TextOptions{
                                 TextFieldIndexing{RecordOption::Basic, true, "thread_probe"}, false, {}, false})});
  (void)b.add_field({"note", FieldType::text(TextOptions{std::nullopt, true, {}, false})});
  return std::move(b).build();
}

// The key goes through the raw tokenizer, so the whole text is one term and a term query counts
// exactly the documents given that key.
DefaultDocument keyed(const std::string& key) {
  DefaultDocument doc;
  doc.add_text(kKey, key);
  return doc;
}

// Stands in for system_parallelism, so that a test chooses the CPU count the writer believes in.
ParallelismSource cpus(size_t n) {
  return [n]() -> IoResult<size_t> { return n; };
}

// The full names of the threads that indexed a "name" value.
struct ThreadProbe {
  // Held while a name is inserted, as several workers may tokenize at once. A test reads the names
  // without it, after commit has joined the workers that wrote them.
  std::mutex mutex;
  std::set<std::string> names;
};

// Gives each test an empty index of its own. The folder is reached in two ways: the index goes
// through the faulty directory, while dir_ lets a test look at the files without setting off a
// fault.
class IndexWriterTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto dir = create_temp_mmap_directory();
    ASSERT_TRUE(dir);
    dir_.emplace(std::move(*dir));
    auto faulty = std::make_unique<FaultyDirectory>(dir_->clone());
    // Taken before the directory is moved into the index. The handle still acts on it afterwards,
    // which is how tests arm faults later.
    faults_ = faulty->faults();
    IndexBuilder builder;
    builder.schema = writer_schema();
    // A local copy, so the analyzer's callback shares ownership of the probe instead of capturing
    // the fixture.
    auto probe = probe_;
    builder.tokenizers.register_tokenizer("thread_probe", Analyzer::build(RawTokenizer{}, [probe](Token&) {
                                            std::lock_guard lock(probe->mutex);
                                            // The callback runs on the thread that tokenizes the
                                            // value, so the current name is that of the indexing
                                            // worker.
                                            probe->names.insert(current_thread_name());
                                            return true;
                                          }));
    auto index = create_index_in_dir(std::move(builder), std::move(faulty));
    ASSERT_TRUE(index) << index.error().display();
    index_.emplace(std::move(*index));
  }

  // With the defaults there is one worker holding the whole budget, so the few documents of a test
  // land in one segment per commit.
  IndexWriter writer(uint32_t budget = kBudget, size_t threads = 1) {
    auto w = IndexWriter::new_with_budget(*index_, budget, cpus(threads));
    EXPECT_TRUE(w) << w.error().display();
    return std::move(*w);
  }
  // Loaded anew at each call, so it shows what the last successful commit wrote, not what a live
  // writer still holds in memory.
  IndexMeta meta() const {
    auto m = index_->load_metas();
    EXPECT_TRUE(m);
    return std::move(*m);
  }
  // Alive documents holding the key in the last commit.
  uint64_t count_key(const std::string& key) {
    auto searcher = fresh_searcher();
    auto n = TermQuery(Term::from_field_text(kKey, key), RecordOption::Basic).count(*searcher);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : 0;
  }
  // Opens a new reader each time, so no reload is needed to see the latest commit. The shared
  // searcher outlives the reader that made it.
  std::shared_ptr<const Searcher> fresh_searcher() {
    auto reader = IndexReader::open(*index_);
    EXPECT_TRUE(reader) << reader.error().display();
    return reader->searcher();
  }
  // Sorted, because one test looks names up by binary search. Entries of every kind are listed,
  // folders and links included, but not what lies inside a folder.
  std::vector<std::string> folder_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_->root())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool ends_with(const Path& path, const std::string& suffix) {
    const std::string s = path.native();
    // The length test must come first: for a path of 2 characters and a suffix of 4 the unsigned
    // subtraction would wrap, and compare would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  std::optional<MmapDirectory> dir_;
  FaultyDirectory::Faults faults_;
  std::optional<Index> index_;
  std::shared_ptr<ThreadProbe> probe_ = std::make_shared<ThreadProbe>();
};

// The share is tried with min(cpus, 8) threads first, then with one. 120,000,000 over 8 gives
// 15,000,000 and keeps all eight; 119,999,999 over 8 gives 14,999,999, so a single worker gets
// everything. 16 CPUs are cut to 8. 14,999,999 is too little even for one.
TEST_F(IndexWriterTest, BudgetDecidesTheWorkerCount) {
  const struct {
    uint32_t budget;
    size_t cpus;
    uint32_t threads;  // 0: refused
  } cases[] = {
      {14'999'999, 1, 0},  {14'999'999, 8, 0},  {15'000'000, 1, 1},   {15'000'000, 8, 1},
      {120'000'000, 8, 8}, {119'999'999, 8, 1}, {120'000'000, 16, 8}, {45'000'000, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " bytes, " + std::to_string(c.cpus) + " cpus");
    // The writer ends with each pass and frees the lock for the next. A refused creation has
    // already taken the lock by the time it checks the budget, so the passes after it also show
    // that it was given back.
    auto w = IndexWriter::new_with_budget(*index_, c.budget, cpus(c.cpus));
    if (c.threads == 0) {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().display(),
                "An invalid argument was passed: 'The memory arena in bytes per thread needs to be at least "
                "15000000.'");
      continue;
    }
    ASSERT_TRUE(w) << w.error().display();
    EXPECT_EQ(w->num_threads(), c.threads);
    EXPECT_EQ(w->memory_budget_per_thread(), c.budget / c.threads);
  }
}

TEST_F(IndexWriterTest, OneWriterAtATime) {
  // Optional, so that it can be destroyed in the middle of the test.
  std::optional<IndexWriter> first(writer());
  auto second = IndexWriter::new_with_budget(*index_, kBudget, cpus(1));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), EngineError::Kind::LockFailure);
  ASSERT_NE(second.error().lock_failure_text(), nullptr);
  EXPECT_EQ(**second.error().lock_failure_text(),
            "Failed to acquire index lock. If you are using a regular directory, this means there is already an "
            "`IndexWriter` working on this `Directory`, in this process or in a different process.");
  first.reset();
  EXPECT_TRUE(IndexWriter::new_with_budget(*index_, kBudget, cpus(1)));
}

TEST_F(IndexWriterTest, OpeningRemovesOnlyTheTemporariesAKilledWriterLeft) {
  namespace fs = std::filesystem;
  const fs::path root = dir_->root();
  // Writes straight to the folder, past the index's directory, and leaves JSON that breaks off.
  auto plant = [&](const std::string& name) { std::ofstream(root / name) << "{\"segments\": [{\"segm"; };
  // What a writer killed inside atomic_write leaves: a temporary by its exact
  // name pattern, half written.
  plant(".tmpAb3dE9");
  plant(".tmp000000");
  // Anything else stays: near misses of the name, a folder and a link.
  for (const char* name : {".tmpAb3dE", ".tmpAb3dE9x", ".tmp-b3dE9", ".tmpAb3d.9", "x.tmpAb3dE9", ".TMPAb3dE9"})
    plant(name);
  // Both names fit the pattern, .tmp and six letters or digits, so what keeps these two is that
  // they are not regular files.
  fs::create_directory(root / ".tmpFolder");
  fs::create_symlink("meta.json", root / ".tmpLink01");

  // The removal happens while the writer is being created, once it holds the lock.
  auto w = writer();
  auto files = folder_files();
  for (const char* gone : {".tmpAb3dE9", ".tmp000000"})
    EXPECT_EQ(std::count(files.begin(), files.end(), gone), 0) << gone;
  for (const char* kept : {".tmpAb3dE", ".tmpAb3dE9x", ".tmp-b3dE9", ".tmpAb3d.9", "x.tmpAb3dE9", ".TMPAb3dE9",
                           ".tmpFolder", ".tmpLink01", "meta.json"}) {
    EXPECT_EQ(std::count(files.begin(), files.end(), kept), 1) << kept;
  }
  // The writer works on as usual.
  ASSERT_TRUE(w.add_document(keyed("a")));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("a"), 1u);
}

TEST_F(IndexWriterTest, OpstampsRunThroughAddsDeletesCommitsAndMergeScheduling) {
  {
    IndexWriter w = writer();
    EXPECT_EQ(*w.add_document(keyed("a")), 0u);
    EXPECT_EQ(*w.add_document(keyed("b")), 1u);
    EXPECT_EQ(*w.delete_term(Term::from_field_text(kKey, "a")), 2u);
    // 3 went to the merge scheduling after the worker's hand-over.
    EXPECT_EQ(*w.commit(), 4u);
  }
  EXPECT_EQ(meta().opstamp, 4u);
  EXPECT_EQ(count_key("a"), 0u);
  EXPECT_EQ(count_key("b"), 1u);
  IndexWriter reopened = writer();
  // The counter starts at the opstamp found in meta.json and hands that value out first, so this
  // add gets 4, the same number as the last commit.
  EXPECT_EQ(*reopened.add_document(keyed("c")), 4u);
}

// Worker 0 takes the first document. The first commit ends it and starts worker 1, which takes the
// second. The last commit starts worker 2, which gets no document and so leaves no name.
TEST_F(IndexWriterTest, WorkerNumbersCountUpAcrossCommits) {
  IndexWriter w = writer();
  DefaultDocument doc = keyed("a");
  doc.add_text(kName, "x");
  ASSERT_TRUE(w.add_document(doc));
  ASSERT_TRUE(w.commit());
  ASSERT_TRUE(w.add_document(doc));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(probe_->names, (std::set<std::string>{"thrd-sorvane-index0", "thrd-sorvane-index1"}));
}

TEST_F(IndexWriterTest, ACommitCoversEverythingAddedBeforeIt) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.commit());  // nothing added: no segment
  EXPECT_TRUE(meta().segments.empty());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.add_document(keyed("k" + std::to_string(i))));
  ASSERT_TRUE(w.commit());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(w.add_document(keyed("k")));
  ASSERT_TRUE(w.commit());
  std::vector<uint32_t> max_docs;
  for (const auto& s : meta().segments) max_docs.push_back(s.max_doc());
  EXPECT_EQ(max_docs, (std::vector<uint32_t>{3, 2}));  // largest first
}

// Releasing the kept buffers between segments (the end of a crawl) leaves a
// writer that indexes on.
TEST_F(IndexWriterTest, ReleasingKeptMemoryBetweenSegmentsKeepsTheWriterWorking) {
  IndexWriter w = writer();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.add_document(keyed("k" + std::to_string(i))));
  ASSERT_TRUE(w.commit());
  // The commit has joined the worker that built the segment, so its buffers are back in the pool.
  // The next segment has to do with fresh memory.
  w.release_kept_memory();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(w.add_document(keyed("k")));
  ASSERT_TRUE(w.commit());
  w.release_kept_memory();
  std::vector<uint32_t> max_docs;
  for (const auto& s : meta().segments) max_docs.push_back(s.max_doc());
  EXPECT_EQ(max_docs, (std::vector<uint32_t>{3, 2}));
}

TEST_F(IndexWriterTest, AFailedDocumentKillsTheGenerationUntilTheNextCommit) {
  IndexWriter w = writer();
  DefaultDocument bad = keyed("bad");
  bad.add_text(kCount, "not a number");
  // Accepted, because the value is first looked at by the worker. The error comes out later, on
  // another thread.
  ASSERT_TRUE(w.add_document(bad));
  // The worker dies on it; adds fail once it has.
  EngineResult<uint64_t> add = w.add_document(keyed("lost"));
  // The worker fails at a moment of its own, so adds are repeated until one is refused. However
  // many "lost" documents were accepted before that, none may turn up in the index.
  while (add) {
    std::this_thread::yield();
    add = w.add_document(keyed("lost"));
  }
  EXPECT_EQ(add.error().kind(), EngineError::Kind::ErrorInThread);
  EXPECT_EQ(*add.error().text(), kKilledText);

  auto failed = w.commit();
  ASSERT_FALSE(failed);
  // The commit gives the worker's own error, read after joining it, and not the general text that
  // the adds got. By then it has also started the new workers.
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::SchemaError);

  // A fresh generation with its worker: the next document is committed.
  ASSERT_TRUE(w.add_document(keyed("good")));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("good"), 1u);
  EXPECT_EQ(count_key("bad"), 0u);
  ASSERT_EQ(meta().segments.size(), 1u);
  EXPECT_EQ(meta().segments[0].max_doc(), 1u);
  // Only the committed segment's files are left.
  const std::string stem = meta().segments[0].id().short_form();
  for (const std::string& name : folder_files()) {
    // Segment files begin with the 32 characters of the segment id. The test on length and first
    // character passes over meta.json and the dot files.
    if (name.size() > 32 && name[0] != '.') {
      EXPECT_EQ(name.substr(0, 32), stem) << name;
    }
  }
}

TEST_F(IndexWriterTest, AnIoErrorOfAWorkerIsTheNextCommitsErrorAndTheWriterCarriesOn) {
  IndexWriter w = writer();
  // Fails the first write to an .idx file and lets later ones through. One document is far below
  // the budget, so its segment is written when the commit closes the channel, not during the add.
  faults_.fail_nth(FaultPoint::Write, 1, [](const Path& p) { return ends_with(p, ".idx"); });
  ASSERT_TRUE(w.add_document(keyed("first")));
  auto failed = w.commit();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::IoError);
  EXPECT_TRUE(meta().segments.empty());

  ASSERT_TRUE(w.add_document(keyed("second")));
  auto committed = w.commit();
  ASSERT_TRUE(committed) << committed.error().display();
  EXPECT_EQ(count_key("second"), 1u);
  // The failed segment never reached the updater, and its document is not tried again: a caller
  // has to add it once more.
  EXPECT_EQ(count_key("first"), 0u);
}

// Widening the writer for a burst and narrowing it after: every document
// added on either side of a change is in the next commit, each change brings
// a new set of workers with its own share, and a refused change keeps the set.
TEST_F(IndexWriterTest, SetWorkersReplacesTheWorkersAndKeepsWhatWasAdded) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.add_document(keyed("before")));
  ASSERT_TRUE(w.set_workers(2, 2 * kBudget));
  EXPECT_EQ(w.num_threads(), 2u);
  EXPECT_EQ(w.memory_budget_per_thread(), kBudget);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(w.add_document(keyed("wide")));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(w.num_threads(), 2u);  // a commit keeps the set
  // Still with the two wide workers when the set changes. They hand over their segments
  // uncommitted, and the commit below publishes them.
  ASSERT_TRUE(w.add_document(keyed("wide")));
  ASSERT_TRUE(w.set_workers(1, 3 * kBudget));
  EXPECT_EQ(w.memory_budget_per_thread(), 3 * kBudget);
  ASSERT_TRUE(w.add_document(keyed("after")));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("before"), 1u);
  // 50 documents before the commit and one after it.
  EXPECT_EQ(count_key("wide"), 51u);
  EXPECT_EQ(count_key("after"), 1u);

  // The count is checked before the share, which also keeps 0 away from the division. Nine workers
  // are refused though each would have enough. In the last case 29,999,999 over 2 gives
  // 14,999,999.
  const struct {
    uint32_t threads, budget;
    const char* text;
  } refused[] = {
      {0, kBudget, "The number of indexing threads needs to be between 1 and 8."},
      {9, 9 * kBudget, "The number of indexing threads needs to be between 1 and 8."},
      {2, 2 * kBudget - 1, "The memory arena in bytes per thread needs to be at least 15000000."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.threads);
    auto set = w.set_workers(r.threads, r.budget);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().display(), std::string("An invalid argument was passed: '") + r.text + "'");
    // Both checks come before anything is changed, so the set from the last accepted call stays:
    // one worker with 45,000,000 bytes.
    EXPECT_EQ(w.num_threads(), 1u);
    EXPECT_EQ(w.memory_budget_per_thread(), 3 * kBudget);
  }
}

// The workers that a change ends are joined outside a commit: a failure of
// theirs is the next commit's answer, and the writer goes on after it.
TEST_F(IndexWriterTest, AWorkerFailureBeforeSetWorkersIsTheNextCommitsError) {
  IndexWriter w = writer();
  faults_.fail_nth(FaultPoint::Write, 1, [](const Path& p) { return ends_with(p, ".idx"); });
  ASSERT_TRUE(w.add_document(keyed("first")));
  // Succeeds although the worker it joins has failed: the error is put aside for the commit, and
  // the new workers start regardless.
  ASSERT_TRUE(w.set_workers(2, 2 * kBudget));
  auto failed = w.commit();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::IoError);
  ASSERT_TRUE(w.add_document(keyed("second")));
  // The put-aside error was handed out once and cleared, so it does not fail this commit as well.
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("second"), 1u);
  EXPECT_EQ(count_key("first"), 0u);
}

TEST_F(IndexWriterTest, DropWithoutCommitLeavesMetaJsonAndFreesTheLock) {
  {
    IndexWriter w = writer();
    ASSERT_TRUE(w.add_document(keyed("a")));
    ASSERT_TRUE(w.commit());
  }
  // The raw bytes, so that the comparison below notices a changed opstamp as well as a changed
  // segment list.
  const auto before = index_->directory().atomic_read(kMetaFileName);
  {
    IndexWriter w = writer();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(w.add_document(keyed("dropped")));
    ASSERT_TRUE(w.delete_term(Term::from_field_text(kKey, "a")));
  }
  EXPECT_EQ(*index_->directory().atomic_read(kMetaFileName), *before);
  // The delete went the way of the documents: it was queued and never committed.
  EXPECT_EQ(count_key("a"), 1u);
  EXPECT_TRUE(IndexWriter::new_with_budget(*index_, kBudget, cpus(1)));
}

TEST_F(IndexWriterTest, ADeleteWhoseWeightCannotBeBuiltIsRefusedWithoutAStamp) {
  IndexWriter w = writer();
  ASSERT_EQ(*w.add_document(keyed("a")), 0u);
  // "note" is stored only: a term query on it has no weight.
  auto refused = w.delete_term(Term::from_field_text(3, "a"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), EngineError::Kind::SchemaError);
  EXPECT_EQ(*w.add_document(keyed("b")), 1u);
}

TEST_F(IndexWriterTest, AFailedDeleteApplicationIsRedoneByTheNextCommit) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.add_document(keyed("a")));
  ASSERT_TRUE(w.add_document(keyed("b")));
  ASSERT_TRUE(w.commit());
  ASSERT_TRUE(w.delete_term(Term::from_field_text(kKey, "a")));
  // Lets the failure fall on the commit's delete step, when it opens the file that is to record
  // the deleted documents.
  faults_.fail_nth(FaultPoint::OpenWrite, 1, [](const Path& p) { return ends_with(p, ".del"); });
  auto failed = w.commit();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::OpenWriteError);
  EXPECT_EQ(count_key("a"), 1u);
  // Nothing was queued in between: the delete from before the failure is still pending and is
  // applied now.
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("a"), 0u);
  EXPECT_EQ(count_key("b"), 1u);
}

TEST_F(IndexWriterTest, AFailedMetaWriteIsReturnedAndTheOldMetaStays) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.add_document(keyed("a")));
  faults_.fail_nth(FaultPoint::AtomicWrite, 1, [](const Path& p) { return p == kMetaFileName; });
  auto failed = w.commit();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::IoError);
  EXPECT_TRUE(meta().segments.empty());
  // The segment stayed with the updater when meta.json could not be written, so a second commit
  // publishes it without the document being added again.
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("a"), 1u);
}

// The segment files are made durable by the folder sync before meta.json
// names them: when that sync fails, so does the commit, and meta.json is
// not written.
TEST_F(IndexWriterTest, AFailedSyncBeforeTheMetaWriteFailsTheCommitAndTheOldMetaStays) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.add_document(keyed("a")));
  // Without a path filter the next folder sync fails, whichever it is. It is armed after the
  // writer is open and the document queued, so that it falls in the commit.
  faults_.fail_nth(FaultPoint::SyncDirectory, 1);
  auto failed = w.commit();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::IoError);
  EXPECT_TRUE(meta().segments.empty());
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("a"), 1u);
}

TEST_F(IndexWriterTest, ADeleteFileLeftByAnUnfinishedCommitIsReplacedByTheNextWriter) {
  {
    IndexWriter w = writer();
    ASSERT_TRUE(w.add_document(keyed("a")));
    ASSERT_TRUE(w.add_document(keyed("b")));
    ASSERT_TRUE(w.commit());
  }
  // What the folder held before the broken commit, to tell its stray file from the others.
  const std::vector<std::string> committed = folder_files();
  {
    // Stops after the delete file is written and before meta.json names it,
    // as a kill there would.
    IndexWriter w = writer();
    ASSERT_TRUE(w.delete_term(Term::from_field_text(kKey, "a")));
    faults_.fail_nth(FaultPoint::AtomicWrite, 1, [](const Path& p) { return p == kMetaFileName; });
    ASSERT_FALSE(w.commit());
  }
  std::vector<std::string> strays;
  for (const std::string& name : folder_files()) {
    if (ends_with(name, ".del") && !std::binary_search(committed.begin(), committed.end(), name)) {
      strays.push_back(name);
    }
  }
  // Makes sure the intended state was reached, with a delete file on disk that no meta.json names,
  // before the rest relies on it.
  ASSERT_EQ(strays.size(), 1u);
  std::ofstream(dir_->root() / strays[0], std::ios::trunc) << "cut short";  // killed mid-write, too

  // Starts from the same opstamp in meta.json as the stopped writer did, so its delete gets the
  // same stamp again. The damaged file must neither block this commit nor be taken for its result.
  IndexWriter w = writer();
  ASSERT_TRUE(w.delete_term(Term::from_field_text(kKey, "a")));
  auto replaced = w.commit();
  ASSERT_TRUE(replaced) << replaced.error().display();
  EXPECT_EQ(count_key("a"), 0u);
  EXPECT_EQ(count_key("b"), 1u);
  ASSERT_TRUE(w.add_document(keyed("c")));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(count_key("c"), 1u);
}

TEST_F(IndexWriterTest, AnOldSearcherSurvivesCommitsAndGarbageCollection) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.add_document(keyed("a")));
  ASSERT_TRUE(w.commit());
  auto reader = IndexReader::open(*index_);
  ASSERT_TRUE(reader);
  // Keeps the view of the first commit, whatever is committed or collected after it.
  const auto old = reader->searcher();
  ASSERT_TRUE(w.delete_term(Term::from_field_text(kKey, "a")));
  ASSERT_TRUE(w.commit());
  ASSERT_TRUE(w.add_document(keyed("b")));
  ASSERT_TRUE(w.commit());
  auto gc = w.garbage_collect_files().wait();
  ASSERT_TRUE(gc) << gc.error().display();
  auto still = TermQuery(Term::from_field_text(kKey, "a"), RecordOption::Basic).count(*old);
  ASSERT_TRUE(still);
  EXPECT_EQ(*still, 1u);
  // Counting uses the term data, while this reads the stored document, so both must still be
  // readable after the collection.
  auto doc = old->fetch_document(DocAddress{0, 0});
  EXPECT_TRUE(doc) << doc.error().display();
  // The same reader moves to the latest commit only now; the old searcher is not touched by it.
  ASSERT_TRUE(reader->reload());
  auto now = TermQuery(Term::from_field_text(kKey, "a"), RecordOption::Basic).count(*reader->searcher());
  EXPECT_EQ(*now, 0u);
}

TEST_F(IndexWriterTest, RemovingAllSegmentsEmptiesTheNextCommit) {
  IndexWriter w = writer();
  ASSERT_TRUE(w.add_document(keyed("a")));
  ASSERT_TRUE(w.commit());
  w.remove_all_segments();
  ASSERT_TRUE(w.commit());
  EXPECT_TRUE(meta().segments.empty());
  // The commit took the segments out of meta.json. Their files go with this collection, which
  // leaves meta.json and the dot files.
  auto gc = w.garbage_collect_files().wait();
  ASSERT_TRUE(gc);
  for (const std::string& name : folder_files()) EXPECT_TRUE(name[0] == '.' || name == "meta.json") << name;
}

// Adders and deleters race on a shared writer; whatever order the stamps
// come in, the index must equal the sequential replay of the operations in
// opstamp order. Commits between rounds put segment boundaries among the
// racing operations.
TEST_F(IndexWriterTest, ConcurrentAddsAndDeletesMatchTheSequentialModel) {
  // One worker: each round's first batch starts its segment, and the
  // deletes before that batch are skipped for the whole segment.
  IndexWriter w = writer();
  // So few keys that adds and deletes often meet on the same one. In all, 12 rounds of 5 threads
  // with 8 operations make 480.
  constexpr int kKeys = 3;
  constexpr int kRounds = 12;
  constexpr int kOpsPerRound = 8;
  std::atomic<int> waiting{0};
  struct Op {
    bool is_add;
    int key;
    std::string id;
  };
  std::mutex log_mutex;
  // Keyed by opstamp, so walking it replays the operations in stamp order, however the threads got
  // to write their entries.
  std::map<uint64_t, Op> log;
  auto run = [&](int round, int seed, bool deleter) {
    // A different seed for each thread and round, the same on every run. What varies between runs
    // is how the threads interleave.
    std::mt19937 rng(round * 100 + seed);
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();  // all five start together
    for (int i = 0; i < kOpsPerRound; ++i) {
      const int key = static_cast<int>(rng() % kKeys);
      if (deleter) {
        auto s = w.delete_term(Term::from_field_text(kKey, "key" + std::to_string(key)));
        ASSERT_TRUE(s);
        std::lock_guard lock(log_mutex);
        log[*s] = Op{false, key, ""};
      } else {
        const std::string id = "id" + std::to_string(round) + "_" + std::to_string(seed) + "_" + std::to_string(i);
        DefaultDocument doc = keyed("key" + std::to_string(key));
        // A second value in the same field. Deletes go by the shared key, and the unique id later
        // tells whether this very document survived.
        doc.add_text(kKey, id);
        auto s = w.add_document(std::move(doc));
        ASSERT_TRUE(s);
        std::lock_guard lock(log_mutex);
        log[*s] = Op{true, key, id};
      }
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    // Set before any thread of the round starts, as each one counts it down and spins until it
    // reaches 0.
    waiting = 5;
    for (int t = 0; t < 3; ++t) threads.emplace_back(run, round, t, false);
    for (int t = 3; t < 5; ++t) threads.emplace_back(run, round, t, true);
    // A commit needs the writer to itself, so the adders and deleters must be done first.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(w.commit());
  }

  std::map<int, std::set<std::string>> alive_by_key;
  for (const auto& [stamp, op] : log) {
    if (op.is_add) {
      alive_by_key[op.key].insert(op.id);
    } else {
      // A delete reaches just the documents stamped before it. With an add at 5, a delete at 7 and
      // an add at 9 on one key, the last document alone is left.
      alive_by_key[op.key].clear();
    }
  }
  std::set<std::string> expected_alive;
  for (const auto& [key, ids] : alive_by_key) expected_alive.insert(ids.begin(), ids.end());

  auto searcher = fresh_searcher();
  for (const auto& [stamp, op] : log) {
    if (!op.is_add) continue;
    auto n = TermQuery(Term::from_field_text(kKey, op.id), RecordOption::Basic).count(*searcher);
    ASSERT_TRUE(n);
    // Each document is checked by its own id, so a wrong one is named with its stamp, where a
    // total could hide two errors that cancel out.
    EXPECT_EQ(*n, expected_alive.count(op.id)) << op.id << " stamped " << stamp;
  }
}

TEST_F(IndexWriterTest, DocumentsFromSeveralThreadsAreAllFoundAfterCommitAndReload) {
  IndexWriter w = writer(30'000'000, 2);
  // Opened before anything is added, so the documents can be found through it only after the
  // reload.
  auto reader = IndexReader::open(*index_);
  ASSERT_TRUE(reader);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&w, t] {
      for (int i = 0; i < 250; ++i) ASSERT_TRUE(w.add_document(keyed("shared")));
      // Added last by each thread, so a loss at the end of a thread's documents shows up by name.
      // The shared key accounts for the other 4 times 250.
      ASSERT_TRUE(w.add_document(keyed("thread" + std::to_string(t))));
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(w.commit());
  ASSERT_TRUE(reader->reload());
  auto searcher = reader->searcher();
  EXPECT_EQ(*TermQuery(Term::from_field_text(kKey, "shared"), RecordOption::Basic).count(*searcher), 1000u);
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(
        *TermQuery(Term::from_field_text(kKey, "thread" + std::to_string(t)), RecordOption::Basic).count(*searcher),
        1u);
  }
}

}  // namespace
}  // namespace sorvane
