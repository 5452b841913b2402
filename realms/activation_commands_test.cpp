/*
 * Runs the activation commands by name with JSON payloads and compares the replies and what they
 * leave behind. The fixture binds the commands to slots, a settings record and a shell of its own,
 * and puts recorders in place of the launcher's realm operations. Each test dispatches through the
 * registry, waits for the answer and then looks at the database, the settings file, the slots or
 * the recorded calls. The realm database starts closed, which lets tests see what a command checks
 * before it needs the database.
 */
#include "realms/activation_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "application_settings/application_settings.h"
#include "application_settings/test_environment.h"
#include "commands/commands.h"
#include "commands/test_request.h"
#include "mdb/mdb.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "realms/realms.h"
#include "runtime/test_shell.h"

namespace realms {
namespace {

using nlohmann::json;
// A slot's content as try_get gives it.
using Held = std::optional<std::optional<std::string>>;
// The slot was read and holds no realm: the outer optional is set and the inner one empty. A plain
// Held() would mean that the slot could not be read.
const Held kNoRealm = Held(std::optional<std::string>());
using platform::shell::FakeShell;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The commands bound into a registry of their own, over a realm database in
// the test's application-data folder (opened on demand), a fake shell with
// window "main" and slots and a settings record of the test's own.
class ActivationCommandsTest : public application_settings::SettingsEnvTest {
 protected:
  void SetUp() override {
    SettingsEnvTest::SetUp();
    ASSERT_TRUE(shell.start());
    active.create();
    default_realm.create();
    context.realm_db = &realm_db;
    context.app = &shell;
    context.settings = &settings;
    context.active_realm = &active;
    context.default_realm = &default_realm;
    context.default_theme = &theme;
    context.set_active_realm = [this](std::string id) { calls.push_back("set " + id); };
    context.restore_default_realm = [this] { calls.push_back("restore"); };
    context.restore_default_realm_on_focus_loss = [this] { restore_pending = true; };
    // Shorter than the default of two seconds, so that the busy-lock test does not have to sit it
    // out.
    context.settings_write_wait = std::chrono::milliseconds(20);
    context.out = &out;
    context.err = &err;
    // Binding copies the context, so a test that changes `context` afterwards has to bind a
    // registry of its own, as BusyLocksChangeNothing does.
    bind_activation_commands(registry, context);
  }

  void open_realm_db() {
    std::ostringstream quiet;
    auto connection = mdb::init_realm_db(data, mdb::InitContext{&quiet, &quiet});
    ASSERT_TRUE(connection) << connection.error();
    // One realm for each theme case: "work" names a theme whose file a test can write, "home" has
    // none, and "lost" names a theme without a file. The rising iat and uat values give the
    // listing a definite order.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO Realms (realm_id, name, theme_id, iat, uat) VALUES ('work', 'Work', 'sea', 1, 2), "
        "('home', 'Home', NULL, 3, 4), ('lost', 'Lost', 'gone', 5, 6)"));
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(connection).value()));
  }

  json call(const std::string& name, json payload = json::object()) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    // A refusal is a normal answer with an "error" key, so `ok` is expected for refusals too and
    // is false only when the command gave no proper reply.
    EXPECT_TRUE(answer->ok) << name << ": " << answer->text;
    return answer->ok ? answer->value() : json(answer->text);
  }
  json add_trigger(const std::string& realm, const std::string& kind, const std::string& value) {
    return call("add_realm_trigger", {{"realmId", realm}, {"triggerKind", kind}, {"triggerValue", value}});
  }
  std::vector<std::string> acts() const {
    std::vector<std::string> sent;
    for (const auto& e : shell.emitted()) {
      if (e.event == "renderer-action") sent.push_back(e.payload["act"]);
    }
    return sent;
  }

  // The order matters on destruction: members go in reverse, so the registry and the context are
  // gone before the shell, cells, slots and streams they point to.
  FakeShell shell{runtime::testing::builder_with({"main"})};
  mdb::ConnectionCell realm_db;
  application_settings::SettingsCell settings;
  RealmSlot active, default_realm;
  JsonSlot theme;
  std::vector<std::string> calls;
  std::atomic<bool> restore_pending{false};
  std::ostringstream out, err;
  RealmCommandContext context;
  commands::CommandRegistry registry;
};

json refused(const std::string& text) { return json{{"error", text}, {"success", false}}; }
const json kSuccess = {{"success", true}};

