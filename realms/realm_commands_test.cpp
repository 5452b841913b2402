/*
 * Runs the realm commands as a page would, by name and JSON payload through the dispatcher,
 * against a realm database in a temporary folder. The fixture replaces the hooks, clock, id
 * generator, app handle and icon folder with its own, so that replies, rows and hook calls can be
 * compared exactly. A test usually opens the database, creates a realm, calls commands and then
 * checks both the reply and the stored rows. Two install tests use the program's own wiring
 * instead, and the drive class is tested as a plain function.
 */
#include "realms/realm_commands.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clipboard/clipboard.h"
#include "commands/test_request.h"
#include "commands/test_services.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"

namespace realms {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Replies are compared as whole objects with this, so an additional key would fail a test too.
json failure(const std::string& error) { return json{{"error", error}, {"success", false}}; }
json ok_reply() { return json{{"success", true}}; }

// Holds one set of realm state per test. The hooks write to one event list, which makes their
// order across different hooks checkable. The clock and the app switch are plain members read at
// each call, so a test can change them halfway.
class RealmCommandsTest : public ::testing::Test {
 protected:
  RealmCommandsTest() {
    // A realm's deletion needs both slots, so they are created before any command can run.
    active.create();
    default_realm.create();
    hooks.schedule_realm_reindex = [this](const std::string& id) { events.push_back("schedule_realm_reindex " + id); };
    hooks.cleanup_realm_index = [this](const std::string& id) { events.push_back("cleanup_realm_index " + id); };
    hooks.emit_deactivate_realm = [this] { events.push_back("deactivate_realm"); };
    hooks.emit_apply_theme = [this] { events.push_back("apply-theme"); };
    hooks.clear_default_realm_theme = [this] { events.push_back("default theme cleared"); };
    context.realm_db = &realm_db;
    context.hooks = &hooks;
    context.active_realm = &active;
    context.default_realm = &default_realm;
    // No item index: the realms work on their database alone here.
    context.cells = nullptr;
    // A fixed id for realms created without one; the test of generated ids puts the program's
    // generator in its place.
    context.new_id = [] { return std::string("0123abcd-0000-1111-2222-333344445555"); };
    context.app = [this] { return app_set ? &runtime::testing::test_shell() : nullptr; };
    context.icon_dir = [this] { return sorvane::Result<fs::path>(dir.path() / "data" / "realms" / "icons"); };
    context.now = [this] { return now; };
    // The handlers keep the address of the context, so a test may still replace its members after
    // this.
    bind_realm_commands(registry, context);
  }

  // Not part of the constructor, because some tests need the state before the database is open. It
  // returns void, as the ASSERT macros require.
  void open_db() {
    auto connection = mdb::init_realm_db(dir.path());
    ASSERT_TRUE(connection) << connection.error();
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(*connection)));
  }

  // The page's call through the dispatcher: the reply, or the rejection text
  // prefixed with "rejected: ".
  json call(const std::string& name, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    // dispatch() is expected to return true for a refused payload as well; the refusal shows in
    // the answer.
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->ok ? answer->value() : json("rejected: " + answer->text);
  }

  // Gives the first column of the first row as text, with "NULL" for a null. The connection's lock
  // is held until the return, so no command may be called in between. The statement is declared
  // after the guard and so is destroyed while the lock is still held.
  std::string one_value(const std::string& sql) {
    auto db = realm_db.get()->lock();
    auto statement = db->prepare(sql);
    EXPECT_TRUE(statement) << sql;
    auto stepped = statement->step();
    EXPECT_TRUE(stepped && *stepped) << sql;
    return statement->row().is_null(0) ? "NULL" : statement->row().column_text(0);
  }

  // The item id serves as the name too, which keeps the ordering tests short.
  json add_item(const std::string& realm, const std::string& item) {
    return call("add_realm_item", {{"realmId", realm}, {"itemId", item}, {"name", item}, {"kind", "Application"}});
  }
  std::vector<std::pair<std::string, std::int64_t>> positions(const std::string& realm) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    // The reply is stored in a variable because a loop over a member of the temporary would read a
    // destroyed object.
    const json reply = call("get_realm_items", {{"realmId", realm}});
    for (const auto& item : reply["items"]) {
      // The pairs keep the order of the reply, so comparing them checks the listing's order as
      // well as the numbers.
      out.emplace_back(item["item_id"], item["position"]);
    }
    return out;
  }

  // Declared first and so destroyed last: the database connection is gone before the folder is
  // removed.
  mdb::testing::TempDir dir;
  mdb::ConnectionCell realm_db;
  RealmHooks hooks;
  RealmSlot active, default_realm;
  RealmContext context;
  commands::CommandRegistry registry;
  std::vector<std::string> events;
  bool app_set = true;
  std::int64_t now = 1000;
};

