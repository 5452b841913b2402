// The launcher's custom commands in a real web view, typed with real key
// presses: a command made in the editor from the built-in "Create Command"
// is stored as command.json and found by its name, its row showing its
// parameter box, and a value typed there runs it; the camera view, which
// Xvfb's lack of a camera leaves on its texts; and a file row activated
// from the page, opened through the system opener (a stand-in first on
// PATH) with the launcher hidden.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEnter = "\uE007";

// Follows the function `test`: resolves once it gives a value, with that
// value; or with {error} and the page's state.
constexpr const char* kWaitFor = R"js(
const state = () => ({
  view: document.querySelector(".cc-editor") ? "editor" : document.querySelector(".camera-view") ? "camera" : "search",
  rows: [...document.querySelectorAll(".result-row .row-name")].map((n) => n.textContent),
  field: document.getElementById("vudovovudi-input")?.value,
  notice: document.querySelector(".launcher-notice")?.textContent,
});
until(() => test(), String(test)).then((value) => done(value), (e) => done({ error: String(e), ...state() }));
)js";

class CustomCommandsEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    char tmpl[] = "/tmp/vantrel-commands-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* dir : {"home", "data", "tmp", "cache", "config", "bin"}) fs::create_directories(root_ / dir);
    // The system opener's stand-in records its argument, written whole
    // before it appears.
    const fs::path opener = root_ / "bin/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << (root_ / "opened.tmp").string() << "\" && mv \""
                          << (root_ / "opened.tmp").string() << "\" \"" << (root_ / "opened").string() << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);

    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    driver_ = std::move(*driver);
    auto session = driver_->new_session(VANTREL_COMMANDS_UI_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(driver_->navigate(platform::shell::page_url("index.html")));
    focus("vudovovudi-input");
  }

  void TearDown() override {
    driver_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  void type(const std::string& keys) {
    for (char c : keys) ASSERT_TRUE(driver_->press_keys({std::string(1, c)}));
  }
  void press(const char* key) { ASSERT_TRUE(driver_->press_keys({key})); }

  // The value `test` (a script body) gives once it gives one.
  nlohmann::json wait_for(const std::string& test) {
    auto out =
        driver_->execute_async(std::string(kProbeHelpers) + "const test = async () => {" + test + "\n};" + kWaitFor);
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    EXPECT_FALSE(out->is_object() && out->contains("error")) << out->dump();
    return *out;
  }

  void focus(const std::string& id) {
    auto focused = wait_for("const e = document.getElementById(" + nlohmann::json(id).dump() +
                            "); if (!e) return null; e.focus(); return document.activeElement === e;");
    ASSERT_EQ(focused, true) << focused.dump();
  }

  // Types `query` and presses Enter once the first row is `name`.
  void run_first_row(const std::string& query, const std::string& name) {
    type(query);
    wait_for("return document.querySelector('.result-row.selected .row-name')?.textContent === " +
             nlohmann::json(name).dump() + " || null;");
    press(kEnter);
  }

  // The command.json files of the application-data folder.
  std::vector<fs::path> stored_commands() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(root_ / "data/com.vantrel.macos/commands", ec)) {
      if (fs::exists(dir.path() / "command.json")) found.push_back(dir.path() / "command.json");
    }
    return found;
  }

  // The whole text of `file` once it holds `wanted` (read again until it
  // does, for at most 10 s); what it held last otherwise.
  static std::string text_once_it_holds(const fs::path& file, const std::string& wanted) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(file);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (text.find(wanted) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
  }

  fs::path root_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(CustomCommandsEndToEnd, ACommandMadeInTheEditorIsStoredAndRunsWithItsParameter) {
  run_first_row("Create Command", "Create Command");
  focus("cc-name");
  type("Greeter");
  focus("cc-program");
  type("/bin/sh");
  auto shell_mode = wait_for(R"js(
const mode = document.getElementById("cc-mode");
mode.value = "shell";
mode.dispatchEvent(new Event("change", { bubbles: true }));
return document.getElementById("cc-shell") ? true : null;
)js");
  ASSERT_EQ(shell_mode, true) << shell_mode.dump();
  focus("cc-shell");
  type("-c \"echo {who}\"");
  press(kEnter);

  auto notice = wait_for("return document.querySelector('.launcher-notice')?.textContent || null;");
  EXPECT_EQ(notice, "Command created");
  std::vector<fs::path> stored;
  for (int i = 0; i < 100 && stored.empty(); ++i) {
    stored = stored_commands();
    if (stored.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(stored.size(), 1u);
  auto record = nlohmann::json::parse(std::ifstream(stored[0]), nullptr, false);
  EXPECT_EQ(record["name"], "Greeter") << record.dump();
  EXPECT_EQ(record["execution"]["shell"], "-c \"echo {who}\"") << record.dump();

  const std::string id = stored[0].parent_path().filename().string();
  focus("vudovovudi-input");
  type("Greeter");
  auto box = wait_for("const box = document.getElementById('cc-input-" + id +
                      "-1'); return box ? { placeholder: box.placeholder, row: "
                      "box.closest('.result-row').querySelector('.row-name').textContent } : null;");
  EXPECT_EQ(box, nlohmann::json({{"placeholder", "who"}, {"row", "Greeter"}})) << box.dump();

  // A value in its box and Enter: the command runs and its log keeps the output.
  focus("cc-input-" + id + "-1");
  type("Ann");
  press(kEnter);
  const fs::path history = stored[0].parent_path() / "history";
  fs::path log;
  for (int i = 0; i < 200 && log.empty(); ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(history, ec)) {
      if (entry.path().extension() == ".log") log = entry.path();
    }
    if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(log.empty()) << "no log in " << history;
  EXPECT_NE(text_once_it_holds(log, "Ann").find("--- stdout ---\nAnn\n"), std::string::npos);
}

TEST_F(CustomCommandsEndToEnd, AnActivatedFileRowOpensThroughTheSystemOpenerAndHidesTheLauncher) {
  const fs::path file = root_ / "home/notes.txt";
  std::ofstream(file) << "groceries\n";
  auto shown = wait_for("return (await call('plugin:window|is_visible', { label: 'main' })) || null;");
  ASSERT_EQ(shown, true);
  const nlohmann::json row = {{"kind", "File"},      {"name", "notes.txt"},   {"path", file.string()},
                              {"cmdKeyHeld", false}, {"shiftKeyHeld", false}, {"query", "notes"},
                              {"folder_nav", false}};
  auto reply = wait_for("return { reply: await call('activate', { act: { object: " + row.dump() + " } }) };");
  EXPECT_EQ(reply, nlohmann::json({{"reply", nullptr}}));
  EXPECT_EQ(text_once_it_holds(root_ / "opened", file.string()), file.string() + "\n");
  auto hidden = wait_for("return (await call('plugin:window|is_visible', { label: 'main' })) === false || null;");
  EXPECT_EQ(hidden, true);
}

TEST_F(CustomCommandsEndToEnd, TheCameraViewKeepsItsTextsWhenThereIsNoCamera) {
  run_first_row("Open Camera", "Open Camera");
  auto refused = wait_for(R"js(
if (!document.querySelector(".camera-view")) return null;
return navigator.mediaDevices.getUserMedia({ video: true, audio: false }).then(
  () => "opened", (e) => e.name || "refused");
)js");
  EXPECT_NE(refused, "opened");
  auto texts = wait_for("return [...document.querySelectorAll('.camera-texts p')].map((p) => p.textContent);");
  EXPECT_EQ(texts, nlohmann::json::array({"Opening Camera...",
                                          "If the camera does not open, please check Vantrel's Camera permissions in "
                                          "your System Settings and restart the app"}));
}

}  // namespace
}  // namespace vantrel::e2e
