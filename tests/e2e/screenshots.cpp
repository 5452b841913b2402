// Takes the README's pictures of the real program: the launcher with a query
// typed and its rows shown, and the settings page. The program runs in a
// temporary home folder of a few applications and files, with its data
// folder there too, on a session bus of its own with an unlocked keyring (as
// a login leaves them) and GTK's light preference, driven through
// WebKitWebDriver.
//
//   make_screenshots OUTPUT_FOLDER    (under an X server: scripts/make-screenshots)
//
// Writes OUTPUT_FOLDER/launcher.png, OUTPUT_FOLDER/settings.png and
// OUTPUT_FOLDER/first-run.png (the first run's tour, from a second start with
// the first run not yet done).
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/application_settings.h"
#include "platform/shell/page_protocol.h"
#include "tests/e2e/app_entry.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/user_session.h"
#include "tests/e2e/webdriver.h"

namespace {

namespace fs = std::filesystem;
using vantrel::e2e::WebDriver;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The home folder: a few applications and documents, the first run over;
// the session's bus and keyring held by `session`.
bool write_settings(const fs::path& data, bool onboarding_complete) {
  // The settings' defaults read the home folder set before.
  auto settings = application_settings::default_app_settings();
  settings.onboardingComplete = onboarding_complete;
  auto text = application_settings::write_settings_json(settings);
  if (!text.ok()) return false;
  write(data / "com.vantrel.macos" / "settings.json", *text);
  return true;
}

fs::path make_home(std::optional<vantrel::e2e::UserSession>& session) {
  char tmpl[] = "/tmp/vantrel-screenshots-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::cerr << "cannot make " << tmpl << "\n";
    return {};
  }
  const fs::path root = tmpl;
  // A home that cannot be made whole goes again, services and all.
  const auto give_up = [&] {
    session.reset();
    vantrel::e2e::remove_test_folder(root);
    return fs::path();
  };
  const fs::path home = root / "home";
  for (const auto& [name, id] :
       std::vector<std::pair<std::string, std::string>>{{"Notebook", "org.example.notebook"},
                                                        {"Note Taker", "org.example.notetaker"},
                                                        {"Photo Booth", "org.example.photobooth"},
                                                        {"Terminal", "org.example.terminal"},
                                                        {"Calendar", "org.example.calendar"}}) {
    vantrel::e2e::write_app_entry(root / "data" / "applications", name, id);
  }
  write(home / "Documents/Meeting notes.md", "# Meeting notes\n\nThe release moves to Friday.\n");
  write(home / "Documents/Notes on the garden.txt", "Plant the tulips in October.\n");
  write(home / "Documents/Travel plan.md", "Train to the coast, then the ferry.\n");
  write(home / "Desktop/notes-2026.txt", "Call the plumber.\n");

  const fs::path data = root / "data";
  // GTK's default, light preference: the pictures show the look a new user
  // first sees.
  write(root / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=0\n");

  std::vector<std::string> folders;
  for (const auto& [name, folder] : std::vector<std::pair<const char*, fs::path>>{{"HOME", home},
                                                                                  {"XDG_DATA_HOME", data},
                                                                                  {"XDG_CACHE_HOME", root / "cache"},
                                                                                  {"XDG_CONFIG_HOME", root / "config"},
                                                                                  {"XDG_RUNTIME_DIR", root},
                                                                                  {"TMPDIR", root}}) {
    ::setenv(name, folder.c_str(), 1);
    folders.push_back(std::string(name) + "=" + folder.string());
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  if (!write_settings(data, true)) {
    std::cerr << "the settings could not be written\n";
    return give_up();
  }

  session.emplace(folders, root);
  if (!session->error().empty()) {
    std::cerr << "the session's bus and keyring: " << session->error() << "\n";
    return give_up();
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session->address().c_str(), 1);
  return root;
}

// Waits until the launcher's rows hold every name of `arguments[0]` and the
// page has painted them.
const std::string kRowsShown = std::string(vantrel::e2e::kProbeHelpers) + R"js(
const wanted = arguments[0];
(async () => {
  const names = () => [...document.querySelectorAll(".result-row .row-name")].map((e) => e.textContent);
  await until(() => wanted.every((name) => names().includes(name)), "the rows " + wanted.join(", "));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  done({ names: names() });
})().catch((e) => done({ error: String(e) }));
)js";

// Focuses the search field once the page shows it.
const std::string kFocusField = std::string(vantrel::e2e::kProbeHelpers) + R"js(
until(() => document.getElementById("vudovovudi-input"), "the search field")
  .then((field) => { field.focus(); done({}); })
  .catch((e) => done({ error: String(e) }));
)js";