TEST_F(ActivationCommandsTest, TriggerValidation) {
  const std::string at_limit(512, 'a');
  std::string wide;
  // 600 bytes, over the limit of 512 although far fewer than 512 characters.
  for (int i = 0; i < 200; ++i) wide += "\xe2\x82\xac";  // 200 three-byte characters
  const std::string character_error = "' is not allowed in patterns. Use * as the only wildcard.";
  // Rows with a refusal of their own must get it while the database is closed, which shows that
  // the check runs first. "x|y$" contains two refused characters and is answered for the one that
  // comes first in the pattern.
  const struct {
    std::string kind;
    std::string value;
    json reply;
  } cases[] = {
      {"Website", "a.com", refused("Invalid trigger kind")},
      {"", "a.com", refused("Invalid trigger kind")},
      {"app", " \t\u3000", refused("Trigger value cannot be empty")},
      {"website", "   ", refused("Trigger value cannot be empty")},
      {"website", at_limit + "b", refused("Pattern is too long")},
      {"website", wide, refused("Pattern is too long")},
      {"website", "a(b", refused("Character '(" + character_error)},
      {"website", "a**b{", refused("Character '{" + character_error)},  // the character scan comes first
      {"website", "x|y$", refused("Character '|" + character_error)},
      {"website", "a**b", refused("Use a single * for wildcards (** is not supported)")},
      // Valid: refused only because no realm database is open yet.
      {"website", at_limit, refused("Database not initialized")},
      {"app", "odd**(value", refused("Database not initialized")},
  };
  for (const auto& c : cases) EXPECT_EQ(add_trigger("work", c.kind, c.value), c.reply) << c.kind << " " << c.value;
}

TEST_F(ActivationCommandsTest, TriggersAreStoredTrimmedListedAndRemoved) {
  open_realm_db();
  EXPECT_EQ(call("get_realm_triggers", {{"realmId", "work"}}), json::parse(R"({"success": true, "triggers": []})"));
  EXPECT_EQ(add_trigger("work", "website", "  *.docs.io/a?b:c-d  "), kSuccess);
  // The same value without the outer spaces is a duplicate, which shows that the first one was
  // stored trimmed.
  EXPECT_EQ(add_trigger("work", "website", "*.docs.io/a?b:c-d"), refused("This trigger already exists"));
  // The same value is accepted for another kind, and below for another realm: a duplicate needs
  // realm, kind and value to be equal.
  EXPECT_EQ(add_trigger("work", "app", "*.docs.io/a?b:c-d"), kSuccess);
  EXPECT_EQ(add_trigger("home", "website", "*.docs.io/a?b:c-d"), kSuccess);
  // No Realms row has this id, so the insert fails for a reason other than a duplicate. Just the
  // prefix is compared, since the rest is the database's own wording.
  const auto no_realm = add_trigger("nobody", "app", "x");
  EXPECT_EQ(no_realm["error"].get<std::string>().rfind("Failed to add trigger: ", 0), 0u) << no_realm;

  auto listed = call("get_realm_triggers", {{"realmId", "work"}});
  // Two rows: the refused duplicate left nothing behind, and the trigger of "home" is not listed
  // under "work".
  ASSERT_EQ(listed["triggers"].size(), 2u);
  EXPECT_EQ(listed["triggers"][0]["trigger_kind"], "website");
  EXPECT_EQ(listed["triggers"][0]["trigger_value"], "*.docs.io/a?b:c-d");
  EXPECT_EQ(listed["triggers"][1]["trigger_kind"], "app");
  EXPECT_LT(listed["triggers"][0]["id"], listed["triggers"][1]["id"]);

  const json app_trigger = {{"realmId", "work"}, {"triggerKind", "app"}, {"triggerValue", "*.docs.io/a?b:c-d"}};
  EXPECT_EQ(call("remove_realm_trigger", app_trigger), kSuccess);
  // The second removal finds no row, which is a refusal rather than a silent success.
  EXPECT_EQ(call("remove_realm_trigger", app_trigger), refused("Trigger not found"));
  EXPECT_EQ(call("get_realm_triggers", {{"realmId", "work"}})["triggers"].size(), 1u);
}

