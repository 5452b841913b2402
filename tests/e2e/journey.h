#pragma once
// User journeys: the real program in a temporary root, driven as a user
// drives it. A journey owns
//
//   - an X server of its own (Xvfb), on which keys are typed through XTest;
//   - a root folder with home, data, config, cache, run and bin folders,
//     filled from the fixture folder tests/e2e/journey_home (every "@ROOT@"
//     in a fixture file becomes the root's path);
//   - a session bus of its own with gnome-keyring running and its login
//     keyring unlocked;
//   - the program, started through WebKitWebDriver with that environment,
//     killed and started again on the same root when a journey asks.
//
//   Journey journey;
//   ASSERT_TRUE(journey.ready()) << journey.failure();
//   ASSERT_TRUE(journey.start()) << ...;
//   journey.shortcut();                     // alt+space
//   journey.type("mark");
//   auto rows = journey.wait_for_rows([](auto& rows) { return !rows.empty(); });
//
// Everything waits with a bound (tens of seconds) and polls: no fixed sleep
// stands in for a condition. (select_row's 600 ms is a check, not a wait:
// the selected row must stay selected that long.)
//
// What a journey costs, and why the journeys are the suite's longest tests
// (15 to 50 seconds each, counted as two of ctest's jobs): its own X server,
// bus and keyring take about a second and a half (these figures are from a
// busy 8-core machine); each start of the program
// through the driver (its web view and web process, its databases and the
// start-up pass of its index) about seven; the end of a program (killed, its
// web process gone) two more; and each step between is the real program
// answering real keys. A journey that kills the program and starts it again
// pays a start twice; one that checks every settings tab, or three key
// choices, takes a round trip for each.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane-common/result.h"
#include "tests/e2e/webdriver.h"

namespace platform::testing_x11 {
class PrivateXServer;
}

namespace vantrel::e2e::journey {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bound of every wait that has none of its own.
inline constexpr std::chrono::milliseconds kWait = 30s;

// A row of the launcher's result list as the page shows it.
struct Row {
  std::string kind;    // data-kind: "Application", "Calculator", "File", ...
  std::string name;    // the first line (a calculator row: its answer)
  std::string detail;  // the second line
  bool selected = false;

  bool operator==(const Row&) const = default;
};
using Rows = std::vector<Row>;

// Polls `test` every 50 ms until it holds or `bound` passes.
bool wait_until(const std::function<bool()>& test, std::chrono::milliseconds bound = kWait);

struct JourneyOptions {
  // Extra environment of the program (and of this process), "NAME=value".
  std::vector<std::string> env;
  // Screen of the journey's X server.
  std::string screen = "1280x800x24";
};

class Journey {
 public:
  explicit Journey(JourneyOptions options = {});
  ~Journey();
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  // Whether the root, the X server, the bus and the keyring are up; the
  // reason when not.
  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  fs::path root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  // The program's own data folder.
  fs::path app_data() const { return root_ / "data" / "com.vantrel.macos"; }
  // Programs found first on PATH (the program's and this process's).
  fs::path bin() const { return root_ / "bin"; }
  // The file the fixture's opener appends each opened path to, one a line.
  fs::path opened_log() const { return root_ / "opened.txt"; }
  std::vector<std::string> opened() const;
  // Where the program's standard error of start `n` (0, 1, ...) goes.
  fs::path program_log(std::size_t n) const { return root_ / ("program-" + std::to_string(n) + ".err"); }

  // Writes settings.json as the first run leaves it (the record's defaults,
  // onboarding complete): the program then starts with its launcher.
  sorvane::Result<void> complete_first_run();

  // Starts the program through a new WebDriver session and waits until it
  // runs (its process is known).
  sorvane::Result<void> start();
  // complete_first_run, start, then waits until the launcher is shown.
  sorvane::Result<void> start_at_launcher();
  // The program's process; -1 when it does not run.
  pid_t program() const { return program_; }
  // Ends the program with SIGKILL (no chance to save anything) and its
  // driver with it.
  void kill_program();
  // kill_program, then start.
  sorvane::Result<void> restart();
  WebDriver& driver() { return *driver_; }

