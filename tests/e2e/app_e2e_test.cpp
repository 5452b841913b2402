// The program itself in a real web view: the page policy it serves, the
// theme editor saving through the real commands, the first-run page, the
// settings page, and a realm made in the settings page and entered by the
// launcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/app_entry.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/user_session.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;

// A script's request and an image, both to one https address that nothing
// answers: the policy refuses the request (a violation of default-src) and
// lets the image through (it then fails on the network, which raises no
// violation). Also: inline script and eval stay refused.
constexpr const char* kPolicyProbe = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    violations.push({ uri: e.blockedURI, directive: e.effectiveDirective }));
  const out = {};
  try {
    await fetch("https://127.0.0.1:9/data.json");
    out.fetch = "loaded";
  } catch (e) {
    out.fetch = "failed";
  }
  out.image = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("failed");
    image.src = "https://127.0.0.1:9/picture.png";
  });
  const inline = document.createElement("script");
  inline.textContent = "window.inlineRan = true;";
  document.head.appendChild(inline);
  out.inlineRan = window.inlineRan === true;
  await new Promise((r) => setTimeout(r, 200));
  out.violations = violations;
  done(out);
})().catch((e) => done({ error: String(e) }));
)js";

// Names the program's home and data folders under `root` in the environment,
// with the session bus and unlocked keyring a login leaves, held by
// `session`.
void use_folders(const fs::path& root, std::optional<UserSession>& session) {
  fs::create_directories(root / "home");
  const std::vector<std::pair<const char*, fs::path>> folders = {{"HOME", root / "home"},
                                                                 {"XDG_DATA_HOME", root / "data"},
                                                                 {"XDG_CACHE_HOME", root / "cache"},
                                                                 {"XDG_CONFIG_HOME", root / "config"},
                                                                 {"XDG_RUNTIME_DIR", root}};
  std::vector<std::string> assignments;
  for (const auto& [name, folder] : folders) {
    ::setenv(name, folder.c_str(), 1);
    assignments.push_back(std::string(name) + "=" + folder.string());
  }
  session.emplace(assignments, root);
  EXPECT_EQ(session->error(), "");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session->address().c_str(), 1);
}

// A temporary folder holding the program's home and data folders, which the
// environment then names.
fs::path own_folders(std::optional<UserSession>& session) {
  char tmpl[] = "/tmp/vantrel-app-e2e-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  use_folders(root, session);
  return root;
}

TEST(AppEndToEnd, PolicyRefusesScriptRequestsButNotImages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    auto loaded = (*driver)->navigate(platform::shell::page_url("index.html"));
    ASSERT_TRUE(loaded) << loaded.error();

    auto result = (*driver)->execute_async(kPolicyProbe);
    ASSERT_TRUE(result) << result.error();
    const auto& out = *result;
    ASSERT_FALSE(out.contains("error")) << out.dump();
    EXPECT_EQ(out["fetch"], "failed");
    EXPECT_EQ(out["image"], "failed");  // no network here, but not refused by the policy
    EXPECT_FALSE(out["inlineRan"].get<bool>());
    bool fetch_refused = false;
    for (const auto& v : out["violations"]) {
      std::string uri = v["uri"];
      EXPECT_EQ(uri.find("picture.png"), std::string::npos) << "the image was refused: " << out.dump();
      fetch_refused |= uri.find("data.json") != std::string::npos || v["directive"] == "connect-src";
    }
    EXPECT_TRUE(fetch_refused) << out.dump();
  }
  session.reset();
  remove_test_folder(root);
}

