/*
 * Checks what binding the item index into a set of services connects: registry commands answer
 * from the index, a browser setting or a loss of focus deletes documents by kind, the dynamic
 * items pass runs service hooks, and the after-mount phase hands a task to the pool. The fixture
 * owns the cells, settings, registry, pool and services, so a test drives the real wiring without
 * the program's own handles. The usual path is bind, then publish, then documents added to the
 * index, then a command, setting update or hook whose effect is read back through the reader.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "commands/test_request.h"
#include "items/item_index_test_support.h"
#include "items/startup_items_test_support.h"
#include "items/items.h"
#include "mdb/databases.h"
#include "platform/temp_tree_test_support.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "settings/update_app_setting.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::item_doc;

// The item index bound into a registry and a change registry of the test's
// own, over the test's own handles.
class ItemBindingsTest : public test_support::ItemIndexTest {
 protected:
  // The settings cell is filled with the defaults, so the setting updates below start from a known
  // state.
  void SetUp() override {
    ItemIndexTest::SetUp();
    settings_.set(application_settings::default_app_settings());
  }
  // Left to each test instead of SetUp, so that a test can look at the registry before anything is
  // bound. The hook given here only counts, so a re-index adds no documents and leaves the index
  // as the delete left it.
  void bind() {
    bind_item_index(services_, cells_, {[this] { reindexed_.fetch_add(1); }});
  }
  // The answer of a main-mode command: ok flag and text.
  std::pair<bool, std::string> call(const std::string& name) {
    // wait() must return before the fields are read, which also covers a command that answers
    // later than dispatch() returns.
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(name, json::object(), answer)));
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->text};
  }
  // Counts through the reader's current searcher, so the caller reloads first to see a later
  // commit. A failed count gives 99, a number that no test here expects, and so shows up as a
  // mismatch.
  uint32_t bookmarks() {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(cells_.search_fields()->kind, "Bookmark"),
                                sorvane::RecordOption::Basic)
                 .count(*cells_.search_reader()->reader.searcher());
    return n ? *n : 99;
  }

  // Declared ahead of the registry, the pool and the services, and therefore destroyed after them:
  // what bind_item_index sets up works on a reference to these cells.
  ItemIndexCells cells_;
  // Atomic, so the count holds whichever thread runs the hook.
  std::atomic<int> reindexed_{0};
  mdb::ConnectionCell main_db_, realm_db_, clipboard_db_, shortcuts_db_;
  mdb::Databases databases_{main_db_, realm_db_, clipboard_db_, shortcuts_db_};
  application_settings::SettingsCell settings_;
  application_settings::SettingChanges changes_;
  commands::CommandRegistry registry_;
  runtime::Lifecycle lifecycle_;
  // The test's own pool: it ends, and so waits for the tasks, before what
  // they use goes.
  runtime::TaskPool pool_;
  // Built from the members above, so it has to stay below them in the declaration order.
  runtime::Services services_{
      runtime::testing::test_shell(), databases_, settings_, changes_, registry_, pool_, lifecycle_, [] {}};
};

TEST_F(ItemBindingsTest, ApplicationListCommandsReachTheIndex) {
  EXPECT_FALSE(registry_.bound("get_all_applications_fuse"));
  bind();
  EXPECT_TRUE(registry_.bound("get_all_applications_fuse"));
  // With nothing published the two listings differ: this one puts the missing handle into its text
  // while the ok flag stays true, the other answers an empty list.
  EXPECT_EQ(call("get_all_applications_on_system"),
            std::make_pair(true, std::string(R"({"message":"ITEM_INDEX not initialized","success":false})")));
  EXPECT_EQ(call("get_all_applications_fuse"), std::make_pair(true, std::string("[]")));

  // Has to come before search_fields() is dereferenced, since that pointer is null until the
  // handles are filled.
  publish(cells_);
  const auto& f = *cells_.search_fields();
  add_and_commit(cells_, {item_doc({{f.name, std::string("Safari")},
                                    {f.kind, std::string("Application")},
                                    {f.words, std::string("a")},
                                    {f.words, std::string("b")}}),
                          item_doc({{f.name, std::string("Notes")}, {f.kind, std::string("Note")}})});
  // The Note is left out, and every field comes back as an array, even the single name.
  EXPECT_EQ(call("get_all_applications_on_system"),
            std::make_pair(true, std::string(R"([{"kind":["Application"],"name":["Safari"],"words":["a","b"]}])")));
  // The same document in the other shape: name and kind are plain strings, while words, which
  // holds two values, stays an array.
  EXPECT_EQ(call("get_all_applications_fuse"),
            std::make_pair(true, std::string(R"([{"kind":"Application","name":"Safari","words":["a","b"]}])")));
}

TEST_F(ItemBindingsTest, BrowserChangeReindexesOnlyAfterTheBookmarksWentAway) {
  bind();
  publish(cells_);
  // Shrinks the default wait of 2000 ms, so the blocked delete below gives up quickly.
  cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(20);
  const auto& f = *cells_.search_fields();
  add_and_commit(cells_, {item_doc({{f.kind, std::string("Bookmark")}})});
  const settings::SettingUpdate update{changes_, nullptr, settings_};
  {
    // With the writer's lock held, the bookmark delete cannot start. The setting update still
    // reports success, so the failure shows only in the counter and the index checked below.
    std::lock_guard held(cells_.index_writer()->lock);
    EXPECT_EQ(settings::update_app_setting_impl("safari", true, update), json({{"success", true}}));
  }
  // No delete, no re-index: the hook did not run and the one old bookmark is still there.
  EXPECT_EQ(reindexed_.load(), 0);
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(bookmarks(), 1u);

  // The lock is free again, so the delete goes through and the hook runs once. Since the hook only
  // counts, the bookmark count drops from 1 to 0 and stays there.
  EXPECT_EQ(settings::update_app_setting_impl("safari", false, update), json({{"success", true}}));
  EXPECT_EQ(reindexed_.load(), 1);
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(bookmarks(), 0u);
}

TEST_F(ItemBindingsTest, WithoutItsOwnHookTheReindexIsTheOneBoundLater) {
  // With no hook passed, the re-index goes through services_.reindex_browsers. That is bound only
  // on the next statement, so it must be looked up when the setting changes and not when the index
  // is bound.
  bind_item_index(services_, cells_, {});
  services_.reindex_browsers.bind([this] { reindexed_.fetch_add(1); });
  publish(cells_);
  // The index holds no bookmarks here: a delete that finds nothing still counts as done and lets
  // the re-index run.
  EXPECT_EQ(settings::update_app_setting_impl("chrome", true, settings::SettingUpdate{changes_, nullptr, settings_}),
            json({{"success", true}}));
  EXPECT_EQ(reindexed_.load(), 1);
}

TEST_F(ItemBindingsTest, FocusLossRemovesTheNotes) {
  bind();
  publish(cells_);
  const auto& f = *cells_.search_fields();
  add_and_commit(cells_, {item_doc({{f.kind, std::string("Note")}}), item_doc({{f.kind, std::string("Application")}})});
  // The chord state belongs to the shortcut handler, which this program leaves out.
  static int chords_cleared = 0;
  // These hooks do not belong to the fixture, so the binding can outlast the test. The counter is
  // static and the lambda captures nothing, so a later call would still find valid storage.
  maintenance_hooks().clear_pending_chords.bind([] { ++chords_cleared; });
  services_.launcher_focus_lost.run();
  EXPECT_EQ(chords_cleared, 1);
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  const auto searcher = cells_.search_reader()->reader.searcher();
  // One document of each kind went in: the Note must be gone, and the Application shows that the
  // delete was limited to its kind.
  for (const auto& [kind, left] : {std::pair{"Note", 0u}, std::pair{"Application", 1u}}) {
    auto n =
        sorvane::TermQuery(sorvane::Term::from_field_text(f.kind, kind), sorvane::RecordOption::Basic).count(*searcher);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, left) << kind;
  }
}

TEST_F(ItemBindingsTest, ReloadAppleShortcutsGoesThroughTheDispatcher) {
  EXPECT_FALSE(registry_.bound("reload_apple_shortcuts"));
  bind();
  EXPECT_TRUE(registry_.bound("reload_apple_shortcuts"));
  publish(cells_);
  // No Shortcuts store on this system: the old documents go, nothing comes.
  add_and_commit(cells_, {item_doc({{cells_.search_fields()->kind, std::string("Shortcut")}})});
  ::testing::internal::CaptureStderr();
  // A missing store is no error for the caller: the answer is a success even though only the
  // delete had any effect.
  EXPECT_EQ(call("reload_apple_shortcuts"), std::make_pair(true, std::string(R"({"success":true})")));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(test_support::count_kind(cells_, "Shortcut"), 0u);

  // A kind delete that cannot have the writer answers the error reply.
  cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(20);
  std::lock_guard held(cells_.index_writer()->lock);
  ::testing::internal::CaptureStdout();
  // The text names 2 seconds, the default limit, even though the wait was set to 20 ms above: it
  // does not follow the limit.
  EXPECT_EQ(call("reload_apple_shortcuts"),
            std::make_pair(true, std::string(R"({"message":"Failed to acquire index writer lock within 2 )"
                                             R"(seconds","success":false})")));
  ::testing::internal::GetCapturedStdout();
}

TEST_F(ItemBindingsTest, TheAppleNotesCommandsAreBound) {
  EXPECT_FALSE(registry_.bound("load_all_apple_notes"));
  bind();
  EXPECT_TRUE(registry_.bound("load_all_apple_notes"));
  // A home without a Notes store: no notes, no permission.
  platform::testing_support::ScopedEnv home("HOME", tmpdir_.c_str());
  EXPECT_EQ(call("load_all_apple_notes"), std::make_pair(true, std::string(R"({"file_list":[],"success":true})")));
  EXPECT_EQ(call("request_apple_notes_permission"), std::make_pair(true, std::string("false")));
  // A missing argument clears the ok flag, unlike the failures above that travel in an ok answer,
  // and the text is a JSON string, hence the quotes inside it.
  EXPECT_EQ(call("load_one_apple_note"),
            std::make_pair(false, std::string(R"("invalid args `noteId` for command `load_one_apple_note`: )"
                                              R"(command load_one_apple_note missing required key noteId")")));
}

TEST_F(ItemBindingsTest, TheDynamicItemsPassRunsTheServicesHooks) {
  bind();
  std::vector<std::string> calls;
  services_.load_search_mods.bind([&] { calls.push_back("search mods"); });
  auto pass = dynamic_items(services_, cells_);
  // An empty list of running applications keeps the result independent of what runs on the
  // machine.
  platform::FakeRunningApplications none;
  pass.running = &none;
  // Bound after the pass was made, yet expected to run: the pass must reach the hook through the
  // services at run time and not copy it beforehand.
  services_.load_reminders_in_background_impl.bind([&] { calls.push_back("reminders"); });
  refresh_dynamic_items(pass);
  // The order counts as well: search mods come before reminders. No handle was published in this
  // test, so both hooks run without an index.
  EXPECT_EQ(calls, (std::vector<std::string>{"search mods", "reminders"}));
}

TEST_F(ItemBindingsTest, TheFirstMountHandsTheRealStartupTaskToThePool) {
  // The commands' owner binds the source; a recording one lists a command.
  std::atomic<int> listed{0};
  // The first function lists the commands, the second gives the execution details of one; the
  // stored document below combines both.
  custom_command_source().bind(
      {[&listed] {
         listed.fetch_add(1);
         return std::vector<CustomCommand>{{"c-1", "Deploy Site", std::nullopt, std::nullopt, json::object()}};
       },
       [](const CustomCommand&) -> sorvane::Result<json> {
         return json{{"mode", "shell"}};
       }});
  bind();
  // Binding only registers the step; nothing is indexed until the phase runs.
  EXPECT_EQ(lifecycle_.steps(runtime::Phase::AfterMount), std::vector<std::string>{"index superlinks and commands"});
  publish(cells_);
  // The row has to be in the database before the phase runs, because the task reads the superlinks
  // only once.
  test_support::open_main_db(tmpdir_ / "data", databases_.main);
  test_support::execute(databases_.main, "INSERT INTO Superlinks (id, name, uat) VALUES (4, 'Weather Today', 0)");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  lifecycle_.run(runtime::Phase::AfterMount);
  // The task runs on the pool: wait for its superlink.
  json found;
  // Polls every 10 ms, at most 400 times, so about 4 seconds, and stops as soon as the document
  // appears. If it never does, found stays null and the name check below fails.
  for (int i = 0; i < 400 && found.is_null(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = test_support::stored(cells_, "superlink-4");
  }
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(found["name"], json({"Weather Today"}));
  EXPECT_EQ(err, "");
  EXPECT_EQ(listed.load(), 1);
  // The single object from the source is stored wrapped in an array.
  EXPECT_EQ(test_support::stored(cells_, "c-1")["execution"], json::array({{{"mode", "shell"}}}));
}

}  // namespace
}  // namespace items