  // The driver's window handles, and a switch to the one whose page belongs
  // to the window `label` ("main", "onboarding", "settings", ...), waiting
  // until it exists.
  sorvane::Result<void> switch_to(const std::string& label, std::chrono::milliseconds bound = kWait);
  // Runs `body` as an asynchronous script in the current window, after the
  // shared probe start (done, call, until: see probe_helpers.h). A script
  // that calls done({error}) or throws comes back as a failure.
  sorvane::Result<nlohmann::json> run(const std::string& body, const nlohmann::json& args = nlohmann::json::array());
  // Whether the program's window `label` is visible, asked of the shell
  // from the current window's page.
  sorvane::Result<bool> visible(const std::string& label);
  // Waits until window `label` is visible (or hidden).
  bool wait_visible(const std::string& label, bool shown, std::chrono::milliseconds bound = kWait);
  // Waits until the current window's page holds an element matching the CSS
  // `selector`.
  bool wait_for(const std::string& selector, std::chrono::milliseconds bound = kWait);

  // Presses `keysym` until the current window's page holds `next`: again
  // after 3, 6, 12 s ... while it still holds `current`, as a user presses a key
  // again that a page took no notice of (one pressed while the page was
  // still setting up its key handling).
  bool press_until(unsigned long keysym, const std::string& current, const std::string& next,
                   std::chrono::milliseconds bound = kWait);

  // --- input through XTest on the journey's display ---------------------
  // Presses the key symbols in order, releases them in reverse.
  void chord(std::initializer_list<unsigned long> keysyms);
  void press(unsigned long keysym) { chord({keysym}); }
  // Types UTF-8 text: printable ASCII with Shift where the keymap needs it,
  // any other character on a spare key given its symbol first.
  void type(std::string_view text);
  void enter();
  void escape();
  // The launcher's default global shortcut, alt+space.
  void shortcut();
  // ctrl+v.
  void paste();

  // --- the launcher page (switches to window "main") -------------------
  sorvane::Result<Rows> rows();
  // Waits until `test` holds for the launcher's rows; the last rows read.
  std::pair<bool, Rows> wait_for_rows(const std::function<bool(const Rows&)>& test,
                                      std::chrono::milliseconds bound = kWait);
  // Waits until the launcher's page has the keyboard focus in its search
  // field: keys typed before then would go elsewhere.
  bool wait_launcher_focused(std::chrono::milliseconds bound = kWait);
  // The search field's text.
  sorvane::Result<std::string> query();
  // Empties the search field as a user does: select all, then delete.
  void clear_query();
  // Types `text` into the emptied search field until the rows pass `test`:
  // a search typed while the index is still being made finds nothing more
  // later, so the text is typed again every few seconds, as a user would.
  std::pair<bool, Rows> search(const std::string& text, const std::function<bool(const Rows&)>& test,
                               std::chrono::milliseconds bound = kWait);
  // Moves the selection with Down and Up to the row of `kind` and `name`
  // and waits until it stays there: a late answer of the search puts the
  // selection back on the first row, and a key pressed before that answer
  // moves it on from there, so one look at the rows is not enough. The
  // last rows read.
  std::pair<bool, Rows> select_row(const std::string& kind, const std::string& name,
                                   std::chrono::milliseconds bound = kWait);

 private:
  void fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
  }
  void make_root();
  void start_services();
  pid_t find_program() const;

  JourneyOptions options_;
  std::string failure_;
  fs::path root_;
  std::unique_ptr<platform::testing_x11::PrivateXServer> x_server_;
  void* display_ = nullptr;  // the typist's connection (Display*)
  struct Services;           // the bus and the keyring
  std::unique_ptr<Services> services_;
  std::unique_ptr<WebDriver> driver_;
  std::vector<std::pair<std::string, std::string>> labels_;  // window handle, label
  pid_t program_ = -1;
  std::size_t starts_ = 0;
};

// Whether `rows` holds a row of `kind` named `name`; its index.
std::optional<std::size_t> find_row(const Rows& rows, const std::string& kind, const std::string& name);

std::string describe(const Rows& rows);

}  // namespace vantrel::e2e::journey
