// User journeys through the things a user makes: a custom command and a
// superlink made in the launcher's editors, found in the launcher and run or
// opened; a realm made in the settings page that narrows the launcher's
// search to its items; a theme chosen in the settings page that restyles the
// launcher. Then the program is killed with SIGKILL in the middle of the
// journey and started again on the same root: what the user made, the
// settings, the clipboard history and the index are all still there.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlcipher/sqlite3.h>

#include "tests/e2e/journey.h"
#include "tests/e2e/journey_clipboard.h"
#include "tests/e2e/probe_helpers.h"

namespace vantrel::e2e::journey {
namespace {

using nlohmann::json;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names the journey gives its things. The command and the superlink
// share a word, so one query finds both outside the realm.
constexpr const char* kCommand = "Harbour Lantern";
constexpr const char* kSuperlink = "Harbour Tides";
constexpr const char* kRealm = "Voyage";
constexpr const char* kTheme = "Ember";
constexpr const char* kThemeText = "rgb(255, 136, 0)";  // the theme's text1, #ff8800
constexpr const char* kCopied = "mooring line at low tide";

// The custom-command editor, just opened with its name field focused, once
// the name `arguments[0]` is typed: the rest of the form filled as a user
// fills it (a shell command that appends a line to `arguments[1]`).
constexpr const char* kCommandForm = R"js(
const [typed, marker] = arguments;
(async () => {
  const name = await until(() => document.getElementById("cc-name"), "the command editor");
  await until(() => name.value === typed, "the typed name");
  setText(document.getElementById("cc-description"), "Lights the lantern");
  setText(document.getElementById("cc-program"), "sh");
  const mode = document.getElementById("cc-mode");
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(mode, "shell");
  mode.dispatchEvent(new Event("change", { bubbles: true }));
  const shell = await until(() => document.getElementById("cc-shell"), "the shell field");
  setText(shell, `-c "echo lit >> ${marker}"`);
  name.focus();
  done({ name: name.value });
})().catch((e) => done({ error: String(e) }));
)js";

// The superlink editor, once its name `arguments[0]` is typed: the link
// `arguments[1]` filled in.
constexpr const char* kSuperlinkForm = R"js(
const [typed, link] = arguments;
(async () => {
  const name = await until(() => document.getElementById("sl-name"), "the superlink editor");
  await until(() => name.value === typed, "the typed name");
  setText(document.getElementById("sl-link"), link);
  name.focus();
  done({ name: name.value });
})().catch((e) => done({ error: String(e) }));
)js";

// Waits until an element that matches the selector `arguments[0]` has the
// keyboard focus.
constexpr const char* kFocused = R"js(
until(() => document.activeElement?.matches(arguments[0]), "the focus in " + arguments[0])
  .then(() => done(true), (e) => done({ error: String(e), focused: document.activeElement?.outerHTML.slice(0, 120) ?? null }));
)js";
// The launcher's notice, once it reads `arguments[0]`.
constexpr const char* kNotice = R"js(
(async () => {
  const notice = await until(() => {
    const shown = document.querySelector(".launcher-notice")?.textContent;
    return shown === arguments[0] ? shown : null;
  }, "the notice " + arguments[0]);
  done({ notice });
})().catch((e) => done({ error: String(e), notice: document.querySelector(".launcher-notice")?.textContent ?? null }));
)js";

// The launcher's search field: its placeholder once it is `arguments[0]`.
constexpr const char* kField = R"js(
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  const wanted = arguments[0];
  const placeholder = await until(() => (field.placeholder === wanted ? wanted : null),
                                  "the placeholder " + wanted);
  done({ placeholder });
})().catch((e) => done({ error: String(e), placeholder: document.getElementById("vudovovudi-input")?.placeholder }));
)js";

// The launcher's colour and border as the page computes them, once the
// colour is `arguments[0]`.
constexpr const char* kLauncherStyle = R"js(
(async () => {
  const root = await until(() => document.getElementById("root"), "the page");
  const color = await until(() => {
    const now = getComputedStyle(root).color;
    return now === arguments[0] ? now : null;
  }, "the colour " + arguments[0]);
  done({ color, border: getComputedStyle(root).borderTopColor });
})().catch((e) => done({ error: String(e), color: getComputedStyle(document.getElementById("root")).color }));
)js";