// The launcher page with a theme file of its own as the light theme: the
// theme is made with the real commands, the page reloaded so it wears it,
// then "edit_custom_theme" opens the editor, where a new name and colour are
// typed and Return saves.
const std::string kThemeEditorProbe = std::string(kProbeHelpers) + kFormHelpers + R"js(
(async () => {
  const rule = () => document.getElementById("realm-theme")?.textContent ?? "";
  await until(() => rule().includes("--text1:"), "the theme worn at mount");
  if (arguments[0] === "prepare") {
    const settings = await call("load_app_settings", {});
    const made = await call("create_custom_theme", { form: { ...settings.lightTheme, name: "harbour", text1: "#123456" } });
    if (!made.success) throw new Error(JSON.stringify(made));
    await call("update_current_custom_theme_in_main_proc", { theme: made.theme });
    done({ theme: made.theme });
    return;
  }
  if (arguments[0] === "wear") {
    await until(() => rule().includes("--text1:#123456;"), "the new light theme");
    // Answered after the page's own calls of its mount.
    const settings = await call("load_app_settings", {});
    done({ current: settings.currentTheme });
    return;
  }
  const worn = rule();
  const theme = arguments[1];
  await call("edit_custom_theme", { theme });
  const name = await until(() => document.querySelector(".theme-editor input[name=name]"), "the editor");
  const text1 = [...document.querySelectorAll(".theme-colour label")]
    .find((label) => label.textContent.startsWith("Text 1"))
    .querySelector("input");
  setText(name, "Harbour Lights");
  setText(text1, "#abcdef");
  name.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  await until(() => !document.querySelector(".theme-editor"), "the editor to close");
  await until(() => rule().includes("--text1:#abcdef;"), "the saved theme");
  done({ worn, rule: rule(), notice: document.querySelector(".launcher-notice")?.textContent ?? null });
})().catch((e) => done({ error: String(e) }));
)js";

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppEndToEnd, ThemeEditorSavesThroughTheRealCommands) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  const fs::path themes = root / "data" / "com.vantrel.macos" / "themes";
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    const auto index = platform::shell::page_url("index.html");
    ASSERT_TRUE((*driver)->navigate(index));
    auto prepared = (*driver)->execute_async(kThemeEditorProbe, nlohmann::json::array({"prepare"}));
    ASSERT_TRUE(prepared) << prepared.error();
    ASSERT_FALSE(prepared->contains("error")) << prepared->dump();
    const auto theme = (*prepared)["theme"];
    EXPECT_TRUE(fs::is_regular_file(themes / "harbour.json"));

    // Loaded again, the page wears the new light theme and records it as the
    // current one; loaded once more, it knows it as the current one.
    ASSERT_TRUE((*driver)->navigate(index));
    auto worn = (*driver)->execute_async(kThemeEditorProbe, nlohmann::json::array({"wear"}));
    ASSERT_TRUE(worn) << worn.error();
    ASSERT_EQ((*worn)["current"], theme["id"]) << worn->dump();
    ASSERT_TRUE((*driver)->navigate(index));
    auto result = (*driver)->execute_async(kThemeEditorProbe, nlohmann::json::array({"edit", theme}));
    ASSERT_TRUE(result) << result.error();
    const auto& out = *result;
    ASSERT_FALSE(out.contains("error")) << out.dump();
    EXPECT_NE(out["worn"].get<std::string>().find("--text1:#123456;"), std::string::npos) << out.dump();
    EXPECT_EQ(out["rule"].get<std::string>().rfind(":root {", 0), 0u) << out.dump();
    EXPECT_EQ(out["notice"], "Harbour Lights updated");

    // The file kept its name and id; the name and colour are the new ones.
    auto saved = nlohmann::json::parse(read_text(themes / "harbour.json"));
    EXPECT_EQ(saved["id"], theme["id"]);
    EXPECT_EQ(saved["filename"], "harbour");
    EXPECT_EQ(saved["name"], "Harbour Lights");
    EXPECT_EQ(saved["text1"], "#abcdef");
    EXPECT_EQ(std::distance(fs::directory_iterator(themes), fs::directory_iterator()), 1);
  }
  session.reset();
  remove_test_folder(root);
}

// The first-run page in the program's own web view: its pictures load from
// the resource folder through asset addresses, and the real completion
// removes window "onboarding" and shows "main".
constexpr const char* kFirstRunProbe = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const shell = window.__VANTREL_SHELL__;
  const call = (cmd, args) => shell.post(JSON.stringify({ cmd, args }));
  const out = {};
  let picture = null;
  for (let i = 0; i < 500 && !(picture && picture.complete); ++i) {
    picture = document.querySelector(".start-background");
    await new Promise((r) => setTimeout(r, 20));
  }
  out.asset = picture ? picture.src.startsWith("asset://") : false;
  out.loaded = picture ? picture.naturalWidth > 0 : false;
  out.shown = await call("plugin:window|show", { label: "onboarding" });
  out.onboardingBefore = await call("plugin:window|is_visible", { label: "onboarding" });
  out.completed = await call("complete_onboarding", {});
  out.onboardingAfter = (await call("plugin:window|is_visible", { label: "onboarding" })).startsWith("1");
  let main = "";
  for (let i = 0; i < 250 && main !== "1true"; ++i) {
    main = await call("plugin:window|is_visible", { label: "main" });
    await new Promise((r) => setTimeout(r, 20));
  }
  out.main = main;
  done(out);
})().catch((e) => done({ error: String(e) }));
)js";

