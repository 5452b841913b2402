/*
 * Drives the colour and palette commands by name through a registry and compares their JSON
 * replies with rows read straight from the database. ColorsTest gives each test its own database,
 * settings record and registry. Commands read the time from now_, so a test moves it before a
 * command whose stamp it wants to tell apart. Two tests outside the fixture cover a settings
 * record that was never set and the binding done by install_integrations.
 */
#include "integrations/colors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "mdb/main_db.h"
#include "mdb/test_support.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using commands::testing::Answer;
using nlohmann::json;
using Rows = std::vector<std::string>;

// These failures are resolved replies with success false, so call accepts them. A rejected command
// is another matter: it makes call fail and has to be read through answer.
json color_error(const std::string& message) { return json{{"message", message}, {"success", false}}; }
const json kSuccess{{"success", true}};

// The commands over a fresh vantrel.db (with its "Recents" palette, id 1,
// stamped in seconds), a settings record and settings.json in a temporary
// folder, and a clock the test sets.
class ColorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A database that cannot be opened ends SetUp here, before the result is dereferenced and
    // moved from.
    auto db = mdb::init_main_db(dir_.path());
    ASSERT_TRUE(db) << db.error();
    main_db_.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    std::ostringstream log;
    settings_.set(application_settings::default_app_settings(log));
    bind(settings_path());
  }
  void bind(fs::path settings_file) {
    // The registry is given pointers to the fixture's cells and a clock that reads now_ at each
    // call, so changes a test makes between commands take effect without binding again. An empty
    // settings_file plays the part of a data folder that cannot be resolved.
    bind_color_commands(registry_, {.main_db = &main_db_,
                                    .settings = &settings_,
                                    .settings_path = [settings_file]() -> sorvane::Result<fs::path> {
                                      if (settings_file.empty()) return sorvane::err("no data folder");
                                      return settings_file;
                                    },
                                    .now_ms = [this] { return now_; }});
  }
  fs::path settings_path() const { return dir_.path() / "settings.json"; }

  // The answer of `command`: {resolved?, JSON value}.
  std::pair<bool, json> answer(const std::string& command, json payload = json::object()) {
    auto a = std::make_shared<Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(command, std::move(payload), a)));
    EXPECT_TRUE(a->wait());
    // A rejection also carries JSON text, such as a quoted string, so both outcomes come back as
    // parsed values.
    return {a->ok, a->ok ? a->value() : json::parse(a->text)};
  }
  json call(const std::string& command, json payload = json::object()) {
    auto [ok, value] = answer(command, std::move(payload));
    EXPECT_TRUE(ok) << value;
    return value;
  }
  Rows rows(std::string_view sql) {
    // The lock lasts until the function returns, so it is no longer held when the test sends its
    // next command.
    auto db = main_db_.get()->lock();
    // Each row becomes one string with its columns joined by "|": id 2, count 1 and a uat read as
    // "2|1|1700000000200".
    return mdb::testing::rows_of(*db, sql);
  }
  void sql(std::string_view statement) {
    auto db = main_db_.get()->lock();
    ASSERT_TRUE(db->execute(statement)) << statement;
  }
  std::int64_t create_palette(const std::string& name) {
    // "Recents" holds id 1 in a new database, so the first palette a test creates gets id 2.
    // Several queries below rely on that and write the 2 out.
    return call("create_color_palette", {{"name", name}})["palette"]["id"].get<std::int64_t>();
  }
  json save(const std::string& name, const std::string& value, std::int64_t palette) {
    return call("save_color", {{"name", name}, {"value", value}, {"currentPaletteId", palette}});
  }

  static constexpr std::int64_t kRecents = 1;
  mdb::testing::TempDir dir_;
  mdb::ConnectionCell main_db_;
  application_settings::SettingsCell settings_;
  commands::CommandRegistry registry_;
  // The clock counts milliseconds. A stamp in seconds is about a thousand times smaller, which is
  // why the untouched "Recents" row sorts as the oldest.
  std::int64_t now_ = 1'700'000'000'000;
};

