/*
 * Checks that applications join and leave the realms that take every application, both in the
 * realm rows and in each realm's own index. One test drives the whole path, with the watcher on
 * its own thread and a bundle moved into the folder and deleted. The others commit a document to
 * the item index and then call realm_app_sync_add directly; the commit has to come first, because
 * the add builds its row from the stored document.
 */
#include "items/realm_app_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "items/app_watch_test_support.h"
#include "mdb/sqlite.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::captured;
using test_support::execute;
using test_support::item_doc;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Polls `done` for up to 30 s: the watcher's round (an event, the index's
// commit and reload, the realm rows) is slow under a sanitizer on a busy
// machine.
template <class F>
bool eventually(F done) {
  // 1500 rounds of 20 ms make the 30 s; time spent inside done comes on top, so slow checks
  // lengthen the limit.
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

class RealmAppSync : public test_support::AppWatchTest {
 protected:
  void SetUp() override {
    AppWatchTest::SetUp();
    open_realm_db();
    add_realm("work", true);
    add_realm("home", true);
    add_realm("plain", false);
    for (const auto* id : {"work", "home", "plain"}) add_realm_index(id);
  }

  // An application document in the item index.
  void index_app(const std::string& path, const std::string& name, const std::string& bundle_id) {
    // No id is set, so the row's item_id falls back to the bundle id.
    const auto& f = *cells_.search_fields();
    add_and_commit(cells_, {item_doc({{f.name, name},
                                      {f.path, path},
                                      {f.bundleID, bundle_id},
                                      {f.kind, std::string("Application")},
                                      {f.type, std::string("Installed MacOS App")}})});
  }

  // Each realm's count and whether the test changed it (its stamp is not
  // older than the test's start).
  std::vector<std::string> counts() {
    // SQLite gives a comparison as 1 or 0: "home|1|1" is one item and a change since the start,
    // "plain|0|0" an empty realm left alone. started_ is taken when the fixture is constructed,
    // before SetUp, so the realms must be added with older stamps or an untouched realm would read
    // 1.
    return realm_rows("SELECT realm_id || '|' || item_count || '|' || (uat >= " + std::to_string(started_) +
                      ") FROM Realms ORDER BY realm_id");
  }

  // The stamps the test's changes give are at least this: a fixed window
  // back from the check would fail a slow run (a sanitizer on a busy
  // machine takes seconds from the change to the check).
  const std::int64_t started_ = now_seconds();
};

// A watcher that says when a root is watched.
class CountingWatcher : public platform::FileWatcher {
 public:
  CountingWatcher(std::unique_ptr<platform::FileWatcher> inner, std::atomic<int>& watched)
      : inner_(std::move(inner)), watched_(watched) {}
  sorvane::Result<void, platform::WatchError> watch(const fs::path& root) override {
    auto done = inner_->watch(root);
    // Counted after the inner call returns, so a test that sees the count knows that call is over;
    // a failed watch counts as well.
    ++watched_;
    return done;
  }
  void unwatch(const fs::path& root) override { inner_->unwatch(root); }

 private:
  std::unique_ptr<platform::FileWatcher> inner_;
  std::atomic<int>& watched_;
};

TEST_F(RealmAppSync, ABundleMovedInJoinsTheFlaggedRealmsAndLeavesThemWhenDeleted) {
  const auto staged = bundle("Mover.app", "com.example.mover", tree_.dir("staging"));
  const fs::path app = context_.applications_root / "Mover.app";
  const std::string p = app.native();
  // Added by hand to the realm without the flag: stays on removal.
  execute(realm_db_,
          "INSERT INTO RealmItems (realm_id, item_id, name, kind, path, position, iat) "
          "VALUES ('plain', 'com.example.mover', 'Mover', 'Application', '" +
              p + "', 3, 1)");
  // Matches the row put in by hand, so the closing comparison of counts and rows holds for this
  // realm too.
  execute(realm_db_, "UPDATE Realms SET item_count = 1 WHERE realm_id = 'plain'");

  std::shared_ptr<platform::WatchChannel> channel;
  std::mutex channel_lock;
  std::atomic<int> watched{0};
  context_.make_watcher = [&](std::shared_ptr<platform::WatchChannel> ch) -> std::unique_ptr<platform::FileWatcher> {
    std::lock_guard lock(channel_lock);
    // Kept so that the test can close the channel later and end the loop; the factory runs off the
    // test's thread, hence the lock.
    channel = ch;
    return std::make_unique<CountingWatcher>(platform::inotify_file_watcher(ch), watched);
  };

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::thread loop([&] { watch_applications(false, context_); });
  // inotify reports only what happens after a watch is set, so a rename made earlier could go
  // unseen.
  EXPECT_TRUE(eventually([&] { return watched == 1; }));

  fs::rename(staged, app);  // as a drag does
  // An add changes the realm indexes after the rows, so once both hold the document the rows and
  // counts checked below are in place.
  EXPECT_TRUE(eventually([&] { return realm_docs_at("work", p) == 1 && realm_docs_at("home", p) == 1; }));
  EXPECT_EQ(docs_at(p), 1u);
  EXPECT_EQ(
      realm_rows("SELECT realm_id, item_id, name, alias, kind, type, path, bundle_id, abbrev, position, "
                 "source_browser, iat >= " +
                 std::to_string(started_) + " FROM RealmItems WHERE realm_id != 'plain' ORDER BY realm_id"),
      (std::vector<std::string>{
          "home|com.example.mover|Mover|NULL|Application|Installed MacOS App|" + p + "|com.example.mover|m|0|NULL|1",
          "work|com.example.mover|Mover|NULL|Application|Installed MacOS App|" + p + "|com.example.mover|m|0|NULL|1"}));
  EXPECT_EQ(counts(), (std::vector<std::string>{"home|1|1", "plain|1|0", "work|1|1"}));
  EXPECT_EQ(realm_docs_at("plain", p), 0u);

  fs::remove_all(app);
  EXPECT_TRUE(eventually([&] { return realm_docs_at("work", p) == 0 && realm_docs_at("home", p) == 0; }));
  EXPECT_EQ(docs_at(p), 0u);
  {
    std::lock_guard lock(channel_lock);
    // Ends watch_applications; without it the join below would not return.
    channel->close();
  }
  loop.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  // Two, not three: the row that plain holds for the same path is neither removed nor counted.
  EXPECT_NE(out.find("[realm-app-sync] Removed app at '" + p + "' from 2 realm(s)\n"), std::string::npos) << out;
  EXPECT_EQ(realm_rows("SELECT realm_id, position FROM RealmItems"), std::vector<std::string>{"plain|3"});
  // Lists realms whose stored count differs from their rows. None may: plain has 1 and 1, the
  // others 0 and 0.
  EXPECT_EQ(realm_rows("SELECT r.realm_id FROM Realms r WHERE item_count != "
                       "(SELECT COUNT(*) FROM RealmItems i WHERE i.realm_id = r.realm_id)"),
            std::vector<std::string>{});
}

// Trace callback for SQLite: the second argument is the vector handed to sqlite3_trace_v2, the
// third the statement about to run. sqlite3_sql gives its text as prepared, with placeholders
// rather than bound values.
int record_statement(unsigned, void* statements, void* statement, void*) {
  static_cast<std::vector<std::string>*>(statements)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
  return 0;
}

TEST_F(RealmAppSync, WithoutFlaggedRealmsTheDatabaseIsReadOnceAndNothingChanges) {
  execute(realm_db_, "UPDATE Realms SET all_applications = 0");
  index_app("/Applications/Quiet.app", "Quiet", "com.example.quiet");
  std::vector<std::string> statements;
  {
    // The lock lives only for this block, since realm_app_sync_add waits for the same one and
    // would never get it from a test still holding it.
    auto db = realm_db_.get()->lock();
    sqlite3_trace_v2(db->raw(), SQLITE_TRACE_STMT, record_statement, &statements);
  }
  realm_app_sync_add("/Applications/Quiet.app", context_);
  {
    auto db = realm_db_.get()->lock();
    sqlite3_trace_v2(db->raw(), 0, nullptr, nullptr);
  }
  EXPECT_EQ(statements, std::vector<std::string>{"SELECT realm_id FROM Realms WHERE all_applications = 1"});
  for (const auto* realm : {"work", "home", "plain"}) EXPECT_EQ(realm_docs_at(realm, "/Applications/Quiet.app"), 0u);
}

TEST_F(RealmAppSync, TheRowsKeyAndKindFromTheStoredDocument) {
  // With one flagged realm left, each case yields one row.
  execute(realm_db_, "UPDATE Realms SET all_applications = 0 WHERE realm_id = 'home'");
  const auto& f = *cells_.search_fields();
  using test_support::Value;
  struct Case {
    std::vector<std::pair<sorvane::Field, Value>> values;
    const char* expected;  // item_id|kind|bundle_id, or "" for no row
  };
  const Case cases[] = {
      {{{f.id, std::string("x-1")}, {f.bundleID, std::string("b.one")}, {f.kind, std::string("Command")}},
       "x-1|Command|b.one"},
      {{{f.bundleID, std::string("b.two")}}, "b.two|Application|b.two"},
      {{}, "/A/case-2.app|Application|NULL"},  // neither id nor bundleID: the path
      {{{f.url, std::string("https://example.com")}}, "/A/case-3.app|Application|NULL"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The number is the case's place in the table, and cases 2 and 3 expect it in their item_id,
    // so reordering the table breaks them. Case 3 also has a url, but the path comes before it.
    const std::string path = "/A/case-" + std::to_string(n++) + ".app";
    auto values = c.values;
    values.emplace_back(f.path, path);
    values.emplace_back(f.name, std::string("Case"));
    add_and_commit(cells_, {item_doc(std::move(values))});
    realm_app_sync_add(path, context_);
    EXPECT_EQ(realm_rows("SELECT item_id || '|' || kind || '|' || IFNULL(bundle_id, 'NULL') FROM RealmItems "
                         "WHERE path = '" +
                         path + "'"),
              std::vector<std::string>{c.expected});
  }
  // Without a name nothing is added.
  add_and_commit(cells_, {item_doc({{f.path, std::string("/A/nameless.app")}, {f.bundleID, std::string("b.x")}})});
  realm_app_sync_add("/A/nameless.app", context_);
  EXPECT_EQ(realm_rows("SELECT COUNT(*) FROM RealmItems WHERE path = '/A/nameless.app'"),
            std::vector<std::string>{"0"});
}

TEST_F(RealmAppSync, ABusyReaderAddsNothing) {
  index_app("/Applications/Busy.app", "Busy", "com.example.busy");
  // Another thread holds the reader for longer than the add waits.
  std::promise<void> taken, release;
  // A separate thread, because a thread may not try a lock it already owns.
  std::thread holder([&] {
    std::unique_lock held(cells_.search_reader()->lock);
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  realm_app_sync_add("/Applications/Busy.app", context_);
  // The full 200 ms has to pass, which shows that the add gave up on its limit and not for another
  // reason.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  release.set_value();
  holder.join();
  EXPECT_EQ(realm_rows("SELECT COUNT(*) FROM RealmItems"), std::vector<std::string>{"0"});
  EXPECT_EQ(counts(), (std::vector<std::string>{"home|0|0", "plain|0|0", "work|0|0"}));
  EXPECT_EQ(realm_docs_at("work", "/Applications/Busy.app"), 0u);
}

// The second add finds the item_id in both realms, so the counts stay at 1 instead of 2 and
// neither index gets a second document.
TEST_F(RealmAppSync, ARealmHoldingTheApplicationAlreadyKeepsItsCountAndIndex) {
  index_app("/Applications/Again.app", "Again", "com.example.again");
  realm_app_sync_add("/Applications/Again.app", context_);
  realm_app_sync_add("/Applications/Again.app", context_);
  EXPECT_EQ(realm_rows("SELECT realm_id FROM RealmItems ORDER BY realm_id"),
            (std::vector<std::string>{"home", "work"}));
  EXPECT_EQ(counts(), (std::vector<std::string>{"home|1|1", "plain|0|0", "work|1|1"}));
  EXPECT_EQ(realm_docs_at("work", "/Applications/Again.app"), 1u);
  EXPECT_EQ(realm_docs_at("home", "/Applications/Again.app"), 1u);
}

}  // namespace
}  // namespace items