TEST(AppEndToEnd, FirstRunPicturesLoadAndCompletionShowsTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  char tmpl[] = "/tmp/vantrel-first-run-e2e-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  std::optional<UserSession> session;
  use_folders(root, session);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    auto loaded = (*driver)->navigate(platform::shell::page_url("onboarding.html"));
    ASSERT_TRUE(loaded) << loaded.error();

    auto result = (*driver)->execute_async(kFirstRunProbe);
    ASSERT_TRUE(result) << result.error();
    const auto& out = *result;
    ASSERT_FALSE(out.contains("error")) << out.dump();
    EXPECT_TRUE(out["asset"].get<bool>()) << out.dump();
    EXPECT_TRUE(out["loaded"].get<bool>()) << out.dump();
    EXPECT_EQ(out["onboardingBefore"], "1true") << out.dump();
    EXPECT_EQ(out["completed"], "1true") << out.dump();
    EXPECT_FALSE(out["onboardingAfter"].get<bool>()) << out.dump();
    EXPECT_EQ(out["main"], "1true") << out.dump();
  }
  session.reset();
  remove_test_folder(root);
}

// The settings page in the program's own web view: the version line from the
// real command, a setting changed through the real update_app_setting (in
// memory only: settings.json waits for a save point), and a theme file of
// the themes folder in the Appearance lists.
const std::string kSettingsProbe = std::string(kProbeHelpers) + R"js(
const labelled = (text) =>
  [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === text)?.querySelector("input");
(async () => {
  const out = {};
  out.version = await until(() => {
    const text = document.querySelector(".version")?.textContent;
    return text && text !== "Ver. 0.9" ? text : null;
  }, "the version");
  if (arguments[0] === "ready") {
    out.record = await call("load_app_settings", {});
    done(out);
    return;
  }
  const calculator = await until(() => {
    const box = labelled("Enable calculator");
    return box && box.checked ? box : null;
  }, "the settings read");
  calculator.click();
  out.shownChecked = calculator.checked;
  for (let i = 0; i < 100; ++i) {
    const record = await call("load_app_settings", {});
    out.calcEnabled = record.calcEnabled;
    if (out.calcEnabled === false) break;
    await new Promise((r) => setTimeout(r, 20));
  }
  [...document.querySelectorAll(".tab-list button")].find((b) => b.textContent === "Appearance").click();
  const options = await until(() => {
    const found = [...document.querySelectorAll(".theme-choice[data-setting=darkTheme] option")];
    return found.length > 1 ? found : null;
  }, "the dark theme list");
  out.dark = options.map((o) => o.textContent);
  out.light = [...document.querySelectorAll(".theme-choice[data-setting=lightTheme] option")].map((o) => o.textContent);
  done(out);
})().catch((e) => done({ error: String(e) }));
)js";

TEST(AppEndToEnd, SettingsPageChangesTheRecordThroughTheRealCommands) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  const fs::path data = root / "data" / "com.vantrel.macos";
  fs::create_directories(data / "themes");
  std::ofstream(data / "themes" / "night_owl.json")
      << R"({"id": "e2e-night", "name": "Night Owl", "appearance": "dark", "text1": "#abcdef"})";
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    const auto page = platform::shell::page_url("settings.html");
    ASSERT_TRUE((*driver)->navigate(page));
    auto ready = (*driver)->execute_async(kSettingsProbe, nlohmann::json::array({"ready"}));
    ASSERT_TRUE(ready) << ready.error();
    ASSERT_FALSE(ready->contains("error")) << ready->dump();
    EXPECT_EQ((*ready)["version"], "Ver. 0.9.42");
    // The page shows settings.json, which the first run writes: written here
    // from the record in memory, then the page loaded again.
    ASSERT_EQ((*ready)["record"]["calcEnabled"], true) << ready->dump();
    const std::string stored = (*ready)["record"].dump(2);
    std::ofstream(data / "settings.json") << stored;
    ASSERT_TRUE((*driver)->navigate(page));

    auto result = (*driver)->execute_async(kSettingsProbe, nlohmann::json::array({"change"}));
    ASSERT_TRUE(result) << result.error();
    const auto& out = *result;
    ASSERT_FALSE(out.contains("error")) << out.dump();
    EXPECT_FALSE(out["shownChecked"].get<bool>());
    EXPECT_EQ(out["calcEnabled"], false) << out.dump();
    // In memory only: settings.json changes at the next save point.
    EXPECT_EQ(read_text(data / "settings.json"), stored);
    EXPECT_EQ(out["dark"], nlohmann::json::array({"Default", "Night Owl"})) << out.dump();
    EXPECT_EQ(out["light"], nlohmann::json::array({"Default"})) << out.dump();
  }
  session.reset();
  remove_test_folder(root);
}