TEST_F(ColorsTest, SavingRecordsTheColourInItsPaletteAndInTheHistory) {
  // Taken before any command, to show later that a save into another palette leaves this stamp
  // alone.
  const auto recents_uat = rows("SELECT uat FROM Palettes WHERE id = 1");
  now_ = 1'700'000'000'100;
  const std::int64_t brand = create_palette("Brand");

  now_ = 1'700'000'000'200;
  // The reply describes the row in the chosen palette, which is inserted first and gets id 1. The
  // copy in "Recents" follows as id 2.
  EXPECT_EQ(save("Lime", "#32CD32", brand), (json{{"success", true},
                                                  {"color",
                                                   {{"id", 1},
                                                    {"name", "Lime"},
                                                    {"value", "#32CD32"},
                                                    {"family", nullptr},
                                                    {"uat", now_},
                                                    {"palette_id", brand},
                                                    {"position", nullptr}}}}));
  // Two rows, both counts up, only the chosen palette's uat moved.
  EXPECT_EQ(rows("SELECT name, value, palette_id FROM Colors ORDER BY id"), (Rows{"Lime|#32CD32|2", "Lime|#32CD32|1"}));
  EXPECT_EQ(rows("SELECT id, color_count, uat FROM Palettes WHERE id = 2"), (Rows{"2|1|1700000000200"}));
  EXPECT_EQ(rows("SELECT color_count FROM Palettes WHERE id = 1"), (Rows{"1"}));
  EXPECT_EQ(rows("SELECT uat FROM Palettes WHERE id = 1"), recents_uat);

  // While "Recents" is current: one row, its count and uat.
  now_ = 1'700'000'000'300;
  save("", "", kRecents);  // empty texts are stored as they are
  // The save into "Recents" adds no second copy: its count goes from 1 to 2 and the table from two
  // rows to three.
  EXPECT_EQ(rows("SELECT name, value FROM Colors WHERE palette_id = 1 ORDER BY id"), (Rows{"Lime|#32CD32", "|"}));
  EXPECT_EQ(rows("SELECT color_count, uat FROM Palettes WHERE id = 1"), (Rows{"2|1700000000300"}));
  EXPECT_EQ(rows("SELECT count(*) FROM Colors"), (Rows{"3"}));
}

