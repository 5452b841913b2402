/*
 * Tests the worker that rebuilds realm indexes and the building, reading and dropping of one
 * realm's index. The RealmReindexer tests hand the worker a Recorder whose gathering wait blocks
 * until release(), so the test decides when the collected requests are served. The RealmIndexTest
 * cases write realm rows and a small folder tree, then call the index functions on the fixture's
 * context and compare the documents and the captured output. Rebuilds run on another thread, so
 * checks come after a wait for both the expected result and a stopped worker.
 */
#include "realms/realm_index.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/temp_tree_test_support.h"
#include "realms/realm_index_test_support.h"

namespace realms {
namespace {

using Ids = std::multiset<std::string>;

// ---- rebuild requests

// A gathering wait that holds the worker until the test opens it, and the
// rebuilds the worker asked for.
struct Recorder {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  int gathers = 0;
  std::vector<std::string> rebuilt;
  // Set before the first schedule() call, because the tests write it without taking the mutex;
  // rebuild() copies it under the mutex.
  std::function<void(const std::string&)> during_rebuild;

  void gather() {
    std::unique_lock lock(mutex);
    ++gathers;
    // The predicate lets a release() that came before this wait count, so the worker cannot miss
    // the notification.
    opened.wait(lock, [&] { return open; });
  }
  void rebuild(const std::string& id) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex);
      rebuilt.push_back(id);
      hook = during_rebuild;
    }
    // Called after the lock is gone: the mutex is not recursive, so a hook that used the recorder
    // again would otherwise block itself.
    if (hook) hook(id);
  }
  void release() {
    std::lock_guard lock(mutex);
    // Stays true from here on, so the gathering wait of any later run returns at once.
    open = true;
    opened.notify_all();
  }
  std::vector<std::string> rebuilds() {
    std::lock_guard lock(mutex);
    return rebuilt;
  }
};

// Both conditions are needed: the last id is recorded while its rebuild is still under way, and a
// stopped worker alone does not show that the rebuilds took place. Surplus rebuilds also pass here
// and show up when the test compares the list.
bool worker_done(RealmReindexer& reindexer, Recorder& recorder, std::size_t rebuilds) {
  return test_support::eventually([&] { return recorder.rebuilds().size() >= rebuilds && !reindexer.running(); });
}