// Every command with arguments that decode, and its answer before the realm
// database is open.
const std::vector<std::pair<std::string, json>> kCalls = {
    {"create_realm", {{"name", "Work"}}},
    {"update_realm", {{"realmId", "r"}}},
    {"delete_realm", {{"realmId", "r"}}},
    {"get_realm_bulk_flags", {{"realmId", "r"}}},
    {"add_realm_item", {{"realmId", "r"}, {"itemId", "i"}, {"name", "n"}, {"kind", "Command"}}},
    {"remove_realm_item", {{"realmId", "r"}, {"itemId", "i"}}},
    {"get_realm_items", {{"realmId", "r"}}},
    {"check_item_in_realm", {{"realmId", "r"}, {"itemId", "i"}}},
    {"get_realm_item_ids", {{"realmId", "r"}}},
    {"reorder_realm_item", {{"realmId", "r"}, {"itemId", "i"}, {"newPosition", 4}}},
    {"clear_realm_items", {{"realmId", "r"}}},
    {"add_folder_with_children_to_realm", {{"realmId", "r"}, {"folderPath", "/"}, {"folderName", "root"}}},
    {"delete_realm_icon", {{"realmId", "r"}}},
};

TEST_F(RealmCommandsTest, WithoutTheDatabaseEveryCommandSaysSoAndChangesNothing) {
  for (const auto& [name, payload] : kCalls) {
    EXPECT_EQ(call(name, payload), failure("Database not initialized")) << name;
  }
  // Not even delete_realm reaches a hook without a database.
  EXPECT_TRUE(events.empty());
  // A fractional position fails during decoding, so the reply is a rejection although the database
  // is missing as well.
  EXPECT_EQ(call("reorder_realm_item", {{"realmId", "r"}, {"itemId", "i"}, {"newPosition", 1.5}}),
            json("rejected: \"invalid args `newPosition` for command `reorder_realm_item`: invalid type: floating "
                 "point `1.5`, expected i64\""));
}

// The calls share one database and run in the listed order. Realm "r" is not created, so some of
// them fail; what counts is that the answer is an object and that the database is no longer
// reported as missing.
TEST_F(RealmCommandsTest, OverADatabaseEveryCommandGivesItsOwnReply) {
  open_db();
  for (const auto& [name, payload] : kCalls) {
    const json reply = call(name, payload);
    EXPECT_TRUE(reply.is_object()) << name << " " << reply;
    // value() gives "" for a successful reply, which has no "error" key.
    EXPECT_NE(reply.value("error", ""), "Database not initialized") << name;
  }
}

TEST(RealmInstall, BindsTheRealmCommands) {
  commands::testing::TestServices installed;
  install_realms(installed.services);
  for (const auto& [name, payload] : kCalls) {
    ASSERT_TRUE(installed.registry.bound(name)) << name;
    auto answer = std::make_shared<commands::testing::Answer>();
    installed.registry.dispatch(commands::testing::make_request(name, payload, answer));
    // The wait ends before the next command is sent, so the calls do not overlap.
    ASSERT_TRUE(answer->wait());
  }
  // Checked apart from kCalls because saving an icon works without the realm database and so has
  // no "Database not initialized" answer.
  ASSERT_TRUE(installed.registry.bound("save_realm_icon"));
  auto answer = std::make_shared<commands::testing::Answer>();
  installed.registry.dispatch(
      commands::testing::make_request("save_realm_icon", {{"sourcePath", "/nowhere.png"}, {"realmId", "r"}}, answer));
  ASSERT_TRUE(answer->wait());
}

