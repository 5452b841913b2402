/*
 * Runs realm_startup against a realm database, an item index and a fake shell, and checks what it
 * prints, calls and leaves in its slots. The fixture replaces the context's callbacks with ones
 * that note their calls as text in one list, so a test can compare the order across kinds,
 * ledgers, launcher and theme. The output goes to string streams, which keep growing when a test
 * starts the realms more than once.
 */
#include "realms/realm_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/application_settings.h"
#include "platform/shell/fake_shell.h"
#include "realms/realm_membership_test_support.h"
#include "realms/realms.h"
#include "runtime/test_shell.h"

namespace realms {
namespace {

using namespace std::chrono_literals;

// What a slot's try_get gives for a slot that exists and holds `id`.
std::optional<std::optional<std::string>> holding(std::optional<std::string> id) {
  // The outer optional says that the slot was had, the inner one which realm it holds.
  // holding(std::nullopt) is therefore an existing slot without a realm, not a missing one.
  return std::optional<std::optional<std::string>>(std::in_place, std::move(id));
}

class RealmStartupTest : public test_support::RealmMembershipTest {
 protected:
  void SetUp() override {
    RealmMembershipTest::SetUp();
    open_realm_db();
    auto record = application_settings::default_app_settings();
    settings.set(record);
    // active is created here and default_slot is not, as the start-up creates that one itself.
    active.create();
    start.realm_db = &realm_db;
    start.cells = &cells;
    start.settings = &settings;
    start.maps = &startup_maps;
    start.active_realm = &active;
    start.default_realm = &default_slot;
    start.default_theme = &theme;
    start.app = &shell;
    start.add_all_items_of_kind = [this](const std::string& id, const std::string& kind) {
      calls.push_back(id + " " + kind);
    };
    start.hydrate_realm_ledger = [this](const std::string& id) { calls.push_back(id + " ledger"); };
    start.theme_reply = [](const std::string& id) { return nlohmann::json{{"theme", id}}; };
    start.toggle_launcher = [this] { calls.push_back("toggle"); };
    start.apply_realm_theme = [this](std::optional<std::string> id) {
      calls.push_back("theme task " + id.value_or("<none>"));
    };
    start.out = &out;
    start.err = &err;
  }

  // The write access ends with this statement, so the start-up can read the settings afterwards.
  void set_default_realm(std::optional<std::string> id) { (*settings.write())->defaultRealm = std::move(id); }
  void show_main(bool visible) {
    auto main = shell.window("main");
    if (visible)
      main->show();
    else
      main->hide();
    shell.run_pending();
  }
  std::vector<std::string> activate_events() const {
    std::vector<std::string> seen;
    for (const auto& e : shell.emitted()) {
      if (e.event == "activate-realm") seen.push_back(e.payload.dump());
    }
    return seen;
  }
  // id=type of every Realm document the item index's reader sees now (no
  // reload here: the start-up must have made them visible).
  std::vector<std::string> realm_documents() {
    auto* reader = cells.search_reader();
    const auto searcher = reader->reader.searcher();
    auto hits = sorvane::search_top_docs(*searcher, sorvane::AllQuery(), 100, 0);
    EXPECT_TRUE(hits);
    std::vector<std::string> docs;
    for (const auto& hit : hits ? *hits : std::vector<sorvane::ScoredHit>{}) {
      auto d = searcher->fetch_document(hit.key);
      if (!d) continue;
      const auto& schema = searcher->schema();
      // AllQuery also matches documents of other kinds, so the kind is checked here.
      if (sorvane::document_first_value(schema, *d, "kind") != "Realm") continue;
      docs.push_back(sorvane::document_first_value(schema, *d, "id").value_or("?") + "=" +
                     sorvane::document_first_value(schema, *d, "type").value_or("?"));
    }
    std::sort(docs.begin(), docs.end());
    return docs;
  }