// The Realms tab of the settings page over the real realm commands: a new
// realm is named and created by picking a bulk-add entry of the tab's
// search as its first item, then set as the default. Tells the realms
// listed.
const std::string kRealmsTabProbe = std::string(kProbeHelpers) + kFormHelpers + R"js(
(async () => {
  await openTab("Realms");
  (await until(() => button("+ Create Realm"), "the realm list")).click();
  setText(await until(() => document.querySelector(".realm-name"), "the form"), "Research");
  const search = document.querySelector(".realm-search-field");
  search.focus();
  setText(search, "custom");
  const entry = await until(() => [...document.querySelectorAll(".realm-results li")]
    .find((li) => li.querySelector(".result-name").textContent === "Add All Custom Commands"), "the bulk entry");
  entry.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  await until(() => document.querySelector(".realm-icon-picker:not(:disabled)"), "the saved realm");
  button("←").click();
  const box = await until(() => document.querySelector(".realm-card .realm-default input"), "the realm's card");
  box.click();
  await until(() => box.checked, "the default mark");
  const listed = await call("get_all_realms", {});
  done({ realms: listed.realms });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

// The launcher page, whose realm the back end sets: activating the realm
// sends the page "activate_realm"; tells the placeholder before and after.
const std::string kLauncherRealmProbe = std::string(kProbeHelpers) + R"js(
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  const before = await until(() => field.placeholder, "the placeholder");
  await call("activate_realm_from_renderer", { realm: { id: arguments[0] } });
  done({ before, after: await until(() => (field.placeholder === "Research" ? field.placeholder : null), "the realm's name") });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

// The rows of `sql` in the database at `path`, each row its columns as text.
std::vector<std::vector<std::string>> query_rows(const fs::path& path, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = sqlite3_column_text(statement, i);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

TEST(AppEndToEnd, ARealmMadeInTheSettingsPageIsStoredAndEnteredByTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  const fs::path data = root / "data" / "com.vantrel.macos";
  std::string realm_id;
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("settings.html")));
    auto made = (*driver)->execute_async(kRealmsTabProbe);
    ASSERT_TRUE(made) << made.error();
    ASSERT_FALSE(made->contains("error")) << made->dump();
    ASSERT_EQ((*made)["realms"].size(), 1u) << made->dump();
    EXPECT_EQ((*made)["realms"][0]["name"], "Research");
    realm_id = (*made)["realms"][0]["realm_id"];

    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto shown = (*driver)->execute_async(kLauncherRealmProbe, nlohmann::json::array({realm_id}));
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_FALSE(shown->contains("error")) << shown->dump();
    EXPECT_EQ((*shown)["before"], "Search apps and commands");
    EXPECT_EQ((*shown)["after"], "Research");
  }
  const auto realms = query_rows(data / "deduziva.db", "SELECT realm_id, name FROM Realms");
  EXPECT_EQ(realms, (std::vector<std::vector<std::string>>{{realm_id, "Research"}}));
  const auto settings = nlohmann::json::parse(read_text(data / "settings.json"));
  EXPECT_EQ(settings["defaultRealm"], realm_id);
  session.reset();
  remove_test_folder(root);
}

// The Realms tab over the real item index: a new realm named "Studio" gets
// its first item by picking an application among the results of the tab's
// search.
const std::string kRealmItemProbe = std::string(kProbeHelpers) + kFormHelpers + kRealmWithItemProbe;

// The launcher page entering realm `arguments[0]` and searching `arguments[1]`
// there: tells the names of the rows once the application `arguments[2]` is
// among them.
const std::string kSearchInRealmProbe = std::string(kProbeHelpers) + R"js(
const [realm, query, app] = arguments;
const names = () => [...document.querySelectorAll(".result-row .row-name")].map((e) => e.textContent);
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  await call("activate_realm_from_renderer", { realm: { id: realm } });
  await until(() => field.placeholder === "Studio", "the realm's name");
  field.focus();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, query);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  await until(() => names().includes(app), "the application in the realm's results");
  done({ names: names() });
})().catch((e) => done({ error: String(e), names: names(), page: document.body.innerHTML.slice(0, 1500) }));
)js";