TEST(RealmInstall, TheSetupLeavesBothMapsEmpty) {
  commands::testing::TestServices installed;
  // The start's front-application probe writes the clipboard's name cell.
  installed.services.state.make<clipboard::ClipboardState>();
  install_realms(installed.services);
  // Installing alone does not create the map; the AfterSetup phase below does.
  EXPECT_FALSE(items::realm_index_maps().indexes.exists());
  installed.lifecycle.run(runtime::Phase::AfterSetup);
  EXPECT_EQ(items::realm_index_maps().indexes.try_size(100ms), 0u);
  EXPECT_EQ(items::realm_index_maps().searchers.try_size(100ms), 0u);
}

// ---- items

TEST_F(RealmCommandsTest, AddingShiftsTheOthersAndADuplicateStillShifts) {
  open_db();
  ASSERT_EQ(call("create_realm", {{"realmId", "r"}, {"name", "R"}})["success"], true);
  // A new realm starts with built-in items. Clearing them lets the positions below start from an
  // empty realm.
  ASSERT_EQ(call("clear_realm_items", {{"realmId", "r"}}), ok_reply());
  // Every item enters at 0 and pushes the earlier ones down, so adding c, b, a lists as a, b, c.
  for (const char* item : {"c", "b", "a"}) EXPECT_EQ(add_item("r", item), json({{"position", 0}, {"success", true}}));
  EXPECT_EQ(positions("r"), (std::vector<std::pair<std::string, std::int64_t>>{{"a", 0}, {"b", 1}, {"c", 2}}));
  EXPECT_EQ(add_item("r", "d")["success"], true);
  EXPECT_EQ(positions("r"),
            (std::vector<std::pair<std::string, std::int64_t>>{{"d", 0}, {"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(one_value("SELECT item_count FROM Realms"), "4");

  // The second "a" is refused after the shift: d, a, b, c go from 0 to 3 up to 1 to 4, place 0
  // stays empty and the count remains 4.
  EXPECT_EQ(add_item("r", "a"), failure("Item already exists in this realm"));
  EXPECT_EQ(one_value("SELECT item_count FROM Realms"), "4");
  EXPECT_EQ(positions("r"),
            (std::vector<std::pair<std::string, std::int64_t>>{{"d", 1}, {"a", 2}, {"b", 3}, {"c", 4}}));
  // Four entries for the four successful adds; creating, clearing and the refused duplicate queued
  // none.
  EXPECT_EQ(std::count(events.begin(), events.end(), "schedule_realm_reindex r"), 4);
  // Only the start of the text is compared; what follows the prefix is left open.
  EXPECT_THAT(add_item("nowhere", "x")["error"].get<std::string>(), ::testing::StartsWith("Failed to add item: "));
}

TEST_F(RealmCommandsTest, ListingCheckingReorderingAndRemoving) {
  open_db();
  call("create_realm", {{"realmId", "r"}, {"name", "R"}});
  call("clear_realm_items", {{"realmId", "r"}});
  EXPECT_EQ(call("add_realm_item", {{"realmId", "r"},
                                    {"itemId", "com.x"},
                                    {"name", "X"},
                                    {"kind", "Bookmark"},
                                    {"alias", "ex"},
                                    {"sourceBrowser", "firefox"},
                                    {"url", "https://x"}})["success"],
            true);
  const json item = call("get_realm_items", {{"realmId", "r"}})["items"][0];
  EXPECT_EQ(item["alias"], "ex");
  EXPECT_EQ(item["source_browser"], "firefox");
  // The item's time is the fixture's clock, not the system's.
  EXPECT_EQ(item["iat"], 1000);
  EXPECT_EQ(call("check_item_in_realm", {{"realmId", "r"}, {"itemId", "com.x"}}),
            json({{"exists", true}, {"success", true}}));
  // An unknown realm gives an empty list, not an error.
  EXPECT_EQ(call("get_realm_item_ids", {{"realmId", "none"}}), json({{"item_ids", json::array()}, {"success", true}}));
  // Moving an item that is not there counts as success, unlike removing one below.
  EXPECT_EQ(call("reorder_realm_item", {{"realmId", "r"}, {"itemId", "missing"}, {"newPosition", -7}}), ok_reply());
  EXPECT_EQ(call("reorder_realm_item", {{"realmId", "r"}, {"itemId", "com.x"}, {"newPosition", -7}}), ok_reply());
  // The position is stored as given, negative values included.
  EXPECT_EQ(positions("r"), (std::vector<std::pair<std::string, std::int64_t>>{{"com.x", -7}}));
  EXPECT_EQ(call("remove_realm_item", {{"realmId", "r"}, {"itemId", "missing"}}), failure("Item not found in realm"));
  EXPECT_EQ(call("remove_realm_item", {{"realmId", "r"}, {"itemId", "com.x"}}), ok_reply());
  // The add had raised the count to 1, and the removal brings it back to 0.
  EXPECT_EQ(one_value("SELECT item_count FROM Realms"), "0");
  EXPECT_EQ(call("check_item_in_realm", {{"realmId", "r"}, {"itemId", "com.x"}})["exists"], false);
}

// The same folder is followed by two realms, which gives one Ledger row for each. Removing it from
// r1 must leave r2's row, and clearing r2 must empty its items while its Ledger row remains.
TEST_F(RealmCommandsTest, RemovingAFollowedFolderDropsItsLedgerRowInThatRealmOnlyAndClearingKeepsLedgerRows) {
  open_db();
  const fs::path folder = dir.path() / "src";
  fs::create_directories(folder);
  for (const char* realm : {"r1", "r2"}) {
    call("create_realm", {{"realmId", realm}, {"name", realm}});
    EXPECT_EQ(call("add_folder_with_children_to_realm",
                   {{"realmId", realm}, {"folderPath", folder.string()}, {"folderName", "src"}})["success"],
              true);
  }
  // A followed folder has its path as its item id.
  EXPECT_EQ(call("remove_realm_item", {{"realmId", "r1"}, {"itemId", folder.string()}}), ok_reply());
  // group_concat would give both ids if r1's row were still there.
  EXPECT_EQ(one_value("SELECT group_concat(realm_id) FROM Ledger"), "r2");
  EXPECT_EQ(call("clear_realm_items", {{"realmId", "r2"}}), ok_reply());
  EXPECT_EQ(one_value("SELECT count(*) FROM RealmItems WHERE realm_id = 'r2'"), "0");
  EXPECT_EQ(one_value("SELECT item_count FROM Realms WHERE realm_id = 'r2'"), "0");
  EXPECT_EQ(one_value("SELECT count(*) FROM Ledger WHERE realm_id = 'r2'"), "1");
}

TEST_F(RealmCommandsTest, ListingWorksOnATableWithoutTheSourceBrowserColumn) {
  // Opened directly instead of through init_realm_db, so that the table has just the columns
  // written here.
  auto connection = mdb::Connection::open(dir.path() / "old.db");
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->execute(
      "CREATE TABLE RealmItems (id INTEGER PRIMARY KEY, realm_id TEXT, item_id TEXT, name TEXT, alias TEXT, kind TEXT, "
      "type TEXT, description TEXT, icon TEXT, path TEXT, bundle_id TEXT, url TEXT, abbrev TEXT, origin TEXT, "
      "position INTEGER, iat INTEGER)"));
  ASSERT_TRUE(connection->execute(
      "INSERT INTO RealmItems VALUES (1, 'r', '/d', 'd', NULL, 'dir', NULL, 'children_count:3', NULL, '/d', NULL, "
      "NULL, NULL, NULL, 0, 5), (2, 'r', 'bad', 'b', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1, "
      "5)"));
  realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(*connection)));
  const json items = call("get_realm_items", {{"realmId", "r"}})["items"];
  ASSERT_EQ(items.size(), 1u);  // the row without a kind is left out
  // The key is still present in the reply, with null for the column the table lacks.
  EXPECT_TRUE(items[0]["source_browser"].is_null());
  // The number comes from the description text "children_count:3".
  EXPECT_EQ(items[0]["children_count"], 3);
}

// ---- realm definitions

TEST_F(RealmCommandsTest, CreatingGivesTheBuiltInItemsUncountedAndAGeneratedIdWhenNoneIsGiven) {
  open_db();
  // The program's generator replaces the fixed id, so the pattern below checks a real one: 32
  // hexadecimal digits in groups of 8, 4, 4, 4 and 12.
  context.new_id = program_realm_context().new_id;
  const json created = call("create_realm", {{"name", "Work"}, {"themeId", "dusk"}});
  ASSERT_EQ(created["success"], true) << created;
  const std::string id = created["realm"]["realm_id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
  EXPECT_EQ(created["realm"], json::parse(R"({"realm_id": ")" + id + R"(", "name": "Work", "description": null,
      "icon": null, "theme_id": "dusk", "shortcut": null, "item_count": 0, "iat": 1000, "uat": 1000})"));
  const json items = call("get_realm_items", {{"realmId", id}})["items"];
  ASSERT_EQ(items.size(), 2u);
  // A set, because the order of the two built-in items is not part of this test.
  std::set<std::string> ids{items[0]["item_id"], items[1]["item_id"]};
  EXPECT_EQ(ids, (std::set<std::string>{"exit-realm", "global-search"}));
  EXPECT_EQ(items[0]["kind"], "Command");
  EXPECT_EQ(items[0]["origin"], "vantrel");
  // Two items are listed while the count is 0: built-in items are left out of it.
  EXPECT_EQ(one_value("SELECT item_count FROM Realms"), "0");

  // Reusing the id breaks a unique constraint, and the first realm remains the only row.
  const json again = call("create_realm", {{"realmId", id}, {"name", "Other"}});
  EXPECT_THAT(again["error"].get<std::string>(), ::testing::StartsWith("Failed to create realm: UNIQUE constraint"));
  EXPECT_EQ(one_value("SELECT count(*) FROM Realms"), "1");
}

TEST_F(RealmCommandsTest, UpdatingKeepsTheNameWhenAbsentAndClearsTheOtherTexts) {
  open_db();
  call("create_realm", {{"realmId", "r"}, {"name", "Work"}, {"description", "d"}, {"icon", "i"}, {"themeId", "t"}});
  // Moves the clock from 1000, so that uat shows the time of the update and not of the creation.
  now = 2000;
  EXPECT_EQ(call("update_realm", {{"realmId", "r"}, {"shortcut", "cmd+1"}}), ok_reply());
  EXPECT_EQ(one_value("SELECT name || '|' || ifnull(description, 'NULL') || '|' || ifnull(icon, 'NULL') || '|' || "
                      "ifnull(theme_id, 'NULL') || '|' || shortcut || '|' || uat FROM Realms"),
            "Work|NULL|NULL|NULL|cmd+1|2000");
  EXPECT_EQ(call("update_realm", {{"realmId", "r"}, {"name", "Play"}, {"description", ""}}), ok_reply());
  // An empty description is stored as an empty string. Had it become NULL, the concatenation would
  // be NULL and one_value() would return "NULL" instead of "Play|".
  EXPECT_EQ(one_value("SELECT name || '|' || description FROM Realms"), "Play|");
  EXPECT_EQ(call("update_realm", {{"realmId", "unknown"}, {"name", "X"}}), failure("Realm not found"));
}

// Three realms cover the three cases: "a" is active, "d" is the default and "o" is neither. All of
// them have their search index cleaned up; the other hooks depend on the slot that holds the
// realm.
TEST_F(RealmCommandsTest, DeletingTellsTheLauncherOnlyForTheActiveRealmAndEmptiesTheDefaultSlot) {
  open_db();
  for (const char* id : {"a", "d", "o"}) call("create_realm", {{"realmId", id}, {"name", id}});
  // Gives realm "a" a Ledger row, so the count of 0 after the deletion means something.
  call("add_folder_with_children_to_realm",
       {{"realmId", "a"}, {"folderPath", dir.path().string()}, {"folderName", "x"}});
  call("get_realm_bulk_flags", {{"realmId", "a"}});
  ASSERT_TRUE(active.try_set("a", 10ms));
  ASSERT_TRUE(default_realm.try_set("d", 10ms));
  // Creating the realms and adding the folder may have left entries, and the lists below are
  // compared whole.
  events.clear();

  EXPECT_EQ(call("delete_realm", {{"realmId", "unknown"}}), failure("Realm not found"));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(call("delete_realm", {{"realmId", "o"}}), ok_reply());
  EXPECT_EQ(events, (std::vector<std::string>{"cleanup_realm_index o"}));
  events.clear();
  EXPECT_EQ(call("delete_realm", {{"realmId", "a"}}), ok_reply());
  // The launcher leaves the realm and changes its theme before the realm's index is dropped.
  EXPECT_EQ(events, (std::vector<std::string>{"deactivate_realm", "apply-theme", "cleanup_realm_index a"}));
  for (const char* table : {"RealmItems", "Ledger", "RealmTriggers"}) {
    EXPECT_EQ(one_value(std::string("SELECT count(*) FROM ") + table + " WHERE realm_id = 'a'"), "0") << table;
  }
  events.clear();
  EXPECT_EQ(call("delete_realm", {{"realmId", "d"}}), ok_reply());
  EXPECT_EQ(events, (std::vector<std::string>{"default theme cleared", "cleanup_realm_index d"}));
  const auto slot = default_realm.try_get(10ms);
  // Two levels are checked: the read of the slot itself succeeded, and the slot holds no realm.
  ASSERT_TRUE(slot);
  EXPECT_FALSE(*slot);
}

TEST_F(RealmCommandsTest, BulkFlagsReadTheFourColumns) {
  open_db();
  call("create_realm", {{"realmId", "r"}, {"name", "R"}});
  // Written with SQL to set the columns directly. The lock is held by a temporary and ends with
  // this statement, so the command below can take it. all_realms is set as well but has no key in
  // the reply.
  ASSERT_TRUE(realm_db.get()->lock()->execute("UPDATE Realms SET all_bookmarks = 1, all_realms = 1"));
  EXPECT_EQ(call("get_realm_bulk_flags", {{"realmId", "r"}}),
            json::parse(R"({"success": true, "flags": {"all_applications": false, "all_bookmarks": true,
                            "all_superlinks": false, "all_custom_commands": false}})"));
  EXPECT_EQ(call("get_realm_bulk_flags", {{"realmId", "x"}}), failure("Realm not found"));
}

// ---- folders

TEST_F(RealmCommandsTest, AddingAFolderCountsItsVisibleEntriesAndRecordsItsInode) {
  open_db();
  call("create_realm", {{"realmId", "r"}, {"name", "R"}});
  const fs::path folder = dir.path() / "proj";
  fs::create_directories(folder / "sub");
  // The temporary stream closes at the end of the statement, so the file exists before the command
  // reads the folder.
  std::ofstream(folder / "a.txt") << "x";
  std::ofstream(folder / ".hidden") << "x";
  // The byte 0xFF is not valid in UTF-8. With this name and the hidden one left out, "sub" and
  // "a.txt" make the count of 2.
  std::ofstream(folder / "bad\xff") << "x";
  std::ofstream(dir.path() / "file.txt") << "x";
  EXPECT_EQ(call("add_folder_with_children_to_realm",
                 {{"realmId", "r"}, {"folderPath", (dir.path() / "file.txt").string()}, {"folderName", "f"}}),
            failure("Path is not a directory"));
  const json payload = {{"realmId", "r"}, {"folderPath", folder.string()}, {"folderName", "proj"}, {"folderIcon", "i"}};
  EXPECT_EQ(call("add_folder_with_children_to_realm", payload),
            json::parse(R"({"children_count": 2, "success": true})"));
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  // The sub column holds the folder's inode as stat() reports it, drive is 0 for a folder that is
  // on no mounted volume, and include_children is 1.
  EXPECT_EQ(one_value("SELECT sub || '|' || path || '|' || drive || '|' || include_children FROM Ledger"),
            std::to_string(status.st_ino) + "|" + folder.string() + "|0|1");
  // The folder went in at the front, so it is listed before the built-in items.
  const json item = call("get_realm_items", {{"realmId", "r"}})["items"][0];
  EXPECT_EQ(item["kind"], "dir");
  EXPECT_EQ(item["children_count"], 2);
  EXPECT_EQ(item["icon"], "i");

  // The same payload again is refused. The count of 1 and the single reindex entry below belong to
  // the first call.
  EXPECT_EQ(call("add_folder_with_children_to_realm", payload), failure("Folder already exists in this realm"));
  EXPECT_EQ(one_value("SELECT position FROM RealmItems WHERE item_id = 'exit-realm'"), "2");
  EXPECT_EQ(one_value("SELECT item_count FROM Realms"), "1");
  EXPECT_EQ(std::count(events.begin(), events.end(), "schedule_realm_reindex r"), 1);
}

// The volume prefixes match at the start of the path and with their closing slash:
// "/home/u/media/x" and "/mnt" both give 0. The cloud folders are recognised below a home folder.
TEST(DriveClass, MountedVolumesAndCloudFolders) {
  const std::pair<const char*, int> cases[] = {
      {"/Volumes/Disk/x", 1},
      {"/media/u/stick", 1},
      {"/run/media/u/stick", 1},
      {"/mnt/backup", 1},
      {"/home/u/Library/CloudStorage/Drive", 2},
      {"/home/u/Library/Mobile Documents/x", 2},
      {"/home/u/media/x", 0},
      {"/mnt", 0},
  };
  for (const auto& [path, drive] : cases) EXPECT_EQ(drive_class(path), drive) << path;
}

// ---- icons

void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(RealmCommandsTest, SavingAnIconKeepsOneOfTheFourExtensionsAndTheSourcesOwnCase) {
  const fs::path source = dir.path() / "pictures";
  fs::create_directories(source);
  // Both strings begin with the signature of their format and end in filler; the command looks at
  // the content, not just at the name.
  const std::string png = "\x89PNG\r\n\x1a\n0000";
  const std::string jpeg = "\xFF\xD8\xFF\xE0rest";
  write_file(source / "photo.jpg", jpeg);
  // Needs a file system that keeps names apart by case, as this must not overwrite photo.jpg.
  write_file(source / "photo.JPG", jpeg);
  write_file(source / "noext", png);
  write_file(source / "anim.gif", "GIF89a....");
  const fs::path icons = dir.path() / "data" / "realms" / "icons";
  EXPECT_FALSE(fs::exists(icons));
  EXPECT_EQ(call("delete_realm_icon", {{"realmId", "r"}}), failure("Database not initialized"));
  EXPECT_FALSE(fs::exists(icons)) << "delete never makes the folder";

  auto stored = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(icons)) names.insert(entry.path().filename());
    return names;
  };
  const struct {
    std::string source;
    std::string name;
    std::set<std::string> stored;
  } cases[] = {
      {"noext", "r.png", {"r.png"}},
      {"photo.jpg", "r.jpg", {"r.jpg"}},
      {"photo.JPG", "r.JPG", {"r.JPG"}},
      {"anim.gif", "r.gif", {"r.JPG", "r.gif"}},
  };
  // The cases build on one another in one folder. "noext" is stored as r.png because its content
  // is PNG, photo.jpg replaces that with r.jpg, photo.JPG replaces r.jpg with r.JPG, and the GIF
  // is added beside it.
  for (const auto& c : cases) {
    const json reply = call("save_realm_icon", {{"sourcePath", (source / c.source).string()}, {"realmId", "r"}});
    EXPECT_EQ(reply, json({{"path", (icons / c.name).string()}, {"success", true}})) << c.source;
    EXPECT_EQ(stored(), c.stored) << c.source;
  }
  EXPECT_EQ(call("save_realm_icon", {{"sourcePath", (source / "photo.jpg").string()}, {"realmId", "r"}})["path"],
            (icons / "r.jpg").string());
  // Going back to .jpg removes neither the upper-case file nor the GIF.
  EXPECT_EQ(stored(), (std::set<std::string>{"r.jpg", "r.JPG", "r.gif"}));

  open_db();
  call("create_realm", {{"realmId", "r"}, {"name", "R"}, {"icon", "old"}});
  now = 3000;
  EXPECT_EQ(call("delete_realm_icon", {{"realmId", "r"}}), json::parse(R"({"deleted": true, "success": true})"));
  // Deleting follows the same rule as saving: r.jpg goes and the other two stay.
  EXPECT_EQ(stored(), (std::set<std::string>{"r.JPG", "r.gif"}));
  EXPECT_EQ(one_value("SELECT ifnull(icon, 'NULL') || '|' || uat FROM Realms"), "NULL|3000");
  // With no matching file left the command still succeeds, and "deleted" tells the difference.
  EXPECT_EQ(call("delete_realm_icon", {{"realmId", "r"}}), json::parse(R"({"deleted": false, "success": true})"));
}