TEST_F(ActivationCommandsTest, SetDefaultRealmRewritesSettingsSorted) {
  open_realm_db();
  write_file(data / "themes" / "sea.json", R"({"id": "sea", "name": "Sea"})");
  const auto file = data / "settings.json";
  settings.set(application_settings::ApplicationSettings{});
  // The keys are out of order on purpose, at both levels, so that the sorting of the rewritten
  // file shows.
  write_file(file, R"({"zeta": 1, "alpha": {"b": 2, "a": 1}})");

  EXPECT_EQ(call("set_default_realm", {{"realmId", "work"}}), kSuccess);
  EXPECT_EQ(read_text(file), sorvane::write_json_pretty(
                                 json::parse(R"({"alpha": {"a": 1, "b": 2}, "defaultRealm": "work", "zeta": 1})")));
  // Compares the literal first 14 characters, so the line break, the two-space indent and the
  // leading key are pinned without relying on write_json_pretty for both sides.
  EXPECT_EQ(read_text(file).substr(0, 14), "{\n  \"alpha\": {");
  EXPECT_EQ(default_realm.try_get(std::chrono::milliseconds(0)), Held("work"));
  EXPECT_EQ((*settings.read())->defaultRealm, std::optional<std::string>("work"));
  EXPECT_EQ(theme.get(), json::parse(R"({"success": true, "theme": {"id": "sea", "name": "Sea"}})"));

  // A theme file that is gone: its failure object; no theme or no realm: none.
  EXPECT_EQ(call("set_default_realm", {{"realmId", "lost"}}), kSuccess);
  EXPECT_EQ(theme.get(), json::parse(R"({"message": "Custom theme not found", "success": false})"));
  // The command does not check that the realm exists: an unknown id is stored as given. It has no
  // theme, so the failure object left by "lost" has to disappear.
  EXPECT_EQ(call("set_default_realm", {{"realmId", "nowhere"}}), kSuccess);
  EXPECT_EQ(theme.get(), std::nullopt);
  EXPECT_EQ(json::parse(read_text(file))["defaultRealm"], "nowhere");

  // Absent, null and "" clear, keeping the key.
  for (const json& payload : {json::object(), json{{"realmId", nullptr}}, json{{"realmId", ""}}}) {
    // Sets a realm again in each round, so that each payload has something to clear.
    ASSERT_EQ(call("set_default_realm", {{"realmId", "home"}}), kSuccess);
    EXPECT_EQ(call("set_default_realm", payload), kSuccess) << payload;
    EXPECT_EQ(json::parse(read_text(file))["defaultRealm"], nullptr) << payload;
    EXPECT_EQ(default_realm.try_get(std::chrono::milliseconds(0)), kNoRealm);
    EXPECT_EQ((*settings.read())->defaultRealm, std::nullopt);
  }
}

TEST_F(ActivationCommandsTest, DefaultRealmSettingsFileCases) {
  // Neither a settings record nor the realm database is set up in this test, and the command has
  // to succeed without them.
  const auto file = data / "settings.json";
  // Missing: created with the one key.
  EXPECT_EQ(call("set_default_realm", {{"realmId", "work"}}), kSuccess);
  EXPECT_EQ(read_text(file), "{\n  \"defaultRealm\": \"work\"\n}");
  std::filesystem::remove(file);
  EXPECT_EQ(call("clear_default_realm"), kSuccess);
  EXPECT_EQ(read_text(file), "{\n  \"defaultRealm\": null\n}");

  // A top-level array is kept (pretty-printed); the slot still changes.
  write_file(file, R"([1,"a"])");
  // An array has no place for a "defaultRealm" key, so the file keeps its content while the slot
  // takes the new id.
  EXPECT_EQ(call("set_default_realm", {{"realmId", "home"}}), kSuccess);
  EXPECT_EQ(read_text(file), sorvane::write_json_pretty(json::parse(R"([1, "a"])")));
  EXPECT_EQ(default_realm.try_get(std::chrono::milliseconds(0)), Held("home"));

  // A file that does not parse is left alone and nothing changes.
  write_file(file, R"({"theme": "x",)");
  const auto reply = call("set_default_realm", {{"realmId", "work"}});
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["error"].get<std::string>().rfind("Read failed: ", 0), 0u) << reply;
  EXPECT_EQ(read_text(file), R"({"theme": "x",)");
  // Still "home" from the array step: the failed read returns before the slot is set.
  EXPECT_EQ(default_realm.try_get(std::chrono::milliseconds(0)), Held("home"));
}