// The settings page's Appearance tab: a light theme of the user's named
// `arguments[0]` (the built-in light theme with its own text colour
// `arguments[1]` and border `arguments[2]`), saved while the tab is open,
// then chosen from the tab's list. Tells the names listed and the theme's
// id.
constexpr const char* kChooseLightTheme = R"js(
const [name, text1, outerBorder] = arguments;
(async () => {
  const settings = await call("load_app_settings", {});
  await openTab("Appearance");
  const select = await until(() => document.querySelector(".theme-choice[data-setting=lightTheme] select"), "the list");
  // Saved while the tab is open: the list shows it without another look.
  const made = await call("create_custom_theme", { form: { ...settings.lightTheme, name, text1, outerBorder } });
  if (!made.success) throw new Error(JSON.stringify(made));
  const option = await until(() => [...select.options].find((o) => o.textContent === name), "the theme in the list");
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, option.value);
  select.dispatchEvent(new Event("change", { bubbles: true }));
  await until(async () => (await call("load_app_settings", {})).lightTheme?.name === name, "the setting");
  done({ listed: [...select.options].map((o) => o.textContent), id: made.theme.id });
})().catch((e) => done({ error: String(e) }));
)js";

// What the program keeps, asked of it: the realms with their items, the
// custom commands and the clipboard history's newest texts.
constexpr const char* kKept = R"js(
(async () => {
  const realms = (await call("get_all_realms", {})).realms ?? [];
  const items = {};
  for (const realm of realms) {
    const reply = await call("get_realm_items", { realmId: realm.realm_id });
    items[realm.name] = (reply.items ?? []).map((item) => item.name);
  }
  const commands = ((await call("all_custom_commands", {})).commands ?? []).map((c) => c.name);
  const history = await call("load_clipboard_history", { limit: 20, offset: 0 });
  done({ realms: realms.map((r) => r.name), items, commands,
         clipboard: (history.entries ?? []).map((e) => e.content ?? "") });
})().catch((e) => done({ error: String(e) }));
)js";

// The launcher shown with the keyboard focus in its search field: by its
// shortcut when it is hidden; hidden and shown again when it shows without
// the focus (as after a row was opened).
bool bring_up(Journey& journey) {
  if (!journey.switch_to("main")) return false;
  auto shown = journey.visible("main");
  if (shown && *shown) {
    if (journey.wait_launcher_focused(3s)) return true;
    journey.shortcut();
    if (!journey.wait_visible("main", false)) return false;
  }
  journey.shortcut();
  return journey.wait_visible("main", true) && journey.wait_launcher_focused();
}
// The launcher, brought up, with `query` typed into its emptied field until
// `test` holds for the rows.
std::pair<bool, Rows> search(Journey& journey, const std::string& query, const std::function<bool(const Rows&)>& test) {
  if (!bring_up(journey)) {
    auto shown = journey.visible("main");
    ADD_FAILURE() << "the launcher did not come up with the focus for " << query
                  << "; visible: " << (shown ? (*shown ? "yes" : "no") : shown.error());
    return {false, {}};
  }
  auto found = journey.search(query, test);
  if (!found.first) {
    auto state = journey.run(R"js(done({ query: document.querySelector(".search-field")?.value ?? null,
      focus: document.hasFocus(), active: document.activeElement?.outerHTML.slice(0, 200) ?? null }))js");
    ADD_FAILURE() << "searching " << query << ": " << (state ? state->dump() : state.error());
  }
  return found;
}
// A test on rows: the first row is `name`, selected.
std::function<bool(const Rows&)> first_is(const std::string& name) {
  return [name](const Rows& rows) { return !rows.empty() && rows[0].name == name && rows[0].selected; };
}

bool has(const Rows& rows, const std::string& kind, const std::string& name) {
  return find_row(rows, kind, name).has_value();
}

// Lines of the marker file the command appends to.
std::size_t runs(const fs::path& marker) {
  std::size_t lines = 0;
  for (char c : read_text(marker)) lines += c == '\n';
  return lines;
}

// The clipboard history's newest texts, asked of the launcher page.
std::vector<std::string> clipboard_texts(Journey& journey) {
  auto kept = journey.run(kKept);
  if (!kept) return {};
  return (*kept)["clipboard"].get<std::vector<std::string>>();
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The names of the superlinks stored in the main database at `path`.
std::vector<std::string> superlink_names(const fs::path& path) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT name FROM Superlinks ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
  } else {
    ADD_FAILURE() << "cannot read " << path << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return names;
}

// A stand-in for curl first on the program's PATH: the program's web
// requests (the favicon of a new superlink) fail at once, as without a
// network, and reach no address at all.
void offline_curl(const fs::path& bin) {
  const fs::path curl = bin / "curl";
  std::ofstream(curl) << "#!/bin/sh\nexit 7\n";
  fs::permissions(curl, fs::perms::owner_all);
}

