/*
 * Checks the path rules against tables of cases, then whole batches against an index and files on
 * disk. The fixture hands the reconciler a context whose clock, lock wait, ignore file, realm hook
 * and streams belong to the test, so cache age grows by adding to clock_ms instead of waiting. A
 * test writes below home, passes the paths to run, and reads the outcome back through docs_of and
 * hits. Index, caches and recorded paths carry over from one batch to the next within a test, so
 * the order of its steps matters.
 */
#include "files/reconcile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "files/file_index_test_support.h"
#include "mdb/main_db.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(IgnoreRulesAsTheCrawlsApplyThem, PathsAndTheirFolders) {
  struct Case {
    const char* rules;
    const char* path;
    bool is_dir;
    bool ignored;
  };
  const Case cases[] = {
      {"*.log", "/h/u/a.log", false, true},
      {"*.log\n!keep.log", "/h/u/keep.log", false, false},
      // A folder rule keeps out what is created inside the folder later.
      {"secret/", "/h/u/secret/a.txt", false, true},
      {"secret/", "/h/u/secret/deep/b.txt", false, true},
      {"secret/", "/h/u/secret", false, false},  // a file of that name
      // Anchored rules hold relative to every folder above the path.
      {"docs/old", "/h/u/docs/old/x.txt", false, true},
      {"docs/old", "/h/u/p/docs/old", true, true},
      {"docs/old", "/h/u/docs/older", true, false},
      // The crawl never tests its root: a rule naming it leaves its entries.
      {"u", "/h/u/x.txt", false, false},
      {"u", "/h/u/p/u/x.txt", false, true},
  };
  for (const auto& c : cases) {
    const auto rules = platform::Gitignore::parse(c.rules);
    // With the default root "/" the folder /h/u would be tested too, and the rule "u" would then
    // keep out /h/u/x.txt.
    EXPECT_EQ(ignored_by_rules(rules, c.path, c.is_dir, "/h/u"), c.ignored) << c.rules << " | " << c.path;
  }
}

TEST(HiddenFolders, ThePathOrBelowItOnly) {
  // One folder is stored with a trailing slash and one without; both must match at a folder
  // boundary only.
  const std::vector<std::string> hidden = {"/x/Pro", "/y/Trail/"};
  struct Case {
    const char* path;
    bool hidden;
  };
  for (const auto& c :
       {Case{"/x/Pro", true}, Case{"/x/Pro/a.txt", true}, Case{"/x/Projects", false}, Case{"/x/Projects/a", false},
        Case{"/y/Trail/b", true}, Case{"/y/Trails", false}, Case{"/x", false}}) {
    EXPECT_EQ(under_hidden_folder(c.path, hidden), c.hidden) << c.path;
  }
}