TEST_F(ColorsTest, SavingIntoNoPaletteStoresNothing) {
  // Neither id belongs to a palette. The checks after the loop show that no history copy is left
  // behind either, and that the "Recents" count stays 0.
  for (std::int64_t id : {0, 77}) {
    EXPECT_EQ(save("Lime", "#32CD32", id), color_error("New color not saved")) << id;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM Colors"), (Rows{"0"}));
  EXPECT_EQ(rows("SELECT color_count FROM Palettes"), (Rows{"0"}));
}

TEST_F(ColorsTest, RenamingPalettesKeepsRecentsAndRefusesTakenNames) {
  const std::int64_t brand = create_palette("Brand");
  const std::int64_t web = create_palette("Web");
  // Whole rows are compared, uat included, so a refused or ignored rename may not even move a
  // stamp.
  const auto before = rows("SELECT * FROM Palettes ORDER BY id");
  struct Case {
    std::string name;
    std::int64_t id;
    json reply;
  };
  const Case unchanged[] = {
      {"History", kRecents, kSuccess},  // "Recents" keeps its name
      {"Ghost", 99, kSuccess},          // no such palette
      {"Web", brand, color_error("A color palette with this name already exists")},
      {"Recents", web, color_error("A color palette with this name already exists")},
  };
  for (const auto& c : unchanged) {
    EXPECT_EQ(call("rename_color_palette", {{"name", c.name}, {"paletteId", c.id}}), c.reply) << c.name;
  }
  EXPECT_EQ(rows("SELECT * FROM Palettes ORDER BY id"), before);

  // The clock moves so that the renamed row's stamp differs from the one it got when it was
  // created.
  now_ += 5;
  // A palette does not clash with itself: the name counts as taken only when another palette has
  // it, as "Web" did for Brand above.
  EXPECT_EQ(call("rename_color_palette", {{"name", "Web"}, {"paletteId", web}}), kSuccess);  // its own name
  EXPECT_EQ(call("rename_color_palette", {{"name", "Logo"}, {"paletteId", brand}}), kSuccess);
  EXPECT_EQ(rows("SELECT name, uat FROM Palettes WHERE id = 2"), (Rows{"Logo|" + std::to_string(now_)}));
  // Creating with a taken name makes a second palette of that name.
  EXPECT_EQ(call("create_color_palette", {{"name", "Web"}})["palette"],
            (json{{"id", 4}, {"name", "Web"}, {"icon", nullptr}, {"color_count", 0}, {"uat", now_}}));
}

TEST_F(ColorsTest, DeletingColoursLowersTheCountByWhatWasDeleted) {
  const std::int64_t brand = create_palette("Brand");
  const auto id = save("Lime", "#32CD32", brand)["color"]["id"];
  // No row has id 999, so nothing is deleted and Brand's count stays 1 although the reply is a
  // success.
  EXPECT_EQ(call("delete_color", {{"colorId", 999}, {"paletteId", brand}}), kSuccess);
  EXPECT_EQ(rows("SELECT color_count FROM Palettes WHERE id = 2"), (Rows{"1"}));
  EXPECT_EQ(call("delete_color", {{"colorId", id}, {"paletteId", brand}}), kSuccess);
  // One row was deleted, so Brand goes from 1 to 0. "Recents" keeps its 1 because its copy is a
  // separate row with its own id.
  EXPECT_EQ(rows("SELECT color_count FROM Palettes ORDER BY id"), (Rows{"1", "0"}));
  // The history copy stays.
  EXPECT_EQ(rows("SELECT palette_id FROM Colors"), (Rows{"1"}));
  // rename_color: the row's name and uat; the history copy keeps its name.
  now_ += 9;
  // Row 1 was deleted above, so row 2, the copy in "Recents", is the only one left and the one
  // renamed here.
  EXPECT_EQ(call("rename_color", {{"name", "Acid"}, {"colorId", 2}}), kSuccess);
  // An id without a row is a success that changes nothing, so the table still holds the single row
  // "Acid".
  EXPECT_EQ(call("rename_color", {{"name", "Ghost"}, {"colorId", 999}}), kSuccess);
  EXPECT_EQ(rows("SELECT name, uat FROM Colors"), (Rows{"Acid|" + std::to_string(now_)}));
}

TEST_F(ColorsTest, DeletingPalettesAndClearingTheHistory) {
  const std::int64_t brand = create_palette("Brand");
  save("Lime", "#32CD32", brand);
  // There are now three rows: Lime in Brand, its copy in "Recents", and Navy in "Recents" alone.
  // The counts are 2 for "Recents" and 1 for Brand.
  save("Navy", "#000080", kRecents);

  // "Recents" is emptied; its row and count stay.
  EXPECT_EQ(call("delete_color_palette", {{"paletteId", kRecents}}), kSuccess);
  EXPECT_EQ(rows("SELECT id, name, color_count FROM Palettes ORDER BY id"), (Rows{"1|Recents|2", "2|Brand|1"}));
  // The Lime that remains is Brand's own row; the history copy went together with Navy.
  EXPECT_EQ(rows("SELECT name FROM Colors"), (Rows{"Lime"}));

  save("Navy", "#000080", kRecents);
  EXPECT_EQ(call("clear_color_history"), kSuccess);
  // Clearing sets the "Recents" count to 0 and touches no other palette, so Brand keeps its count
  // of 1 and its row.
  EXPECT_EQ(rows("SELECT color_count FROM Palettes ORDER BY id"), (Rows{"0", "1"}));
  EXPECT_EQ(rows("SELECT name, palette_id FROM Colors"), (Rows{"Lime|2"}));

  // Any palette but "Recents" goes away as a row, and its colours go with it.
  EXPECT_EQ(call("delete_color_palette", {{"paletteId", brand}}), kSuccess);
  EXPECT_EQ(rows("SELECT name FROM Palettes"), (Rows{"Recents"}));
  EXPECT_EQ(rows("SELECT count(*) FROM Colors"), (Rows{"0"}));

  // The delete command keeps the "Recents" row, so plain SQL has to remove it to reach the error
  // below.
  sql("DELETE FROM Palettes");
  EXPECT_EQ(call("clear_color_history"), color_error("Recents palette not found"));
}

TEST_F(ColorsTest, AFailingStepUndoesTheCommandsEarlierSteps) {
  const std::int64_t brand = create_palette("Brand");
  const auto id = save("Lime", "#32CD32", brand)["color"]["id"];
  // The triggers refuse only changes to Palettes, so deletes from Colors still go through and
  // would show up as missing rows if they were not undone. They are created after the save,
  // because saving raises color_count and would itself be refused.
  sql("CREATE TRIGGER keep BEFORE DELETE ON Palettes BEGIN SELECT RAISE(ABORT, 'kept'); END");
  sql("CREATE TRIGGER fixed BEFORE UPDATE OF color_count ON Palettes BEGIN SELECT RAISE(ABORT, 'fixed'); END");
  const auto before = rows("SELECT * FROM Colors ORDER BY id");

  // Each message names the step that failed: removing the palette row here, and changing a count
  // in the two calls that follow.
  EXPECT_EQ(call("delete_color_palette", {{"paletteId", brand}}), color_error("Color palette deletion failed"));
  EXPECT_EQ(call("delete_color", {{"colorId", id}, {"paletteId", brand}}),
            color_error("Failed to update palette color count"));
  EXPECT_EQ(call("clear_color_history"), color_error("Failed to reset Recents palette count"));
  // Both Lime rows are still there after three failed commands that each delete colours.
  EXPECT_EQ(rows("SELECT * FROM Colors ORDER BY id"), before);
}

TEST_F(ColorsTest, LoadingThePaletteStateFallsBackToRecents) {
  // The "Recents" row stamped in seconds comes after the others until a
  // colour is saved into it.
  now_ = 1'700'000'000'100;
  const std::int64_t brand = create_palette("Brand");
  now_ = 1'700'000'000'200;
  save("Lime", "#32CD32", brand);

  // The first round has no palette chosen (0); the second has an id whose palette is gone. Brand
  // is palette 2, so the second round selects it and then deletes it.
  for (std::uint32_t current : {0u, 2u}) {
    if (current == 2) {
      (*settings_.write())->currentColorPalette = 2;
      // The setting still says 2 after this delete, which leaves it pointing at no palette.
      call("delete_color_palette", {{"paletteId", brand}});
      now_ = 1'700'000'000'300;
      // This save gives "Recents" a stamp in milliseconds, and it makes Navy newer than the Lime
      // copy saved at ...200.
      save("Navy", "#000080", kRecents);
    }
    const json state = call("load_color_palettes");
    ASSERT_TRUE(state.is_object()) << state;
    // In the first round Brand is listed ahead of "Recents", so the fallback goes by the palette
    // itself and not by the first place in the list.
    EXPECT_EQ(state["current_palette"]["name"], "Recents");
    EXPECT_EQ(state["colors"], state["color_history"]);
    // Falling back does not write to the settings: the stored id is still 0 or 2 afterwards.
    EXPECT_EQ((*settings_.read())->currentColorPalette, current);
    // This command has no such fallback and answers an empty list for the same settings.
    EXPECT_EQ(call("load_current_color_palette"), (json{{"success", true}, {"data", json::array()}}));
  }

  const json state = call("load_color_palettes");
  // The history runs newest first: Navy from ...300, then Lime from ...200. Lime outlived the
  // deletion of Brand because the history has its own copy.
  EXPECT_EQ(state["color_history"][0]["name"], "Navy");
  EXPECT_EQ(state["color_history"][1]["name"], "Lime");
  EXPECT_EQ(state["fg"], "#000000");
  EXPECT_EQ(state["bgName"], "White");
  EXPECT_EQ(state["format"], "hex");
}

TEST_F(ColorsTest, PalettesAreListedNewestFirstWithTheSecondsStampedRecentsLast) {
  now_ = 1'700'000'000'100;
  create_palette("Brand");
  now_ = 1'700'000'000'200;
  const std::int64_t web = create_palette("Web");
  // The save also puts a copy into "Recents" but does not stamp that palette again, so it stays
  // last in the list below.
  save("Lime", "#32CD32", web);
  (*settings_.write())->currentColorPalette = static_cast<std::uint32_t>(web);

  const json state = call("load_color_palettes");
  std::vector<std::string> names;
  for (const auto& p : state["data"]) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Web", "Brand", "Recents"}));
  EXPECT_EQ(state["current_palette"]["name"], "Web");
  EXPECT_EQ(state["colors"].size(), 1u);
  // Three commands have to agree on the colours of the current palette, which here is the single
  // Lime row.
  EXPECT_EQ(call("get_all_colors_for_palette", {{"colorPaletteId", web}})["colors"], state["colors"]);
  EXPECT_EQ(call("load_current_color_palette")["data"], state["colors"]);
  // An unknown palette id is a success with an empty list, not an error.
  EXPECT_EQ(call("get_all_colors_for_palette", {{"colorPaletteId", 42}}),
            (json{{"success", true}, {"colors", json::array()}}));
}

TEST_F(ColorsTest, TheSettingsCommandsWriteSettingsJson) {
  auto read_file = [&] {
    std::ifstream in(settings_path());
    // Parsing without exceptions turns a missing or malformed file into a discarded value, so the
    // comparisons fail instead of the test ending in a throw.
    return json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  };
  EXPECT_EQ(call("save_last_viewed_colors",
                 {{"fgColor", "#112233"}, {"bgColor", "#FFEEDD"}, {"fgColorName", "Ink"}, {"bgColorName", "Paper"}}),
            json());
  json file = read_file();
  EXPECT_EQ(file["lastForegroundColor"], "#112233");
  EXPECT_EQ(file["lastBackgroundColorName"], "Paper");

  // No palette has id 7; the number is stored without looking it up.
  EXPECT_EQ(call("save_last_color_palette", {{"paletteId", 7}, {"colorFormat", "oklch"}}), json());
  file = read_file();
  EXPECT_EQ(file["currentColorPalette"], 7);
  EXPECT_EQ(file["colorFormat"], "oklch");
  // "Ink" came from the command before, so the second write keeps the values it was not given.
  EXPECT_EQ(file["lastForegroundColorName"], "Ink");

  // A folder that cannot be resolved: rejected with the bare message; the
  // record keeps the values.
  bind(fs::path());
  const json args{{"fgColor", "#000001"}, {"bgColor", "#000002"}, {"fgColorName", "A"}, {"bgColorName", "B"}};
  // The reply is a rejection holding a plain string, not an object with success false, so the test
  // uses answer where call would fail.
  EXPECT_EQ(answer("save_last_viewed_colors", args),
            std::make_pair(false, json("Failed to resolve settings path: no data folder")));
  // With the folder still unresolvable this command resolves with null, and the record in memory
  // takes the new palette id 9.
  EXPECT_EQ(call("save_last_color_palette", {{"paletteId", 9}, {"colorFormat", "hsl"}}), json());
  EXPECT_EQ((*settings_.read())->currentColorPalette, 9u);
}

TEST(ColorsWithoutSettings, SavingTheLastColoursIsRefused) {
  mdb::testing::TempDir dir;
  mdb::ConnectionCell db;
  // The cell is never given a record, which differs from a record holding defaults.
  application_settings::SettingsCell unset;
  commands::CommandRegistry registry;
  bind_color_commands(registry,
                      {.main_db = &db, .settings = &unset, .settings_path = [&]() -> sorvane::Result<fs::path> {
                         return dir.path() / "s.json";
                       }});
  auto a = std::make_shared<Answer>();
  registry.dispatch(commands::testing::make_request(
      "save_last_viewed_colors", {{"fgColor", ""}, {"bgColor", ""}, {"fgColorName", ""}, {"bgColorName", ""}}, a));
  ASSERT_TRUE(a->wait());
  EXPECT_FALSE(a->ok);
  // The text is compared as raw JSON, so the quotes around the message belong to it.
  EXPECT_EQ(a->text, "\"App settings not initialized\"");
  EXPECT_FALSE(fs::exists(dir.path() / "s.json"));
}

TEST(ColorsInstall, BindsTheThirteenCommands) {
  commands::testing::TestServices installed;
  install_integrations(installed.services);
  for (const char* name :
       {"save_color", "rename_color", "delete_color", "create_color_palette", "rename_color_palette",
        "delete_color_palette", "clear_color_history", "get_all_colors_for_palette", "load_current_color_palette",
        "load_color_palettes", "save_last_viewed_colors", "save_last_color_palette", "pick_using_color_picker"}) {
    ASSERT_TRUE(installed.registry.bound(name)) << name;
    auto a = std::make_shared<Answer>();
    // The empty payload lacks the arguments that most of these commands take. Only the arrival of
    // an answer is checked, not whether it is a success.
    ASSERT_TRUE(installed.registry.dispatch(commands::testing::make_request(name, json::object(), a)));
    ASSERT_TRUE(a->wait()) << name;
  }
}

}  // namespace
}  // namespace integrations