// The longest journey (about 50 s): two starts of the program around a kill,
// four things made through the settings window's forms and a search for each.
TEST(SettingsSurvivalJourney, MadeThingsWorkAndSurviveAKill) {
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  offline_curl(journey.bin());
  const fs::path notes = journey.home() / "Documents" / "voyage-log.txt";
  fs::create_directories(notes.parent_path());
  std::ofstream(notes) << "The barnacle count rose after the storm.\n";
  const fs::path marker = journey.root() / "lantern.txt";

  auto started = journey.start_at_launcher();
  ASSERT_TRUE(started) << started.error() << read_text(journey.program_log(0));

  // A custom command, made in the launcher's editor.
  auto [create_found, create_rows] = search(journey, "create command", first_is("Create Command"));
  ASSERT_TRUE(create_found) << describe(create_rows);
  journey.enter();
  auto focused = journey.run(kFocused, json::array({"#cc-name"}));
  ASSERT_TRUE(focused) << focused.error();
  journey.type(kCommand);
  auto form = journey.run(std::string(kFormHelpers) + kCommandForm, json::array({kCommand, marker.string()}));
  ASSERT_TRUE(form) << form.error();
  journey.enter();
  auto created = journey.run(kNotice, json::array({"Command created"}));
  ASSERT_TRUE(created) << created.error();

  // Found by part of its name and run with Enter.
  auto [command_found, command_rows] = search(journey, "lantern", first_is(kCommand));
  ASSERT_TRUE(command_found) << describe(command_rows);
  EXPECT_EQ(command_rows[0].kind, "Command");
  journey.enter();
  EXPECT_TRUE(wait_until([&] { return runs(marker) == 1; })) << "the command did not run";

  // A superlink with one parameter, made in the launcher's editor.
  auto [link_create_found, link_create_rows] = search(journey, "create superlink", first_is("Create Superlink"));
  ASSERT_TRUE(link_create_found) << describe(link_create_rows);
  journey.enter();
  auto link_focused = journey.run(kFocused, json::array({"#sl-name"}));
  ASSERT_TRUE(link_focused) << link_focused.error();
  journey.type(kSuperlink);
  auto link_form = journey.run(std::string(kFormHelpers) + kSuperlinkForm,
                               json::array({kSuperlink, "https://tides.example.test/table?port={port}"}));
  ASSERT_TRUE(link_form) << link_form.error();
  journey.enter();
  auto link_created = journey.run(kNotice, json::array({"Superlink created"}));
  ASSERT_TRUE(link_created) << link_created.error();

  // Found by its name (its later words count from the next start, when the
  // start-up pass indexes its word suffixes), its parameter typed into its
  // box (Tab from the field), opened with Enter through the system's opener.
  auto [link_found, link_rows] = search(journey, "harbour tides", first_is(kSuperlink));
  ASSERT_TRUE(link_found) << describe(link_rows);
  EXPECT_EQ(link_rows[0].kind, "Superlink");
  journey.press(XK_Tab);
  auto box = journey.run(kFocused, json::array({".sl-param"}));
  ASSERT_TRUE(box) << box.error();
  // What is typed reaches the browser as one value of the query.
  journey.type("st ives & co #2");
  journey.enter();
  const std::string opened = "https://tides.example.test/table?port=st%20ives%20%26%20co%20%232";
  EXPECT_TRUE(wait_until([&] { return journey.opened() == std::vector<std::string>{opened}; }))
      << "opened: " << testing::PrintToString(journey.opened());

  // Outside any realm one word finds both.
  auto [both_found, both_rows] = search(journey, "harbour", [](const Rows& rows) {
    return has(rows, "Command", kCommand) && has(rows, "Superlink", kSuperlink);
  });
  EXPECT_TRUE(both_found) << describe(both_rows);

  // The settings window, from the launcher.
  auto [settings_found, settings_rows] = search(journey, "vantrel settings", first_is("Vantrel Settings"));
  ASSERT_TRUE(settings_found) << describe(settings_rows);
  journey.enter();
  auto settings_window = journey.switch_to("settings");
  ASSERT_TRUE(settings_window) << settings_window.error();

  // A realm whose one item is the command, made in the Realms tab.
  auto made = journey.run(std::string(kFormHelpers) + kRealmWithItemProbe, json::array({kRealm, "lantern", kCommand}));
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ((*made)["realms"].size(), 1u) << made->dump();
  EXPECT_EQ((*made)["realms"][0]["name"], kRealm);

  // The user's theme chosen as the light theme: the launcher (light, as this
  // display is) wears it at once.
  auto chosen = journey.run(std::string(kFormHelpers) + kChooseLightTheme, json::array({kTheme, "#ff8800", "#00ff00"}));
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ((*chosen)["listed"], json::array({"Default", kTheme})) << chosen->dump();
  const std::string theme_id =
      (*chosen)["id"].is_string() ? (*chosen)["id"].get<std::string>() : (*chosen)["id"].dump();
  auto main_window = journey.switch_to("main");
  ASSERT_TRUE(main_window) << main_window.error();
  auto worn = journey.run(kLauncherStyle, json::array({kThemeText}));
  ASSERT_TRUE(worn) << worn.error();
  EXPECT_EQ((*worn)["border"], "rgb(0, 255, 0)") << worn->dump();

  // The choice itself wrote settings.json, with the settings window still
  // in front.
  EXPECT_TRUE(wait_until([&] {
    return read_text(journey.app_data() / "settings.json").find(theme_id) != std::string::npos;
  })) << "settings.json never took the theme";
  ASSERT_TRUE(bring_up(journey));

  // The realm, entered from the launcher, narrows the search to its items.
  auto [realm_found, realm_rows] =
      search(journey, "voyage", [](const Rows& rows) { return has(rows, "Realm", kRealm); });
  ASSERT_TRUE(realm_found) << describe(realm_rows);
  ASSERT_EQ(realm_rows[0].name, kRealm) << describe(realm_rows);
  journey.enter();
  auto inside = journey.run(kField, json::array({kRealm}));
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ((*inside)["placeholder"], kRealm) << inside->dump();
  // Typed again until the realm's search answers: the command without the
  // superlink, which the global search lists beside it.
  auto [narrowed, narrowed_rows] = search(journey, "harbour", [](const Rows& rows) {
    return has(rows, "Command", kCommand) && !has(rows, "Superlink", kSuperlink);
  });
  EXPECT_TRUE(narrowed) << describe(narrowed_rows);

  // A copy made in another client, recorded in the history.
  std::optional<int> before;
  ASSERT_TRUE(wait_until([&] { return (before = history_count(journey)).has_value(); }))
      << "the history never answered";
  auto copied = copy_in_other_client(journey, {"write", kCopied}, *before);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(holds(clipboard_texts(journey), kCopied)) << testing::PrintToString(clipboard_texts(journey));

  // Killed mid-journey, inside the realm with a query typed.
  journey.type(" light");
  journey.kill_program();
  ASSERT_TRUE(journey.start()) << read_text(journey.program_log(1));
  ASSERT_TRUE(bring_up(journey)) << read_text(journey.program_log(1));

  // Settings: the theme is worn again.
  auto worn_again = journey.run(kLauncherStyle, json::array({kThemeText}));
  EXPECT_TRUE(worn_again) << worn_again.error();

  // The custom command, the superlink, the realm with its item and the
  // clipboard history.
  auto kept = journey.run(kKept);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ((*kept)["commands"], json::array({kCommand})) << kept->dump();
  EXPECT_EQ(superlink_names(journey.app_data() / "vantrel.db"), std::vector<std::string>{kSuperlink});
  EXPECT_EQ((*kept)["realms"], json::array({kRealm})) << kept->dump();
  EXPECT_TRUE(holds((*kept)["items"][kRealm].get<std::vector<std::string>>(), kCommand)) << kept->dump();
  EXPECT_TRUE(holds((*kept)["clipboard"].get<std::vector<std::string>>(), kCopied)) << kept->dump();

  // The index, made again at the start: the file found by a word of its
  // content, once.
  auto [file_found, file_rows] =
      search(journey, "barnacle", [](const Rows& rows) { return has(rows, "File", "voyage-log.txt"); });
  EXPECT_TRUE(file_found) << describe(file_rows);
  EXPECT_EQ(std::count_if(file_rows.begin(), file_rows.end(), [](const Row& r) { return r.name == "voyage-log.txt"; }),
            1)
      << describe(file_rows);
}