// Two applications whose names share a word: the one picked in the Realms
// tab is the realm's only application, stored as such, and the launcher inside the
// realm finds it but not the other.
TEST(AppEndToEnd, AnApplicationFoundInTheRealmsTabIsAddedAndFoundByTheLauncherInTheRealm) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  const fs::path data = root / "data" / "com.vantrel.macos";
  write_app_entry(root / "data" / "applications", "Zephyr Quill", "com.example.zephyr-quill");
  write_app_entry(root / "data" / "applications", "Zephyr Draft", "com.example.zephyr-draft");
  std::string realm_id;
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("settings.html")));
    auto made = (*driver)->execute_async(kRealmItemProbe, nlohmann::json::array({"Studio", "zephyr", "Zephyr Quill"}));
    ASSERT_TRUE(made) << made.error();
    ASSERT_FALSE(made->contains("error")) << made->dump();
    ASSERT_EQ((*made)["realms"].size(), 1u) << made->dump();
    realm_id = (*made)["realms"][0]["realm_id"];
    // Beside the two commands every realm holds.
    EXPECT_EQ((*made)["listed"], nlohmann::json::array({"Zephyr Quill", "Exit Realm", "Global Search"}))
        << made->dump();

    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto found =
        (*driver)->execute_async(kSearchInRealmProbe, nlohmann::json::array({realm_id, "zephyr", "Zephyr Quill"}));
    ASSERT_TRUE(found) << found.error();
    ASSERT_FALSE(found->contains("error")) << found->dump();
    for (const auto& name : (*found)["names"]) EXPECT_NE(name, "Zephyr Draft") << found->dump();
  }
  const auto items = query_rows(data / "deduziva.db",
                                "SELECT realm_id, name, kind, bundle_id FROM RealmItems WHERE kind != 'Command'");
  EXPECT_EQ(
      items,
      (std::vector<std::vector<std::string>>{{realm_id, "Zephyr Quill", "Application", "com.example.zephyr-quill"}}));
  session.reset();
  remove_test_folder(root);
}

// The driver's screenshot of the launcher page, its window shown (a first
// start shows only the first-run window): PNG bytes whose header gives the
// page's size.
TEST(AppEndToEnd, TheLauncherScreenshotIsAPngOfTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto size = (*driver)->execute_async(std::string(kProbeHelpers) + R"js(
(async () => {
  await call("plugin:window|show", { label: "main" });
  await until(() => document.visibilityState === "visible", "the launcher shown");
  done([window.innerWidth, window.innerHeight]);
})().catch((e) => done({ error: String(e) }));
)js");
    ASSERT_TRUE(size) << size.error();
    auto png = (*driver)->screenshot();
    ASSERT_TRUE(png) << png.error();
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png->substr(12, 4), "IHDR");
    const auto be32 = [&](std::size_t at) {
      const auto* b = reinterpret_cast<const unsigned char*>(png->data() + at);
      return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    };
    EXPECT_EQ(nlohmann::json::array({be32(16), be32(20)}), *size);
  }
  session.reset();
  remove_test_folder(root);
}

// The windows the program's start shows: waits until `arguments[0]` is
// visible, then tells the visibility of "onboarding" and "main"; with
// `arguments[1]` it then completes the first run, without it it waits until
// the toast window "notification" exists (its visibility answers), which
// the launcher page's mount brings about.
const std::string kStartProbe = std::string(kProbeHelpers) + R"js(
const [wanted, complete] = arguments;
const visible = (label) => call("plugin:window|is_visible", { label });
const exists = (label) => visible(label).then(() => true, () => false);
(async () => {
  await until(async () => (await visible(wanted)) === true, wanted + " shown");
  const out = { onboarding: await visible("onboarding"), main: await visible("main") };
  if (complete) out.completed = await call("complete_onboarding", {});
  else out.toast = await until(() => exists("notification"), "the toast window");
  done(out);
})().catch((e) => done({ error: String(e) }));
)js";

TEST(AppEndToEnd, TheFirstStartShowsTheFirstRunWindowAndTheNextTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  std::optional<UserSession> session;
  fs::path root = own_folders(session);
  for (const bool first : {true, false}) {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url(first ? "onboarding.html" : "index.html")));
    auto shown = (*driver)->execute_async(kStartProbe, nlohmann::json::array({first ? "onboarding" : "main", first}));
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_FALSE(shown->contains("error")) << shown->dump();
    // The first start shows only the first-run window; the launcher panel
    // exists once the first run is complete, shown at once (not started by
    // the login item).
    EXPECT_EQ((*shown)["onboarding"], first) << shown->dump();
    EXPECT_EQ((*shown)["main"], !first) << shown->dump();
    if (first) {
      EXPECT_EQ((*shown)["completed"], true) << shown->dump();
    } else {
      EXPECT_EQ((*shown)["toast"], true) << shown->dump();
    }
  }
  session.reset();
  remove_test_folder(root);
}

}  // namespace
}  // namespace vantrel::e2e