TEST(RealmReindexer, RequestsGatheredTogetherAreServedByOneRunOnceEach) {
  // Declared before the reindexer so that it is destroyed after it, since both callbacks refer to
  // it.
  Recorder recorder;
  RealmReindexer reindexer([&](const std::string& id) { recorder.rebuild(id); }, [&] { recorder.gather(); });
  // The closed gate holds the run in gather(), so all four requests are in before any is served;
  // the three for "a" must shrink to one rebuild.
  for (const char* id : {"a", "a", "b", "a"}) reindexer.schedule(id);
  EXPECT_TRUE(reindexer.running());
  recorder.release();
  ASSERT_TRUE(worker_done(reindexer, recorder, 2));
  EXPECT_EQ(recorder.rebuilds(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(recorder.gathers, 1);

  // A later request starts a new run.
  reindexer.schedule("a");
  // The count is cumulative: two rebuilds from the first run and one from this one.
  ASSERT_TRUE(worker_done(reindexer, recorder, 3));
  EXPECT_EQ(recorder.rebuilds(), (std::vector<std::string>{"a", "b", "a"}));
}

TEST(RealmReindexer, ARequestMadeWhileTheWorkerRebuildsIsStillServed) {
  Recorder recorder;
  RealmReindexer reindexer([&](const std::string& id) { recorder.rebuild(id); }, [&] { recorder.gather(); });
  // While "a" is rebuilt the worker's flag is still set: the request for
  // "b" starts no worker of its own.
  recorder.during_rebuild = [&](const std::string& id) {
    // Only "a" asks for more; without the test on the id, rebuilding "b" would request "b" again.
    if (id == "a") reindexer.schedule("b");
  };
  reindexer.schedule("a");
  recorder.release();
  // A lost request leaves the list at one entry, and the wait gives up after its ten seconds.
  ASSERT_TRUE(worker_done(reindexer, recorder, 2)) << "b was left waiting";
  EXPECT_EQ(recorder.rebuilds(), (std::vector<std::string>{"a", "b"}));
}

// ---- building a realm's index

class RealmIndexTest : public test_support::RealmIndexFixture {
 protected:
  void SetUp() override {
    RealmIndexFixture::SetUp();
    // The base SetUp has to run first, as it publishes the cells whose search fields are
    // dereferenced here.
    const auto& f = *cells_.search_fields();
    // The main index knows Slack (with a type the realm row lacks) and an
    // item the realm does not hold.
    add_and_commit(cells_, {items::test_support::item_doc({{f.id, "/Applications/Slack.app"},
                                                           {f.name, "Slack"},
                                                           {f.name_raw, "slack"},
                                                           {f.kind, "Application"},
                                                           {f.type, "from the main index"}}),
                            items::test_support::item_doc(
                                {{f.id, "other"}, {f.name, "Other"}, {f.name_raw, "other"}, {f.kind, "Application"}})});
    tree_.file("proj/a.txt", "a");
    tree_.file("proj/sub/b.md", "b");
    tree_.file("outside.txt", "o");
  }

  // Writes rows only; no index exists until a test hydrates the realm. The four items cover a
  // document in the main index, one known only from its row, a plain folder and a followed folder.
  void fill_realm() {
    add_realm("r");
    add_item("r", {.item_id = "/Applications/Slack.app", .name = "Slack", .kind = "Application"});
    add_item(
        "r",
        {.item_id = "/Applications/Gone.app", .name = "Gone", .kind = "Application", .type = "Installed MacOS App"});
    add_item("r",
             {.item_id = plain(), .name = "plain", .kind = "dir", .description = "a folder of notes", .path = plain()});
    follow("r", tree_ / "proj");
  }
  std::string plain() { return tree_.dir("plain").string(); }
  std::string at(std::string_view relative) { return (tree_ / relative).string(); }

  platform::testing_support::TempTree tree_;
};

TEST_F(RealmIndexTest, ARebuildIndexesTheItemsTheFollowedFolderAndCopiesMainIndexDocuments) {
  fill_realm();
  RealmReindexer reindexer(
      [&](const std::string& id) {
        // Cleanup comes first and prints its line even on this first build, when there is no index
        // to drop.
        cleanup_realm_index(id, context_);
        hydrate_realm_ledger(id, context_);
      },
      [] {});
  reindexer.schedule("r");
  ASSERT_TRUE(test_support::eventually([&] { return items::realm_index_lookup("r", maps_) && !reindexer.running(); }));
  EXPECT_EQ(out_.str(), "[realm-sync] Cleaned up index for realm: r\n");
  EXPECT_EQ(err_.str(), "");

  // The realm's items and what lies below its followed folder; a plain
  // folder is one document.
  EXPECT_EQ(realm_doc_ids("r"), (Ids{"/Applications/Slack.app", "/Applications/Gone.app", plain(), at("proj"),
                                     at("proj/a.txt"), at("proj/sub"), at("proj/sub/b.md")}));
  EXPECT_EQ(realm_count("r", "type", "from the main index"), 1u) << "copied from the main index";
  EXPECT_EQ(realm_count("r", "type", "Installed MacOS App"), 1u) << "built from its row";
  EXPECT_EQ(realm_count("r", "name_raw", "b.md"), 1u);
  // A missing index would give 9999 here, so zero also shows that the index was there to search.
  EXPECT_EQ(realm_count("r", "name_raw", "other"), 0u);
  EXPECT_EQ(realm_count("r", "name_raw", "outside.txt"), 0u);
  // The searcher sits in the other map, over the same reader.
  auto searcher = maps_.searchers.try_get("r", std::chrono::milliseconds(100));
  ASSERT_TRUE(searcher);
  EXPECT_EQ(*searcher, items::realm_index_lookup("r", maps_)->reader);

  // Removing by path and by id; the searcher sees it at once.
  remove_item_from_realm_index("r", at("proj/a.txt"), context_);
  // The Slack row has no path, so this removal has to work through the id.
  remove_item_from_realm_index("r", "/Applications/Slack.app", context_);
  // Two of the seven documents are gone; the folder "proj" stays although a file in it was
  // removed.
  EXPECT_EQ(realm_doc_ids("r"),
            (Ids{"/Applications/Gone.app", plain(), at("proj"), at("proj/sub"), at("proj/sub/b.md")}));
  EXPECT_EQ(err_.str(), "");

  cleanup_realm_index("r", context_);
  EXPECT_EQ(items::realm_index_lookup("r", maps_), nullptr);
  EXPECT_FALSE(maps_.searchers.try_get("r", std::chrono::milliseconds(100)));
}

TEST_F(RealmIndexTest, ARealmThatCannotBeBuiltGetsNoIndexAndALine) {
  add_realm("empty");
  hydrate_realm_ledger("empty", context_);
  EXPECT_EQ(out_.str(), "[realm] No items found for realm: empty\n");
  EXPECT_EQ(items::realm_index_lookup("empty", maps_), nullptr);

  // Before the databases or the item index are ready.
  mdb::ConnectionCell closed;
  // Each copy of the context lacks one thing but shares the output streams, so the final check
  // sees one line per call, in call order.
  auto no_db = context_;
  no_db.realm_db = &closed;
  hydrate_realm_ledger("empty", no_db);
  items::ItemIndexCells unpublished;
  auto no_fields = context_;
  no_fields.cells = &unpublished;
  hydrate_realm_ledger("empty", no_fields);
  EXPECT_EQ(err_.str(), "[realm] Database not initialized\n[realm] Search fields not initialized\n");
}

TEST_F(RealmIndexTest, RemovingFromARealmWithoutAnIndexDoesNothing) {
  fill_realm();
  // The rows exist but nothing was hydrated, so the lookup finds no index and no line is printed.
  remove_item_from_realm_index("r", plain(), context_);
  EXPECT_EQ(items::realm_index_lookup("r", maps_), nullptr);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace realms