// A custom command stored before the start (as one made in an earlier run)
// is found by the launcher by a later word of its name.
// About 20 s, nearly all of it a journey's fixed cost (journey.h): one start
// and one search.
TEST(SettingsSurvivalJourney, ACommandStoredBeforeTheStartIsFound) {
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  offline_curl(journey.bin());
  const fs::path folder = journey.app_data() / "commands" / "0f1e2d3c-4b5a-6978-0000-000000000001";
  fs::create_directories(folder);
  std::ofstream(folder / "command.json") << json{
      {"created_at", "2026-12-16T06:00:00Z"},
      {"description", "Lights the lantern"},
      {"execution",
       {{"mode", "shell"},
        {"program", "sh"},
        {"script_path", nullptr},
        {"shell", "-c \"true\""},
        {"template", nullptr},
        {"working_directory", nullptr}}},
      {"icon", nullptr},
      {"id", "0f1e2d3c-4b5a-6978-0000-000000000001"},
      {"keyboard_shortcut", nullptr},
      {"name", kCommand},
      {"updated_at", "2026-12-16T06:00:00Z"},
      {"version", 1}}.dump(2);
  auto started = journey.start_at_launcher();
  ASSERT_TRUE(started) << started.error() << read_text(journey.program_log(0));
  auto [found, rows] = search(journey, "lantern", first_is(kCommand));
  EXPECT_TRUE(found) << describe(rows) << read_text(journey.program_log(0));
}

}  // namespace
}  // namespace vantrel::e2e::journey