TEST_F(ActivationCommandsTest, BusyLocksChangeNothing) {
  const auto file = data / "settings.json";
  // The record starts without a default realm and the file with "home", so a change to either one
  // would show up as "work" at the end.
  settings.set(application_settings::ApplicationSettings{});
  write_file(file, R"({"defaultRealm": "home"})");
  // The fixture's registry was bound before this change, hence the second registry.
  context.default_realm_wait = std::chrono::milliseconds(1);
  commands::CommandRegistry quick;
  bind_activation_commands(quick, context);
  const auto set_work = [&](commands::CommandRegistry& registry) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request("set_default_realm", {{"realmId", "work"}}, answer));
    EXPECT_TRUE(answer->wait());
    return answer->value();
  };
  {
    // The settings record held by another thread (as a setting change would).
    std::thread holder;
    // `held` makes sure the lock is taken before the command tries it, and `release` keeps it
    // taken until the answer has been compared.
    std::promise<void> held, release;
    holder = std::thread([&] {
      auto guard = settings.write();
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    // EXPECT rather than ASSERT: returning here would destroy a thread that is still joinable,
    // which ends the program.
    EXPECT_EQ(set_work(quick), refused("Settings are loading..."));
    release.set_value();
    holder.join();
  }
  {
    // The settings record is free again here, so the same refusal now comes from the slot, the
    // next lock in the order.
    std::lock_guard hold(default_realm.mutex_for_tests());
    EXPECT_EQ(set_work(quick), refused("Settings are loading..."));
  }
  EXPECT_EQ(read_text(file), R"({"defaultRealm": "home"})");
  EXPECT_EQ((*settings.read())->defaultRealm, std::nullopt);
}

TEST_F(ActivationCommandsTest, ExitRealm) {
  // `active` and `default_id` fill the slots before the command. The "Exit Realm" rows cover a
  // default that differs from the active realm (restored at once), one equal to it or both missing
  // (restore left for the focus loss), and an active realm without a default (no restore). An
  // unknown name leaves the slot as it was.
  const struct {
    std::string command;
    std::optional<std::string> active, default_id;
    std::vector<std::string> acts;  // renderer actions sent
    std::vector<std::string> calls;
    bool pending;
    std::optional<std::string> active_after;
  } cases[] = {
      {"Exit Realm", "work", "home", {"deactivate_realm"}, {"restore"}, false, std::nullopt},
      {"Exit Realm", std::nullopt, "home", {"deactivate_realm"}, {"restore"}, false, std::nullopt},
      {"Exit Realm", "home", "home", {"deactivate_realm"}, {}, true, std::nullopt},
      {"Exit Realm", std::nullopt, std::nullopt, {"deactivate_realm"}, {}, true, std::nullopt},
      {"Exit Realm", "work", std::nullopt, {"deactivate_realm"}, {}, false, std::nullopt},
      {"Global Search", "work", "home", {"deactivate_realm"}, {}, true, std::nullopt},
      {"Something", "work", "home", {}, {}, false, "work"},
  };
  // No settings record: the theme step says so on standard output instead
  // of sending (its sending is the emitters' test).
  for (const auto& c : cases) {
    // The shell keeps the events of earlier rows, so only those after this count belong to the
    // current one.
    const auto before = acts().size();
    calls.clear();
    restore_pending = false;
    active.try_set(c.active, std::chrono::milliseconds(0));
    default_realm.try_set(c.default_id, std::chrono::milliseconds(0));
    EXPECT_EQ(call("exit_realm", {{"commandName", c.command}}), kSuccess);
    const auto all = acts();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.acts) << c.command;
    EXPECT_EQ(calls, c.calls) << c.command;
    EXPECT_EQ(restore_pending.load(), c.pending) << c.command;
    // An empty active_after becomes a set outer optional around an empty one, the same as
    // kNoRealm. The slot ends empty in the "restore" rows too, because the recorder does not put
    // the default realm into it.
    EXPECT_EQ(active.try_get(std::chrono::milliseconds(0)), Held(c.active_after));
  }
}

TEST_F(ActivationCommandsTest, ActivateRealmFromRenderer) {
  // A string, an empty object, a numeric id, a missing id and null: none holds a string "id", so
  // no realm may be activated, yet each is answered with null.
  for (const json& realm : {json("work"), json::object(), json{{"id", 7}}, json{{"name", "Work"}}, json(nullptr)}) {
    EXPECT_EQ(call("activate_realm_from_renderer", {{"realm", realm}}), nullptr) << realm;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(call("activate_realm_from_renderer", {{"realm", {{"id", "work"}, {"name", "Work"}}}}), nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"set work"});
}