TEST_F(RealmCommandsTest, SavingRefusesWhatIsNoPictureAnIdOutsideTheFolderAndTheStoredIconItself) {
  write_file(dir.path() / "notes.png", "plain text");
  // The explicit length is needed because a plain C string would end at the first zero byte: 4
  // bytes each for RIFF, the zeros, WEBP and "VP8 " make 16.
  write_file(dir.path() / "pic.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16));
  auto save = [&](const fs::path& source, const std::string& realm) {
    return call("save_realm_icon", {{"sourcePath", source.string()}, {"realmId", realm}});
  };
  // These ids would name the icon folder, its parent or a subfolder instead of a file directly
  // inside it.
  for (const char* realm : {"..", ".", "a/b"}) {
    EXPECT_THAT(save(dir.path() / "pic.webp", realm)["error"].get<std::string>(),
                ::testing::StartsWith("Copy failed: "))
        << realm;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "realms" / "pic.webp"));
  // The .png name does not help a file whose content is plain text.
  EXPECT_THAT(save(dir.path() / "notes.png", "r")["error"].get<std::string>(), ::testing::StartsWith("Copy failed: "));
  EXPECT_THAT(save(dir.path() / "missing.png", "r")["error"].get<std::string>(),
              ::testing::StartsWith("Copy failed: "));

  const json stored = save(dir.path() / "pic.webp", "r");
  ASSERT_EQ(stored["success"], true) << stored;
  // The source is now the realm's stored icon. The copy is refused and the file keeps its 16
  // bytes, so it was neither emptied nor removed.
  EXPECT_THAT(save(stored["path"].get<std::string>(), "r")["error"].get<std::string>(),
              ::testing::StartsWith("Copy failed: "));
  EXPECT_EQ(fs::file_size(stored["path"].get<std::string>()), 16u);

  app_set = false;
  EXPECT_EQ(save(dir.path() / "pic.webp", "r"), failure("App handle not available"));
  // The database is closed here too, so this answer shows that the app handle is checked before
  // it.
  EXPECT_EQ(call("delete_realm_icon", {{"realmId", "r"}}), failure("App handle not available"));
  app_set = true;
  // Replaced after binding, and the next call already uses it; its error text appears behind "Path
  // error: ".
  context.icon_dir = [] { return sorvane::Result<fs::path>(sorvane::err("no home")); };
  EXPECT_EQ(save(dir.path() / "pic.webp", "r"), failure("Path error: no home"));
}

}  // namespace
}  // namespace realms