// Waits until the settings page shows its version line, then a frame more.
const std::string kSettingsShown = std::string(vantrel::e2e::kProbeHelpers) + R"js(
(async () => {
  await until(() => {
    const text = document.querySelector(".version")?.textContent;
    return text && text !== "Ver. 0.9" ? text : null;
  }, "the version");
  await new Promise((r) => setTimeout(r, 300));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  done({});
})().catch((e) => done({ error: String(e) }));
)js";

// Waits until the first run's screen `arguments[0]` is shown with every
// picture it has loaded, then a frame more.
const std::string kScreenShown = std::string(vantrel::e2e::kProbeHelpers) + R"js(
(async () => {
  const screen = await until(() => document.querySelector(arguments[0]), arguments[0]);
  await until(() => [...screen.querySelectorAll("img")].every((i) => i.complete && i.naturalWidth > 0),
              "the pictures");
  await new Promise((r) => setTimeout(r, 300));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  done({});
})().catch((e) => done({ error: String(e) }));
)js";

// Whether the selector `arguments[0]` matches now.
const std::string kShows = R"js(
const done = arguments[arguments.length - 1];
done(document.querySelector(arguments[0]) !== null);
)js";

bool script(WebDriver& driver, const std::string& text, const nlohmann::json& args = nlohmann::json::array()) {
  auto result = driver.execute_async(text, args);
  if (!result || result->contains("error")) {
    std::cerr << (result ? result->dump() : result.error()) << "\n";
    return false;
  }
  return true;
}

bool save(WebDriver& driver, const fs::path& file) {
  auto png = driver.screenshot();
  if (!png) {
    std::cerr << "screenshot: " << png.error() << "\n";
    return false;
  }
  std::ofstream(file, std::ios::binary) << *png;
  std::cout << file.string() << ": " << png->size() << " bytes\n";
  return true;
}

int run(const fs::path& out) {
  auto driver = WebDriver::start();
  if (!driver) {
    std::cerr << driver.error() << "\n";
    return 1;
  }
  auto& d = **driver;
  if (auto s = d.new_session(VANTREL_APP); !s) {
    std::cerr << s.error() << "\n";
    return 1;
  }
  if (!d.navigate(platform::shell::page_url("index.html")) || !script(d, kFocusField)) return 1;
  // Typed as a user types, one key at a time.
  for (const char* key : {"n", "o", "t", "e"}) {
    if (auto p = d.press_keys({key}); !p) {
      std::cerr << p.error() << "\n";
      return 1;
    }
  }
  if (!script(d, kRowsShown, nlohmann::json::array({nlohmann::json::array({"Notebook", "Meeting notes.md"})}))) {
    return 1;
  }
  if (!save(d, out / "launcher.png")) return 1;
  if (!d.navigate(platform::shell::page_url("settings.html")) || !script(d, kSettingsShown)) return 1;
  return save(d, out / "settings.png") ? 0 : 1;
}

// The first run's window among the program's windows.
bool switch_to_first_run(WebDriver& driver) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (auto handles = driver.window_handles()) {
      for (const auto& handle : *handles) {
        if (!driver.switch_to_window(handle)) continue;
        auto label = driver.execute_async(
            "arguments[arguments.length - 1](window.__VANTREL_SHELL__ ? window.__VANTREL_SHELL__.label : '')");
        if (label && *label == "onboarding") return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cerr << "no first-run window\n";
  return false;
}

// A second start before the first run is done: its tour's screen on what
// the launcher finds.
int run_first_run(const fs::path& out, const fs::path& data) {
  if (!write_settings(data, false)) return 1;
  auto driver = WebDriver::start();
  if (!driver) {
    std::cerr << driver.error() << "\n";
    return 1;
  }
  auto& d = **driver;
  if (auto s = d.new_session(VANTREL_APP); !s) {
    std::cerr << s.error() << "\n";
    return 1;
  }
  if (!switch_to_first_run(d)) return 1;
  // Enter moves on a screen at a time, as a user goes through it.
  for (const char* next : {".title-menu", ".tour-welcome", ".tour-files"}) {
    bool shown = false;
    for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
      if (auto p = d.press_keys({"\uE007"}); !p) {
        std::cerr << p.error() << "\n";
        return 1;
      }
      for (int look = 0; look < 10 && !shown; ++look) {
        auto now = d.execute_async(kShows, nlohmann::json::array({next}));
        shown = now && *now == true;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (!shown) {
      std::cerr << "the first run did not reach " << next << "\n";
      return 1;
    }
  }
  if (!script(d, kScreenShown, nlohmann::json::array({".tour-files"}))) return 1;
  return save(d, out / "first-run.png") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_screenshots OUTPUT_FOLDER\n";
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out);
  std::optional<vantrel::e2e::UserSession> session;
  const fs::path root = make_home(session);
  int status = root.empty() ? 1 : run(out);
  if (status == 0) status = run_first_run(out, root / "data");
  session.reset();
  if (!root.empty()) vantrel::e2e::remove_test_folder(root);
  return status;
}