class Reconcile : public test_support::FileIndexTest {
 protected:
  void SetUp() override {
    // Goes first, since doc_context, cells, data and home used below belong to the base class.
    FileIndexTest::SetUp();
    auto documents = doc_context();
    // Counts extractions, so a test can tell a file that was read again from one left alone. Must
    // be set before the context is built, which holds its own FileDocContext.
    documents.extractors.text = [this](const std::string& path) -> Extraction {
      ++extracted;
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    // The context's first three members are references, bound here for good; it is declared after
    // main_db and caches and so destroyed before them.
    context = std::make_unique<ReconcileContext>(ReconcileContext{cells, main_db, caches, documents});
    context->ignore_file = [this]() -> sorvane::Result<fs::path> { return data / "vantrel_ignore.txt"; };
    context->crawl_root = home;
    context->now_ms = [this] { return clock_ms.load(); };
    context->lock_wait = 50ms;
    context->sync_realms = [this](const std::vector<RemovedPath>& removed, const std::vector<fs::path>& added) {
      // The writer is held while the realms are told.
      writer_held_in_sync = !cells.index_writer()->lock.try_lock();
      if (!writer_held_in_sync) cells.index_writer()->lock.unlock();
      // Appends, so the lists grow over the batches of a test until it clears them.
      for (const auto& r : removed) synced_removed.push_back(r.text);
      for (const auto& a : added) synced_added.push_back(a.string());
    };
    context->out = &out;
    context->err = &err;
  }

  // The map drops repeated paths and has an unspecified order, so no test may count on the order
  // of its list.
  bool run(std::initializer_list<fs::path> paths) {
    std::unordered_map<std::string, fs::path> pending;
    for (const auto& p : paths) pending.emplace(p.string(), p);
    return reconcile_fs_events(pending, *context);
  }

  // Replaces the content of an existing file; the temporary stream closes before the return, so
  // the text is on disk by then.
  fs::path write(const std::string& relative, const std::string& text = "x") {
    const fs::path path = home / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }

  // A failed assertion leaves only this function; the test itself goes on.
  static void set_mtime(const fs::path& path, time_t secs) {
    const struct utimbuf times { secs, secs };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }

  // Counts the path itself, not what lies below it; 2 after a rebuild would mean the old document
  // stayed.
  std::size_t docs_of(const fs::path& path) { return hits(fields().path, path.string()); }

  mdb::ConnectionCell main_db;
  ReconcileCaches caches;
  std::unique_ptr<ReconcileContext> context;
  // The caches start with load times of 0, so a first batch sees an age of 1'000'000 ms, past both
  // the 30'000 and 60'000 limits.
  std::atomic<std::uint64_t> clock_ms{1'000'000};
  std::atomic<int> extracted{0};
  bool writer_held_in_sync = false;
  std::vector<std::string> synced_removed, synced_added;
  std::ostringstream out, err;
};

TEST_F(Reconcile, AddsRemovesRenamesAndUpdates) {
  const auto a = write("a.txt", "alpha words");
  const auto tree = write("proj/src/main.c", "int main;").parent_path().parent_path();
  // A new tree arrives entry by entry: each path gets one document.
  ASSERT_TRUE(run({a, tree, tree / "src", tree / "src" / "main.c"}));
  EXPECT_EQ(docs_of(a), 1u);
  EXPECT_EQ(docs_of(tree / "src"), 1u);
  EXPECT_EQ(docs_of(tree / "src" / "main.c"), 1u);  // the folder brings its entries
  EXPECT_EQ(hits(fields().content, "alpha"), 1u);   // a file comes with its content

  // A rename: the old path goes, the new one comes, in one batch.
  const auto b = home / "b.txt";
  fs::rename(a, b);
  // The first batch's adds are still recorded; it removed nothing, so synced_removed needs no
  // clearing.
  synced_added.clear();
  ASSERT_TRUE(run({a, b}));
  EXPECT_EQ(docs_of(a), 0u);
  EXPECT_EQ(docs_of(b), 1u);
  EXPECT_TRUE(writer_held_in_sync);
  EXPECT_EQ(synced_removed, std::vector<std::string>{a.string()});
  EXPECT_EQ(synced_added, std::vector<std::string>{b.string()});

  // A changed file is rebuilt with its new content.
  std::ofstream(b) << "beta words";
  // Rewriting may fall in the same second as the first write, and an equal second counts as
  // unchanged. Set after the write, which would move the time again.
  set_mtime(b, 2'000'000'000);
  ASSERT_TRUE(run({b}));
  EXPECT_EQ(docs_of(b), 1u);
  EXPECT_EQ(hits(fields().content, "beta"), 1u);
  EXPECT_EQ(hits(fields().content, "alpha"), 0u);
}

TEST_F(Reconcile, UnchangedFilesAndIndexedFoldersAreLeftAlone) {
  const auto old_file = write("old.txt");
  set_mtime(old_file, 1'000);
  const auto folder = write("dir/x.txt").parent_path();
  ASSERT_TRUE(run({old_file, folder}));
  const int extractions = extracted;
  // Nothing to change needs no writer: with the writer held the batch is
  // still done.
  std::lock_guard hold(cells.index_writer()->lock);
  // A needed change would wait 50 ms for the writer and return false.
  EXPECT_TRUE(run({old_file, folder}));
  EXPECT_EQ(extracted, extractions);
}

TEST_F(Reconcile, ARemovedFolderTakesWhatIsBelowItNotItsSiblings) {
  write("Pro/a.txt");
  write("Projects/b.txt");
  ASSERT_TRUE(run({home / "Pro", home / "Projects"}));
  fs::remove_all(home / "Pro");
  // Only the folder is handed in, so the document of a.txt must go through its parent. "Pro" also
  // begins "Projects", which a bare prefix match would take along.
  ASSERT_TRUE(run({home / "Pro"}));
  EXPECT_EQ(docs_of(home / "Pro"), 0u);
  EXPECT_EQ(docs_of(home / "Pro" / "a.txt"), 0u);
  EXPECT_EQ(docs_of(home / "Projects"), 1u);
  EXPECT_EQ(docs_of(home / "Projects" / "b.txt"), 1u);
}

TEST_F(Reconcile, ABusyWriterHandsTheBatchBack) {
  const auto a = write("a.txt");
  {
    std::lock_guard hold(cells.index_writer()->lock);
    EXPECT_FALSE(run({a}));
  }
  EXPECT_NE(err.str().find("RECONCILE_BATCH: Failed to acquire writer lock, keeping 1 adds, 0 removes, 0 updates"),
            std::string::npos)
      << err.str();
  // A batch handed back has left the index as it was, so the same paths can simply be run again
  // once the writer is free.
  EXPECT_EQ(docs_of(a), 0u);
  EXPECT_TRUE(run({a}));
  EXPECT_EQ(docs_of(a), 1u);
}

TEST_F(Reconcile, IgnoreRulesAreReadAgainAfterThirtySeconds) {
  std::ofstream(data / "vantrel_ignore.txt") << "*.log\nsecret/\n";
  const auto log = write("a.log");
  const auto secret = write("secret/later.txt");
  const auto kept = write("kept.txt");
  ASSERT_TRUE(run({log, secret, kept}));
  EXPECT_EQ(docs_of(log), 0u);
  EXPECT_EQ(docs_of(secret), 0u);
  EXPECT_EQ(docs_of(kept), 1u);

  std::ofstream(data / "vantrel_ignore.txt") << "";
  clock_ms += 29'999;
  ASSERT_TRUE(run({log}));
  EXPECT_EQ(docs_of(log), 0u);  // the cached rules
  // The rules were loaded at 1'000'000; at 1'029'999 they still hold, at 1'030'000 they are read
  // again. Using the cached rules must not renew their age.
  clock_ms += 1;
  // The log is handed in again because new rules act only on the paths of a batch.
  ASSERT_TRUE(run({log}));
  EXPECT_EQ(docs_of(log), 1u);
}

TEST_F(Reconcile, HiddenFoldersComeFromTheMainDatabaseAndAreReadAgainAfterAMinute) {
  std::ostringstream quiet;
  auto db = mdb::init_main_db(data, mdb::InitContext{&quiet, &quiet});
  ASSERT_TRUE(db) << db.error();
  // Other tests leave this cell unset, and their batches still index.
  main_db.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  const auto hide = [&](const fs::path& folder) {
    // The guard ends with the lambda, freeing the connection before a batch reads the hidden
    // folders.
    auto guard = main_db.get()->lock();
    auto insert = guard->prepare("INSERT INTO HiddenItems (path, name, kind, uat) VALUES (?1, 'n', 'dir', 0)");
    ASSERT_TRUE(insert && insert->bind_text(1, folder.string()) && insert->run());
  };
  hide(home / "Pro");
  const auto hidden = write("Pro/a.txt");
  const auto sibling = write("Projects/b.txt");
  ASSERT_TRUE(run({hidden, sibling}));
  EXPECT_EQ(docs_of(hidden), 0u);
  EXPECT_EQ(docs_of(sibling), 1u);

  hide(home / "Projects");
  const auto later = write("Projects/c.txt");
  clock_ms += 59'999;
  ASSERT_TRUE(run({later}));
  EXPECT_EQ(docs_of(later), 1u);  // the cached list
  // Needs a new file: c.txt is already indexed and would not show whether the list, now 60'000 ms
  // old, was read again.
  const auto last = write("Projects/d.txt");
  clock_ms += 1;
  ASSERT_TRUE(run({last}));
  EXPECT_EQ(docs_of(last), 0u);
}

}  // namespace
}  // namespace files