  platform::shell::FakeShell shell{runtime::testing::builder_with({"main"})};
  application_settings::SettingsCell settings;
  items::RealmIndexMaps startup_maps;
  RealmSlot active;
  RealmSlot default_slot;
  JsonSlot theme;
  RealmStartupContext start;
  std::vector<std::string> calls;
  std::ostringstream out, err;
};

TEST_F(RealmStartupTest, RealmDocumentsAreSearchableAtOnceAndBulkKindsComeBeforeEveryLedger) {
  ASSERT_TRUE(shell.start());
  execute(
      "INSERT INTO Realms (realm_id, name, description, item_count, all_applications, all_superlinks, "
      "all_custom_commands, all_bookmarks, iat, uat) VALUES "
      "('a', 'Work', NULL, 1, 1, 1, 1, 1, 0, 0), ('b', 'home', '', 0, 0, 1, 0, 1, 0, 0), "
      "('c', 'Play', NULL, 0, 0, 0, 0, 0, 0, 0)");
  realm_startup(start);

  // b has an empty type because its empty description is used as it stands; the other two fall
  // back on the item count, with "1 item" in the singular.
  EXPECT_EQ(realm_documents(),
            (std::vector<std::string>{"a=Vantrel Realm with 1 item", "b=", "c=Vantrel Realm with 0 items"}));
  // c follows nothing and so is missing among the kinds, but it still gets its ledger; no ledger
  // comes before b's last kind.
  EXPECT_EQ(calls, (std::vector<std::string>{"a Application", "a Superlink", "a Command", "a Bookmark", "b Superlink",
                                             "b Bookmark", "a ledger", "b ledger", "c ledger"}));
  EXPECT_TRUE(startup_maps.indexes.exists() && startup_maps.searchers.exists());
  // No default realm: the slot is set to none and nothing is activated.
  EXPECT_EQ(default_slot.try_get(1s), holding(std::nullopt));
  EXPECT_EQ(out.str(),
            "[realm] Added realms to default search index\n[realm] Realms Released!\n"
            "[realm] Realm initialization complete\n");
  // Only the end of the line is compared, since it starts with a source position.
  EXPECT_NE(err.str().find("] &default_realm_id = none\n"), std::string::npos) << err.str();
}

TEST_F(RealmStartupTest, TheDefaultRealmIsActivatedByWhatTheLauncherShows) {
  ASSERT_TRUE(shell.start());
  execute(
      "INSERT INTO Realms (realm_id, name, item_count, theme_id, iat, uat) VALUES ('d', 'D', 0, 't1', 0, 0), "
      "('e', 'E', 0, NULL, 0, 0)");
  struct Case {
    const char* name;
    std::string realm;
    std::optional<std::string> active_before;
    bool visible;
    std::vector<std::string> calls;
    std::vector<std::string> events;
    std::optional<nlohmann::json> theme;
  };
  // An active d with a visible window toggles the launcher and sends no event or theme task. With
  // the window hidden the active realm still changes from e to d and the default theme is kept,
  // but the pages hear nothing.
  const std::vector<Case> cases = {
      {"visible launcher", "d", std::nullopt, true, {"theme task t1"}, {"\"d\""}, nlohmann::json{{"theme", "t1"}}},
      {"hidden launcher", "d", "e", false, {}, {}, nlohmann::json{{"theme", "t1"}}},
      {"already active", "d", "d", true, {"toggle"}, {}, nlohmann::json{{"theme", "t1"}}},
      {"realm without theme", "e", std::nullopt, true, {"theme task <none>"}, {"\"e\""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake shell keeps the events of earlier cases, so a case compares just those sent after
    // this count.
    const auto emitted_before = activate_events().size();
    active.set(c.active_before);
    // Emptied, since a realm without a theme leaves the slot alone: the last case would otherwise
    // still find t1.
    theme.set(std::nullopt);
    show_main(c.visible);
    set_default_realm(c.realm);
    calls.clear();
    // The two realms follow nothing, so this empty function must not be called; a call would throw
    // std::bad_function_call.
    start.add_all_items_of_kind = {};
    start.hydrate_realm_ledger = [](const std::string&) {};
    realm_startup(start);
    EXPECT_EQ(calls, c.calls);
    auto events = activate_events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + emitted_before, events.end()), c.events);
    EXPECT_EQ(active.try_get(1s), holding(c.realm));
    EXPECT_EQ(default_slot.try_get(1s), holding(c.realm));
    EXPECT_EQ(theme.get(), c.theme);
  }
  EXPECT_NE(out.str().find("[realm] Activating default Realm\n"), std::string::npos);
  EXPECT_NE(err.str().find("] &default_realm_id = \"e\"\n"), std::string::npos) << err.str();
}

TEST_F(RealmStartupTest, WithoutRealmsOrWithoutADatabaseNothingFollows) {
  // The slot holds a value beforehand, so that untouched can be told from set to none; the setting
  // names a realm that must not be activated.
  default_slot.create();
  default_slot.set("kept");
  set_default_realm("kept-too");
  realm_startup(start);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(default_slot.try_get(1s), holding("kept"));

  execute("DROP TABLE Realms");
  realm_startup(start);
  EXPECT_EQ(err.str().rfind("[realm] Failed to query realms: ", 0), 0u) << err.str();

  // A cell without a connection ends the start-up at its first check. err is cleared below to
  // compare the new line alone.
  mdb::ConnectionCell closed;
  start.realm_db = &closed;
  err.str("");
  realm_startup(start);
  EXPECT_EQ(err.str(), "[realm] Database not initialized, skipping realm init\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(RealmStartupTest, ABusyRealmDatabaseOnlySkipsTheMemoryRelease) {
  execute("INSERT INTO Realms (realm_id, name, item_count, iat, uat) VALUES ('a', 'A', 0, 0, 0)");
  // Another thread takes the database's lock during the last ledger and
  // keeps it until the start-up has ended.
  std::promise<void> taken, release;
  std::thread holder;
  // Called once, as there is one realm; a second call would assign to a thread that is still
  // joinable and end the program. Waiting for `taken` makes sure the lock is held before the
  // start-up goes on. No default realm is set, so nothing else needs the database before the
  // release step.
  start.hydrate_realm_ledger = [&](const std::string&) {
    holder = std::thread([&, connection = realm_db.get()] {
      auto guard = connection->lock();
      taken.set_value();
      release.get_future().wait();
    });
    taken.get_future().wait();
  };
  realm_startup(start);
  // Let go only now, after the release step has found the lock busy; the thread must be joined
  // before `holder` is destroyed.
  release.set_value();
  holder.join();
  EXPECT_NE(err.str().find("[realm] Failed to capture lock for Realms DB\n"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "[realm] Added realms to default search index\n[realm] Realm initialization complete\n");
}

}  // namespace
}  // namespace realms