TEST_F(ActivationCommandsTest, ActiveRealmData) {
  const json none = json::parse(R"({"realm": null, "success": true})");
  // With no active realm the closed database is not reached; the same call below, with "work"
  // active, reports it.
  EXPECT_EQ(call("get_active_realm_data"), none);
  active.try_set("work", std::chrono::milliseconds(0));
  EXPECT_EQ(call("get_active_realm_data"), refused("Database not initialized"));
  open_realm_db();
  EXPECT_EQ(call("get_active_realm_data")["realm"]["realm_id"], "work");
  // An active id without a row is answered like no active realm, not as an error.
  active.try_set("gone", std::chrono::milliseconds(0));
  EXPECT_EQ(call("get_active_realm_data"), none);
}

}  // namespace
}  // namespace realms

namespace realms {
namespace {

TEST_F(ActivationCommandsTest, RealmReadsAndSmallUpdates) {
  EXPECT_EQ(call("get_all_realms"), refused("Database not initialized"));
  // Here the database comes before the flag check: the bad flag is not mentioned while the
  // database is closed. add_realm_trigger does it the other way round.
  EXPECT_EQ(call("set_realm_bulk_flag", {{"realmId", "work"}, {"flag", "nope"}, {"value", true}}),
            refused("Database not initialized"));
  open_realm_db();
  ASSERT_TRUE(realm_db.get()->lock()->execute(
      "INSERT INTO RealmItems (realm_id, item_id, name, kind, alias, position, iat) VALUES "
      "('work', 'calc', 'Calculator', 'Application', 'c', 0, 1)"));

  // item_count is expected to be 0 although an item was just inserted directly into RealmItems, so
  // that insert alone does not change it.
  EXPECT_EQ(call("get_realm", {{"realmId", "work"}}),
            json::parse(R"({"realm": {"realm_id": "work", "name": "Work", "description": null, "icon": null,
                          "theme_id": "sea", "shortcut": null, "item_count": 0, "iat": 1, "uat": 2},
                          "success": true})"));
  EXPECT_EQ(call("get_realm", {{"realmId", "nobody"}}), refused("Realm not found"));
  std::vector<std::string> newest_first;
  const json all = call("get_all_realms");
  for (const auto& realm : all["realms"]) newest_first.push_back(realm["realm_id"]);
  // The seeded iat and uat values both fall in this order.
  EXPECT_EQ(newest_first, (std::vector<std::string>{"lost", "home", "work"}));

  // Flags go by their camel-case names, so the column name "all_applications" is refused and its
  // column stays 0 in the row read afterwards.
  const struct {
    std::string realm, flag;
    json reply;
  } flags[] = {
      {"work", "allBookmarks", kSuccess},
      {"work", "allContacts", kSuccess},
      {"work", "all_applications", refused("Invalid flag")},
      {"nobody", "allRealms", refused("Realm not found")},
  };
  for (const auto& f : flags) {
    EXPECT_EQ(call("set_realm_bulk_flag", {{"realmId", f.realm}, {"flag", f.flag}, {"value", true}}), f.reply)
        << f.flag;
  }
  EXPECT_EQ(mdb::testing::rows_of(*realm_db.get()->lock(),
                                  "SELECT all_bookmarks, all_contacts, all_applications FROM Realms "
                                  "WHERE realm_id = 'work'"),
            std::vector<std::string>{"1|1|0"});

  EXPECT_EQ(call("update_realm_item_alias", {{"realmId", "work"}, {"itemId", "calc"}, {"alias", "cc"}}), kSuccess);
  // Leaving out the alias clears it: "cc" from the call before becomes NULL.
  EXPECT_EQ(call("update_realm_item_alias", {{"realmId", "work"}, {"itemId", "calc"}}), kSuccess);
  EXPECT_EQ(mdb::testing::rows_of(*realm_db.get()->lock(), "SELECT alias FROM RealmItems"),
            std::vector<std::string>{"NULL"});
  // The item exists, but in "work"; an update has to match both the realm and the item.
  EXPECT_EQ(call("update_realm_item_alias", {{"realmId", "home"}, {"itemId", "calc"}}), refused("Item not found"));
}

}  // namespace
}  // namespace realms
