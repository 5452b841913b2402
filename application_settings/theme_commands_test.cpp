/*
 * Drives the theme commands as the page would: a request goes through a real registry, and the
 * tests look at the reply, the files on disk, the settings record and the events a fake shell has
 * recorded. The fixture gives each test a fresh folder and environment, so file lists can be
 * compared in full. Short waits and a tiny image cap keep the limits cheap to reach. The last test
 * binds through the installer instead and checks that the commands are there.
 */
#include "application_settings/theme_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "application_settings/test_environment.h"
#include "application_settings/theme_names.h"
#include "application_settings/themes.h"
#include "commands/commands.h"
#include "commands/test_request.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "sorvane-common/json.h"

namespace application_settings {
namespace {

using nlohmann::json;
using platform::shell::FakeShell;
namespace fs = std::filesystem;

// Spelled out again rather than shared with the code under test, so a changed wording fails here.
constexpr const char* kNeedNameAndId = "Themes require both a nonempty `name` and an `id`";

// The theme commands bound into a registry of their own, over a settings
// record, a fake shell with window "main" and a recording position_launcher.
class ThemeCommandsTest : public SettingsEnvTest {
 protected:
  // The base fixture goes first, because the folders and variables it sets up are what the
  // commands use. The options give waits of 50 ms, so the lock test ends quickly, and an image cap
  // of 16 bytes.
  void SetUp() override {
    SettingsEnvTest::SetUp();
    ASSERT_TRUE(shell.start());
    settings.set(settings_from_context(DefaultsContext{}));
    services.position_launcher.bind([this](platform::shell::AppHandle& app) { positioned.push_back(&app); });
    bind_theme_commands(services,
                        ThemeCommandOptions{std::chrono::milliseconds(50), std::chrono::milliseconds(50), 16});
  }

  struct Reply {
    bool ok;
    json value;
  };
  // Sends one command and returns its answer. Output on stdout during the dispatch is swallowed.
  // GoogleTest allows one stdout capture at a time, so calls must not overlap.
  Reply call(const std::string& name, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    ::testing::internal::GetCapturedStdout();
    // The answer has to be complete before its fields are read below.
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->value()};
  }
  json create(json form) { return call("create_custom_theme", {{"form", std::move(form)}}).value; }
  fs::path themes() const { return data / "themes"; }
  // Sorted, because the order of a directory listing is unspecified. The iterator throws when the
  // folder does not exist, so this is for use after a save.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (auto& entry : fs::directory_iterator(themes())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The whole log since the shell started, not just what the last call sent; tests therefore look
  // at the last entry or at a count.
  std::vector<FakeShell::Emitted> renderer_actions() const {
    std::vector<FakeShell::Emitted> out;
    for (auto& e : shell.emitted()) {
      if (e.event == "renderer-action") out.push_back(e);
    }
    return out;
  }

  FakeShell shell{runtime::testing::builder_with({"main"})};
  SettingsCell settings;
  mdb::Databases databases;
  SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  // Built from the members above it. Members are initialised in declared order, so this one has to
  // stay below them.
  runtime::Services services{shell,     databases, settings, changes, registry, runtime::blocking_pool(),
                             lifecycle, [] {},     {}};
  // One entry for each time the launcher was placed, holding the app it was placed for.
  std::vector<platform::shell::AppHandle*> positioned;
};

// The id in the form belongs to no file, so this is a new theme: the id is generated and the
// spaces in the name are tidied before the display name and the slug are made.
TEST_F(ThemeCommandsTest, CreateWritesANewThemeFile) {
  const auto before = std::chrono::system_clock::now();
  auto reply = create({{"name", " ocean   breeze "}, {"id", "nobody-has-it"}, {"text1", "#fff"}});
  ASSERT_EQ(reply["success"], true) << reply;
  const json& theme = reply["theme"];
  EXPECT_EQ(theme["name"], "Ocean Breeze");
  EXPECT_EQ(theme["filename"], "ocean_breeze");
  EXPECT_EQ(theme["text1"], "#fff");
  const auto id = theme["id"].get<std::string>();
  EXPECT_EQ(id.size(), 12u);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); })) << id;
  // Cuts to whole milliseconds just as "iat" is cut. Compared with the finer clock value, a save
  // in the same millisecond could seem to come before the start.
  const auto ms = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  EXPECT_GE(theme["iat"].get<std::int64_t>(), ms(before));
  EXPECT_LE(theme["iat"].get<std::int64_t>(), ms(std::chrono::system_clock::now()));
  // Keys sorted, two-space indent, the object the reply carries.
  const auto text = read_file(themes() / "ocean_breeze.json");
  EXPECT_EQ(text, sorvane::write_json_pretty(theme));
  // "filename" directly followed by "iat" shows the sorted order, and the spaces before it the
  // indent.
  EXPECT_NE(text.find("\n  \"filename\": \"ocean_breeze\",\n  \"iat\""), std::string::npos) << text;
  EXPECT_EQ(files(), std::vector<std::string>{"ocean_breeze.json"});
}

