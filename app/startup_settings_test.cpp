/*
 * Runs load_startup_settings and default_reminder_list against a settings.json on disk, a main
 * database and a "remindctl" placed in an overridden resources folder. Most cases edit the JSON of
 * stored() and hand it to load(), which writes the file, builds the context from the fixture's
 * members and returns the loaded record. What the load did beyond that is read from the shared
 * state: `out` takes both of its streams, `cell` holds the stored record, `kept` counts the keep
 * calls and a text file lists the program's runs. The base class's SetUp has to run first, as the
 * folders used here come from it.
 */
#include "app/startup_settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/test_environment.h"
#include "mdb/main_db.h"
#include "mdb/palette.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using application_settings::ApplicationSettings;
using application_settings::SettingsCell;

class StartupSettingsTest : public application_settings::SettingsEnvTest {
 protected:
  // Creates the Recents palette ahead of the load, so that a case can compare the id the load
  // picks with a known one. The database's own messages go to db_out, which leaves `out` with
  // nothing but the lines of the load: some cases require it to be empty.
  void SetUp() override {
    SettingsEnvTest::SetUp();
    resources = root / "resources";
    fs::create_directories(resources);
    platform::paths().set_override(platform::Folder::Resources, resources);
    auto connection = mdb::init_main_db(data, {&db_out, &db_out});
    ASSERT_TRUE(connection) << connection.error();
    main_db.set(std::make_shared<mdb::SharedConnection>(std::move(connection).value()));
    recents_id = mdb::load_recents_palette(*main_db.get()->lock(), {&db_out, &db_out}).value().id;
  }
  void TearDown() override {
    // The override is held by platform::paths(), not by the fixture, and would otherwise still
    // name this test's folder in the next test.
    platform::paths().set_override(platform::Folder::Resources, std::nullopt);
    SettingsEnvTest::TearDown();
  }

  // A stored record: the defaults with onboarding complete, a currency, a
  // palette and no reminders list, edited by the case.
  nlohmann::json stored() {
    // Starting from the serialized defaults gives each member a value, so a case that wants one
    // absent erases it.
    auto object = application_settings::settings_to_json(application_settings::default_app_settings()).value();
    object["onboardingComplete"] = true;
    object["defaultConvertCurrency"] = "CHF";
    // Any id but 0 keeps the load from asking for Recents; with the currency set as well, only the
    // reminders list is left to look up.
    object["currentColorPalette"] = 5;
    object["defaultReminderList"] = "";
    return object;
  }

  // A fake "remindctl" that notes each run and prints `output`.
  void fake_remindctl(const std::string& output) {
    const fs::path program = resources / "remindctl";
    // Each run appends its arguments as one line, so "show-lists" and a newline proves both the
    // argument and a single run. `output` stands between single quotes in the script and so must
    // not contain one. The temporary stream closes at the end of the statement; a file still open
    // for writing could not be executed.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << (root / "remindctl-runs").string() << "'\nprintf '%s' '"
                           << output << "'\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  std::string remindctl_runs() const {
    return fs::exists(root / "remindctl-runs") ? read_file(root / "remindctl-runs") : "";
  }

  // Clears the run list, `out` and `kept`, so a loop over cases measures each load alone. The cell
  // is not cleared: it keeps the record of the test's first load.
  ApplicationSettings load(const nlohmann::json& object, bool granted = true) {
    write_file(data / "settings.json", object.dump(2));
    fs::remove(root / "remindctl-runs");
    out.str("");
    StartupSettingsContext context;
    context.out = &out;
    context.err = &out;
    context.reminders_granted = [granted] { return granted; };
    context.main_db = &main_db;
    context.cell = &cell;
    context.onboarding_in_progress = &in_progress;
    kept = 0;
    context.keep = [this] {
      EXPECT_TRUE(cell.snapshot().ok());  // the record is stored first
      ++kept;
    };
    return load_startup_settings(data / "settings.json", context);
  }

  fs::path resources;
  std::ostringstream db_out, out;
  mdb::ConnectionCell main_db;
  std::int64_t recents_id = 0;
  SettingsCell cell;
  std::atomic<bool> in_progress{false};
  int kept = 0;
};