// The settings window's theme lists read the themes again after each save,
// and only then.
TEST_F(ThemeCommandsTest, ASavedThemeTellsTheSettingsWindow) {
  // Counts over the whole log, so an unchanged 1 after the refused save means that nothing more
  // was sent.
  const auto told = [this] {
    int count = 0;
    for (const auto& e : renderer_actions()) {
      if (e.target == "settings" && e.payload == json{{"act", "themes-changed"}, {"data", nullptr}}) ++count;
    }
    return count;
  };
  ASSERT_EQ(create({{"name", "ocean breeze"}, {"id", "x"}})["success"], true);
  EXPECT_EQ(told(), 1);
  ASSERT_EQ(create({{"name", ""}, {"id", "x"}})["success"], false);
  EXPECT_EQ(told(), 1);
}

// Follows one theme through its life: saved as new, protected against others taking its name, then
// renamed under its own id.
TEST_F(ThemeCommandsTest, CreateUpdatesByIdAndRefusesDuplicateNames) {
  const json first = create({{"name", "ocean breeze"}, {"id", "x"}})["theme"];
  // The generated id, not the "x" of the form; the rename below needs it to find the file.
  const std::string id = first["id"];

  // A built-in theme saved under a free name: a new file with a new id.
  auto copy = create({{"name", "Sunset"}, {"id", "0"}, {"appearance", "light"}});
  EXPECT_NE(copy["theme"]["id"], "0");
  EXPECT_EQ(copy["theme"]["filename"], "sunset");

  // The slug is compared with the files' stems, whatever the letter case.
  for (json clash : {json{{"name", "OCEAN breeze"}, {"id", "0"}}, json{{"name", "Ocean Breeze"}, {"id", 7}},
                     json{{"name", "ocean BREEZE"}, {"id", "someone-else"}}}) {
    // A built-in id, a number and an unknown id all lead to the new-theme path, where the name is
    // compared. Each slug comes out as "ocean_breeze", which is taken.
    EXPECT_EQ(create(clash), (json{{"message", "A theme with this name already exists"}, {"success", false}})) << clash;
  }

  // The same id under a new name: same file, same filename; name and iat change.
  auto renamed = create({{"name", "deep sea"}, {"id", id}, {"filename", "ignored"}});
  ASSERT_EQ(renamed["success"], true) << renamed;
  EXPECT_EQ(renamed["theme"]["id"], id);
  // The "filename" sent by the page is dropped in favour of the one in the file.
  EXPECT_EQ(renamed["theme"]["filename"], "ocean_breeze");
  EXPECT_EQ(renamed["theme"]["name"], "Deep Sea");
  EXPECT_GE(renamed["theme"]["iat"], first["iat"]);
  // A rename leaves the file where it was: there is no deep_sea.json.
  EXPECT_EQ(files(), (std::vector<std::string>{"ocean_breeze.json", "sunset.json"}));
  EXPECT_EQ(*sorvane::parse_value(read_file(themes() / "ocean_breeze.json")), renamed["theme"]);
}