// A missing member takes its default, 5000, without costing the record its other values. The fake
// program is there because access is granted by default and stored() leaves the list empty.
TEST_F(StartupSettingsTest, OnlyPopToRootMissing) {
  auto object = stored();
  object.erase("popToRoot");
  object["safari"] = true;
  object["retypeDelay"] = 30;
  fake_remindctl(R"([{"name":"Home","color":"#ff0000"}])");
  auto loaded = load(object);
  EXPECT_EQ(loaded.popToRoot, 5000u);
  EXPECT_TRUE(loaded.safari);
  EXPECT_EQ(loaded.retypeDelay, 30u);
  EXPECT_EQ(loaded.defaultConvertCurrency, "CHF");
  EXPECT_EQ(loaded.currentColorPalette, 5u);
  EXPECT_EQ(cell.snapshot().value(), loaded);  // stored as loaded
}

TEST_F(StartupSettingsTest, EmptyMembersFromTheSystem) {
  auto object = stored();
  object["defaultConvertCurrency"] = "";
  object["currentColorPalette"] = 0;
  // Access refused keeps the reminders program out of this case.
  auto loaded = load(object, false);
  EXPECT_EQ(loaded.defaultConvertCurrency, "EUR");  // LANG de_DE
  EXPECT_EQ(loaded.currentColorPalette, static_cast<std::uint32_t>(recents_id));
  // With an id of 0 the check above would pass even if the load had left the palette alone.
  EXPECT_NE(recents_id, 0);
}

// A main database whose Palettes table refuses the "Recents" palette (one of
// a newer program): the start goes on without it, with a line.
TEST_F(StartupSettingsTest, APaletteThatCannotBeMadeIsSkippedWithALine) {
  ASSERT_TRUE(main_db.get()->lock()->execute("DROP TABLE Colors").ok());
  ASSERT_TRUE(main_db.get()->lock()->execute("DROP TABLE Palettes").ok());
  // Dropping the tables removed the Recents row made in SetUp, so the load must insert it again;
  // `owner` has no default, and an insert that does not name it fails.
  ASSERT_TRUE(main_db.get()
                  ->lock()
                  ->execute("CREATE TABLE Palettes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                            "icon TEXT, color_count INTEGER DEFAULT 0, uat INTEGER NOT NULL, owner TEXT NOT NULL)")
                  .ok());
  auto object = stored();
  object["currentColorPalette"] = 0;
  auto loaded = load(object, false);
  EXPECT_EQ(loaded.currentColorPalette, 0u);
  EXPECT_NE(out.str().find("no Recents palette: NOT NULL constraint failed: Palettes.owner"), std::string::npos)
      << out.str();
  EXPECT_EQ(cell.snapshot().value(), loaded);
}

TEST_F(StartupSettingsTest, DefaultRemindersList) {
  struct Case {
    const char* name;
    bool onboarding_complete;
    bool in_progress;
    bool granted;
    // An empty text is a program that prints nothing, which still counts as a run.
    std::optional<std::string> output;  // none: no program
    std::string list;
    std::string lines;  // "" when the program must not run
  } cases[] = {
      {"not granted", true, false, false, "[]", "", ""},
      {"onboarding not complete", false, false, true, "[]", "", ""},
      {"first run in progress", true, true, true, "[]", "", ""},
      {"first list", true, false, true, R"([{"name":"Work","color":"#00ff00"},{"name":"Home","color":"#000000"}])",
       "Work", ""},
      {"empty array", true, false, true, "[]", "", "RESULT -- \n"},
      {"empty output", true, false, true, "", "", "RESULT -- \n"},
      {"not an array", true, false, true, R"({"name":"Work"})", "", "NO DEFAULT LIST FOUND\nRESULT -- \n"},
      {"not JSON", true, false, true, "lists:", "", "[reminders] PARSE_REMINDER_LISTS_ERR: "},
      {"no program", true, false, true, std::nullopt, "", "[reminders] ASYNC_GET_REMINDER_LISTS_ERR: "},
  };
  for (const auto& c : cases) {
    // Without this the "no program" case would find the script of the case before it.
    fs::remove(resources / "remindctl");
    if (c.output) fake_remindctl(*c.output);
    auto object = stored();
    object["onboardingComplete"] = c.onboarding_complete;
    in_progress = c.in_progress;
    auto loaded = load(object, c.granted);
    EXPECT_EQ(loaded.defaultReminderList, c.list) << c.name;
    // Only the start is compared, because the parser's or the system's own words follow the two
    // "_ERR: " prefixes.
    EXPECT_EQ(out.str().substr(0, c.lines.size()), c.lines) << c.name;
    const bool should_run = c.granted && c.onboarding_complete && !c.in_progress && c.output;
    EXPECT_EQ(remindctl_runs(), should_run ? "show-lists\n" : "") << c.name;
    // Only a list found is worth writing: the next start then need not ask.
    EXPECT_EQ(kept, c.list.empty() ? 0 : 1) << c.name;
    // Both are empty just for the three cases in which the program must not run; there not even a
    // "RESULT" line may appear.
    if (c.lines.empty() && c.list.empty()) {
      EXPECT_EQ(out.str(), "") << c.name;
    }
  }
}

TEST_F(StartupSettingsTest, TheRealProgramOverAFreshStoreGivesItsFirstList) {
  platform::testing_support::ScopedEnv store("REMINDCTL_STORE", (root / "reminders/store.json").c_str());
  // REMINDCTL is the path of the built program, linked under the name the load looks for. The
  // store does not exist beforehand, so finding it afterwards shows that the program ran and
  // created it.
  fs::create_symlink(REMINDCTL, resources / "remindctl");
  EXPECT_EQ(load(stored()).defaultReminderList, "Reminders");
  EXPECT_TRUE(fs::exists(root / "reminders/store.json"));
}

// An entry without a "name" ends like an empty array: the same line, and no list.
TEST(DefaultReminderList, FirstEntryWithoutAName) {
  std::ostringstream out;
  platform::Output output;
  output.out = R"([{"color":"#ffffff"}])";
  EXPECT_EQ(default_reminder_list(output, out), "");
  EXPECT_EQ(out.str(), "RESULT -- \n");
}

}  // namespace
}  // namespace app