TEST_F(ThemeCommandsTest, CreateChecksTheName) {
  // Exactly the longest name allowed; one more letter is refused in the cases below.
  const std::string long_name(kMaxThemeNameLength, 'a');
  struct Case {
    json form;
    std::string refusal;  // empty: saved
  };
  // The reserved word is matched after trimming and in any letter case, but as a whole, so
  // "defaults" is free. The length 7 given to std::string keeps the NUL and the text after it;
  // without it the name would end at "nul" and be accepted.
  const std::vector<Case> cases = {
      {{{"name", "default"}, {"id", "1"}}, "You cannot name a theme `default`"},
      {{{"name", "  DeFaulT "}, {"id", "x"}}, "You cannot name a theme `default`"},
      {{{"name", "defaults"}, {"id", "x"}}, ""},
      {{{"name", "no id"}}, kNeedNameAndId},
      {{{"name", " \t "}, {"id", "x"}}, kNeedNameAndId},
      {{{"name", 5}, {"id", "x"}}, kNeedNameAndId},
      {json::array({"name", "id"}), kNeedNameAndId},
      {"a theme", kNeedNameAndId},
      {{{"name", std::string("nul\0cut", 7)}, {"id", "x"}}, kNeedNameAndId},
      {{{"name", "bell\x07"}, {"id", "x"}}, kNeedNameAndId},
      {{{"name", long_name + "a"}, {"id", "x"}}, kNeedNameAndId},
      {{{"name", long_name}, {"id", "x"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form.dump());
    auto reply = create(c.form);
    if (c.refusal.empty()) {
      EXPECT_EQ(reply["success"], true) << reply;
    } else {
      EXPECT_EQ(reply, (json{{"message", c.refusal}, {"success", false}}));
    }
  }
  // Two forms were accepted and two files exist, so no refusal left a file behind.
  EXPECT_EQ(files(), (std::vector<std::string>{long_name + ".json", "defaults.json"}));
}

TEST_F(ThemeCommandsTest, CreateMapsCaseFullyAndKeepsFilesInTheFolder) {
  struct Case {
    std::string name, display, file;
  };
  // Upper case can lengthen the text: the first letter of the first word becomes "SS" and the
  // ligature of the second "FI". In the slug a slash turns into "_", so "a/b ../c" becomes the
  // single file name "a_b_.._c" and its dots no longer name a parent folder.
  const std::vector<Case> cases = {
      {"ßig ﬁsh", "SSig FIsh", "ssig_fish.json"},  // one character becomes two
      {"ΣΊΣΥΦΟΣ", "Σίσυφος", "σίσυφος.json"},      // final sigma
      {"a/b ../c", "A/b ../c", "a_b_.._c.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = create({{"name", c.name}, {"id", "x"}});
    EXPECT_EQ(reply["theme"]["name"], c.display) << reply;
    EXPECT_TRUE(fs::is_regular_file(themes() / c.file));
  }
  // Counting the files in the folder shows that none was written over another.
  EXPECT_EQ(files().size(), cases.size());
}

TEST_F(ThemeCommandsTest, LoadThemes) {
  // The fixture makes no themes folder, so this is the state before the first save.
  EXPECT_EQ(call("load_custom_themes", json::object()).value, (json{{"success", true}, {"themes", json::array()}}));
  write_file(themes() / "a.json", R"({"id": "a1", "name": "A"})");
  write_file(themes() / "nameless.json", R"({"id": "n1"})");
  write_file(themes() / "b.JSON", R"({"id": "b1", "name": "B"})");
  write_file(themes() / "broken.json", "{");
  // One of four files is listed: the others lack a name, end in ".JSON" or do not parse.
  EXPECT_EQ(call("load_custom_themes", json::object()).value,
            (json{{"success", true}, {"themes", {{{"id", "a1"}, {"name", "A"}}}}}));

  // The search by id is less strict than the list: it finds the theme without a name. A file
  // ending in ".JSON" is not found either way.
  EXPECT_EQ(call("load_one_custom_theme", {{"id", "n1"}}).value, (json{{"success", true}, {"theme", {{"id", "n1"}}}}));
  EXPECT_EQ(call("load_one_custom_theme", {{"id", "b1"}}).value,
            (json{{"message", "Custom theme not found"}, {"success", false}}));
}

// Covers the accepted extensions in either letter case, the three padding lengths and the
// refusals.
TEST_F(ThemeCommandsTest, ImageBlob) {
  const auto dir = root / "images";
  write_file(dir / "one.PNG", "a");
  write_file(dir / "two.webp", "ab");
  write_file(dir / "three.jpeg", "abc");
  write_file(dir / "icon.svg", "<svg/>");
  write_file(dir / "png", "a");
  write_file(dir / "large.png", std::string(17, 'x'));  // the test's cap is 16 bytes
  // Exactly at the cap, so it must still be encoded; the file above is one byte over.
  write_file(dir / "cap.png", std::string(16, 'x'));
  // A pipe that no one writes to: opening it the usual way would block the test for good.
  ASSERT_EQ(::mkfifo((dir / "x.png").c_str(), 0600), 0);
  // A folder passes the extension check and can be opened, so it is the file type that refuses it.
  fs::create_directories(dir / "folder.png");
  // "a" loses two padding signs, "ab" one and "abc" none. The 16 bytes of cap.png make 24
  // characters, of which 22 remain.
  const std::vector<std::pair<std::string, json>> cases = {
      {"one.PNG", "YQ"},      {"two.webp", "YWI"},     {"three.jpeg", "YWJj"},   {"cap.png", "eHh4eHh4eHh4eHh4eHh4eA"},
      {"icon.svg", nullptr},  {"png", nullptr},        {"missing.png", nullptr}, {"x.png", nullptr},
      {"large.png", nullptr}, {"folder.png", nullptr},
  };
  for (const auto& [file, expected] : cases) {
    auto reply = call("get_image_blob", {{"imagePath", (dir / file).string()}});
    // A refused image is still a successful command, with null as its value.
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, expected) << file;
  }
}

TEST_F(ThemeCommandsTest, CurrentThemeReplacesLightOrDark) {
  // Starts from a complete default theme, so that the appearance and the id are the only things
  // that vary between cases.
  auto theme_json = [](const std::string& appearance, const std::string& id) {
    auto theme = *theme_to_json(default_dark_theme());
    theme["appearance"] = appearance;
    theme["id"] = id;
    return theme;
  };
  const auto original = *settings.snapshot();
  struct Case {
    json theme;
    bool light;  // which setting changes
  };
  // Anything but the exact word "light" must land in the dark setting, including "Light" and the
  // empty text.
  const std::vector<Case> cases = {
      {theme_json("light", "l"), true},
      {theme_json("dark", "d"), false},
      {theme_json("Light", "L"), false},
      {theme_json("", "e"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme["appearance"].dump());
    const auto before = *settings.snapshot();
    auto reply = call("update_current_custom_theme_in_main_proc", {{"theme", c.theme}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, nullptr);
    const auto after = *settings.snapshot();
    EXPECT_EQ((c.light ? after.lightTheme : after.darkTheme).id, c.theme["id"]);
    // The setting that was not meant must be the same as before the call.
    EXPECT_EQ(c.light ? after.darkTheme : after.lightTheme, c.light ? before.darkTheme : before.lightTheme);
  }
  // Refused by the argument reader: nothing changes.
  const auto before = *settings.snapshot();
  auto bad_appearance = theme_json("dark", "n");
  bad_appearance["appearance"] = 3;
  // The first is no object at all, the second a full theme with a number where the appearance
  // should be text.
  for (const json& bad : {json(5), bad_appearance}) {
    auto reply = call("update_current_custom_theme_in_main_proc", {{"theme", bad}});
    EXPECT_FALSE(reply.ok);
    // rfind with position 0 can match at the very start only, so this tests for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(reply.value.get<std::string>().rfind(
                  "invalid args `theme` for command `update_current_custom_theme_in_main_proc`: invalid type", 0),
              0u)
        << reply.value;
  }
  EXPECT_EQ(*settings.snapshot(), before);
  // Shows that the accepted cases did change the record, so the comparison above is not between
  // two untouched defaults.
  EXPECT_NE(before, original);
}

TEST_F(ThemeCommandsTest, SettingsLockHeldPastTheWaitDropsTheChange) {
  const auto before = *settings.snapshot();
  {
    // Keeps the settings lock until the end of this block.
    auto held = settings.write();
    ASSERT_TRUE(held);
    // The commands run on a second thread while this one holds the lock. Each waits out its 50 ms,
    // gives up and still answers null.
    std::thread caller([&] {
      EXPECT_EQ(
          call("update_current_custom_theme_in_main_proc", {{"theme", *theme_to_json(default_light_theme())}}).value,
          nullptr);
      EXPECT_EQ(call("save_appearance_settings", {{"themeId", "abc"}}).value, nullptr);
    });
    // Joined inside the block, so the lock is held for the whole of both calls.
    caller.join();
  }
  EXPECT_EQ(*settings.snapshot(), before);
}

TEST_F(ThemeCommandsTest, AppearanceSettingsFollowTheMainWindow) {
  struct Case {
    platform::shell::Theme window;
    std::string id;
    bool dark;
  };
  for (const auto& c :
       {Case{platform::shell::Theme::Dark, "abc", true}, Case{platform::shell::Theme::Light, "0", false}}) {
    // The page sends just the theme id; darkMode has to come from what the window reports.
    shell.set_window_theme("main", c.window);
    EXPECT_EQ(call("save_appearance_settings", {{"themeId", c.id}}).value, nullptr);
    auto after = *settings.snapshot();
    EXPECT_EQ(after.currentTheme, c.id);
    EXPECT_EQ(after.darkMode, c.dark);
  }
  // Saving the appearance must not send the page an event.
  EXPECT_TRUE(renderer_actions().empty());
}

TEST_F(ThemeCommandsTest, EditCustomThemeOpensTheEditorAndPlacesTheLauncher) {
  // The theme is passed on as it came, so null is as good as an object.
  for (const json& theme : {json(nullptr), json{{"id", "1"}, {"name", "Default"}}}) {
    EXPECT_EQ(call("edit_custom_theme", {{"theme", theme}}).value, nullptr);
    auto sent = renderer_actions();
    // Stops here when nothing was sent, since back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().target, "main");
    EXPECT_EQ(sent.back().payload, (json{{"act", "edit_custom_theme"}, {"data", theme}}));
  }
  EXPECT_EQ(positioned, (std::vector<platform::shell::AppHandle*>{&shell, &shell}));

  // Before the launcher window exists: nothing sent, nothing placed.
  FakeShell bare{runtime::testing::builder_with({"settings"})};
  ASSERT_TRUE(bare.start());
  runtime::Services without_main{bare,      databases, settings, changes, registry, runtime::blocking_pool(),
                                 lifecycle, [] {}};
  without_main.position_launcher.bind(services.position_launcher.get());
  // Binds into the same registry again, so the next call reaches handlers that work on the bare
  // shell.
  bind_theme_commands(without_main);
  EXPECT_EQ(call("edit_custom_theme", {{"theme", nullptr}}).value, nullptr);
  EXPECT_TRUE(bare.emitted().empty());
  // Still the two placements from the loop above.
  EXPECT_EQ(positioned.size(), 2u);
}

TEST_F(ThemeCommandsTest, InstallBindsEveryThemeCommand) {
  // A registry of its own: the fixture's already has the commands, so finding them there would
  // prove nothing about the installer.
  commands::CommandRegistry fresh;
  runtime::Services installed{shell, databases, settings, changes, fresh, runtime::blocking_pool(), lifecycle, [] {}};
  installed.position_launcher.bind(services.position_launcher.get());
  install_themes(installed);
  for (const char* name :
       {"create_custom_theme", "load_custom_themes", "load_one_custom_theme", "get_image_blob",
        "save_appearance_settings", "update_current_custom_theme_in_main_proc", "edit_custom_theme"}) {
    ASSERT_TRUE(fresh.bound(name)) << name;
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    // The empty arguments are enough: the test asks for an answer of either kind, not for success.
    ASSERT_TRUE(fresh.dispatch(commands::testing::make_request(name, json::object(), answer)));
    ::testing::internal::GetCapturedStdout();
    // Each real handler answers: an argument error, or (load_custom_themes,
    // which has none) its list.
    ASSERT_TRUE(answer->wait());
  }
}

}  // namespace
}  // namespace application_settings
