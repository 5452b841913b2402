/*
 * Sets up a throwaway desktop and drives the real program in it as a user would. The constructor
 * makes the root folder, the X server, the bus and the keyring in that order, and much of the
 * setup reaches the program through this process's own environment. The first failure is kept, and
 * start() then refuses to run. Keys go out through XTest on one display connection, while the
 * page's state is read back by scripts sent through the WebDriver session. The higher steps loop
 * over the two: press, read, and press again until a test holds or a bound passes. Scripts run in
 * the driver's current window, so the launcher readers switch to "main" first.
 */
#include "tests/e2e/journey.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "application_settings/application_settings.h"
#include "platform/keyring_test_support.h"
#include "tests/e2e/probe_helpers.h"

// X11's headers last: they define macros (None, Status, Bool).
#include "platform/x11_test_support.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace vantrel::e2e::journey {
namespace {

using platform::keyring_test::Child;
using Clock = std::chrono::steady_clock;

// The header keeps the connection as void*, so that files including it do not get X11's macros;
// this gives it its type back.
Display* x(void* display) { return static_cast<Display*>(display); }

// Reads to the end of the stream instead of asking for a size first: files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The code point of the UTF-8 text at `at`, which moves past it; a byte
// that starts no valid sequence stands for itself.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // `at` must be less than the text's size.
  const auto lead = static_cast<unsigned char>(text[at++]);
  // The lead byte tells how many bytes follow. "é" is C3 A9: one extra byte, 0xC3 & 0x1F = 3, then
  // (3 << 6) | 0x29 = 0xE9.
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t c = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
  // A sequence cut off by the end of the text stops there, with the bits read so far.
  for (int i = 0; i < extra && at < text.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return c;
}

// A keycode the keymap leaves unused, given `sym` alone, as a keyboard with
// that key would have it; 0 when none is left. The client whose window has
// the focus hears of the new map before the keys pressed after it.
KeyCode bind_spare_keycode(Display* display, KeySym sym) {
  int lowest = 0, highest = 0, per_code = 0;
  XDisplayKeycodes(display, &lowest, &highest);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lowest), highest - lowest + 1, &per_code);
  if (!map) return 0;
  KeyCode spare = 0;
  for (int code = highest; code >= lowest && spare == 0; --code) {
    const KeySym* syms = map + (code - lowest) * per_code;
    // A code counts as unused only if it has no symbol at any shift level or group.
    if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (spare == 0) return 0;
  // The symbol goes in both the plain and the shifted place, so the key gives it whether or not
  // Shift is down. Nothing here undoes the binding: each symbol bound takes a spare code for as
  // long as the map lasts.
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(display, spare, 2, both, 1);
  // Waits until the server has handled the change, so that the key is not pressed under the old
  // map.
  XSync(display, False);
  return spare;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the replacement, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, since an empty text matches everywhere.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Copies the fixture onto the root; "@ROOT@" in a file becomes `root`.
void copy_fixture(const fs::path& fixture, const fs::path& root) {
  fs::copy(fixture, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Files over 1 MiB stay as copied, even if they hold the marker.
    if (!entry.is_regular_file() || entry.file_size() > (1 << 20)) continue;
    const std::string text = read_text(entry.path());
    if (text.find("@ROOT@") == std::string::npos) continue;
    const auto permissions = entry.status().permissions();
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the permissions are put back.
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << replace_all(text, "@ROOT@", root.string());
    fs::permissions(entry.path(), permissions);
  }
}

void set(const std::string& assignment) {
  // Only the first '=' splits, so a value may hold more of them, as a bus address does. "DISPLAY="
  // would set an empty value, not remove the variable.
  const auto eq = assignment.find('=');
  ::setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
}

// The page-side reading of the launcher's rows.
constexpr const char* kRowsProbe = R"js(
done([...document.querySelectorAll(".result-list .result-row")].map((li) => ({
  kind: li.dataset.kind ?? "",
  name: li.querySelector(".row-name")?.textContent ?? "",
  detail: li.querySelector(".row-detail")?.textContent ?? "",
  selected: li.classList.contains("selected"),
})));
)js";

}  // namespace

// Defined here so that the header needs no keyring support types. The constructor and destructor
// must stay in this file, where unique_ptr can see the whole type.
struct Journey::Services {
  Child bus, keyring;
};

// The test runs before the clock is looked at, so it is tried at least once, even with a bound of
// 0; press_until uses that for a single look. A slow test can run past the bound, as it is not
// interrupted.
bool wait_until(const std::function<bool()>& test, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    if (test()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// With several equal rows, the index of the first is given.
std::optional<std::size_t> find_row(const Rows& rows, const std::string& kind, const std::string& name) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind == kind && rows[i].name == name) return i;
  }
  return std::nullopt;
}

std::string describe(const Rows& rows) {
  std::string text = "[";
  for (const auto& row : rows) {
    text += "\n  " + row.kind + " | " + row.name + " | " + row.detail + (row.selected ? " (selected)" : "");
  }
  return text + (rows.empty() ? "]" : "\n]");
}

Journey::Journey(JourneyOptions options) : options_(std::move(options)), services_(std::make_unique<Services>()) {
  // Failures are recorded rather than thrown, and the steps after one are skipped. services_ is
  // made before any step can fail, because the destructor stops its children without a null check.
  make_root();
  if (!ready()) return;
  x_server_ = std::make_unique<platform::testing_x11::PrivateXServer>(options_.screen);
  // The server may still be starting: wait until it takes a connection.
  wait_until([this] { return (display_ = XOpenDisplay(nullptr)) != nullptr; }, 10s);
  if (!display_) {
    fail("the journey's X server did not start");
    return;
  }
  start_services();
}

// The order matters: the program goes while its services still run, the keyring before the bus it
// is connected to, and the display connection before its server. The root goes last, since the
// others keep files in it. VANTREL_JOURNEY_KEEP set to any value, even an empty one, keeps the
// root for a look afterwards.
Journey::~Journey() {
  kill_program();
  services_->keyring.stop();
  services_->bus.stop();
  if (display_) XCloseDisplay(x(display_));
  x_server_.reset();
  std::error_code ignored;
  if (!root_.empty() && !std::getenv("VANTREL_JOURNEY_KEEP")) fs::remove_all(root_, ignored);
}

// Changes the environment of this whole process, and the destructor does not restore it. A later
// journey in the same process sets these variables again for its own root.
void Journey::make_root() {
  char tmpl[] = "/tmp/vantrel-journey-XXXXXX";
  if (!::mkdtemp(tmpl)) return fail("no temporary folder");
  root_ = tmpl;
  for (const char* dir : {"home", "data", "config", "cache", "run", "bin"}) fs::create_directories(root_ / dir);
  // XDG_RUNTIME_DIR is required to be open to its owner alone.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  copy_fixture(JOURNEY_HOME, root_);

  // The program inherits this process's environment through the driver.
  set("HOME=" + home().string());
  set("XDG_DATA_HOME=" + (root_ / "data").string());
  set("XDG_CONFIG_HOME=" + (root_ / "config").string());
  set("XDG_CACHE_HOME=" + (root_ / "cache").string());
  set("XDG_RUNTIME_DIR=" + (root_ / "run").string());
  // The system's folders only: nothing of a user's desktop.
  set("XDG_DATA_DIRS=/usr/local/share:/usr/share");
  set("XDG_CONFIG_DIRS=/etc/xdg");
  const char* path = std::getenv("PATH");
  set("PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  // An X11 desktop with no desktop environment of its own: the generic
  // opener reads the fixture's default applications.
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
                           "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"}) {
    ::unsetenv(name);
  }
  set("GDK_BACKEND=x11");
  set("NO_AT_BRIDGE=1");
  // Requests to this machine's own services never go through a proxy.
  set("no_proxy=127.0.0.1,localhost");
  set("NO_PROXY=127.0.0.1,localhost");
  // Applied last, so a caller can override anything set above. The bus address is set later, in
  // start_services, and wins over one given here.
  for (const auto& assignment : options_.env) set(assignment);
}

void Journey::start_services() {
  // The services the bus starts get no display, so the keyring's prompter
  // can never show a prompt.
  const std::vector<std::string> daemon_env = {"DISPLAY=", "WAYLAND_DISPLAY="};
  auto bus =
      Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, daemon_env, root_ / "dbus.err");
  if (!bus) return fail("cannot start dbus-daemon");
  services_->bus = *bus;
  // --print-address=1 makes the daemon write its address to descriptor 1; nothing can connect
  // before that address is known.
  auto address = services_->bus.wait_for_line("", 10s);
  if (!address || address->empty()) return fail("no bus address: " + read_text(root_ / "dbus.err"));
  set("DBUS_SESSION_BUS_ADDRESS=" + *address);

  // A login keyring made and unlocked with a test password, as a login does.
  std::vector<std::string> env = daemon_env;
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *address);
  auto keyring = Child::start({"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets", "--unlock"},
                              env, root_ / "keyring.err");
  if (!keyring) return fail("cannot start gnome-keyring-daemon");
  services_->keyring = *keyring;
  // --unlock takes the password from standard input up to its end. No newline is added, as it
  // would count as part of the password, and the close below marks the end.
  const std::string password = "vantrel-journey-password";
  (void)!::write(services_->keyring.in, password.data(), password.size());
  ::close(services_->keyring.in);
  // The number may be given to another file after the close, so it must not be kept.
  services_->keyring.in = -1;
  if (!services_->keyring.wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) {
    return fail("the keyring did not start: " + read_text(root_ / "keyring.err"));
  }
  GDBusConnection* connection = platform::keyring_test::connect_to_bus(*address);
  if (!connection) return fail("cannot connect to the journey's bus");
  // The line printed above does not show that the daemon has claimed its name on the bus, and
  // clients find the secret service by that name.
  const bool owned = wait_until(
      [connection] { return platform::keyring_test::name_has_owner("org.freedesktop.secrets", connection); }, 10s);
  g_object_unref(connection);
  if (!owned) fail("no owner of org.freedesktop.secrets");
}

std::vector<std::string> Journey::opened() const {
  // The log is read afresh at each call; before anything has been opened there may be no file,
  // which gives an empty list.
  std::vector<std::string> lines;
  std::istringstream in(read_text(opened_log()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The driver starts the program, so its process has to be looked for in /proc. The executable
// alone is not enough, as another journey may run the same one at the same time; HOME, which lies
// in this journey's own root, tells them apart.
pid_t Journey::find_program() const {
  std::error_code error;
  const fs::path program = fs::canonical(VANTREL_APP, error);
  const std::string home_entry = "HOME=" + home().string();
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* entry = ::readdir(proc)) {
    // Entries that are not processes, such as "self", give 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const fs::path dir = fs::path("/proc") / entry->d_name;
    // With an error code, a process that ends during the walk or belongs to another user gives an
    // empty path instead of an exception.
    if (fs::read_symlink(dir / "exe", error) != program) continue;
    const std::string environment = read_text(dir / "environ");
    // Entries in environ are separated by zero bytes. Matching the zeros on both sides keeps out a
    // longer path or a variable whose name merely ends in HOME; the first entry has no zero before
    // it, hence the second test.
    if (environment.find(std::string("\0", 1) + home_entry + std::string("\0", 1)) == std::string::npos &&
        !environment.starts_with(home_entry + std::string("\0", 1))) {
      continue;
    }
    found = pid;
    break;
  }
  ::closedir(proc);
  return found;
}

// Must run before start(), since the program is to find the file when it comes up. The stream is
// closed at the end of its statement, so the text is written by then.
sorvane::Result<void> Journey::complete_first_run() {
  auto settings = application_settings::default_app_settings();
  settings.onboardingComplete = true;
  SORVANE_ASSIGN_OR_RETURN(auto text, application_settings::write_settings_json(settings));
  fs::create_directories(app_data());
  std::ofstream(app_data() / "settings.json") << text;
  return sorvane::ok();
}

sorvane::Result<void> Journey::start() {
  if (!ready()) return sorvane::err(failure_);
  // Window handles belong to one WebDriver session, so those of an earlier one mean nothing here.
  labels_.clear();
  // The number goes up even if the driver fails to start, so each attempt has its own log.
  SORVANE_ASSIGN_OR_RETURN(driver_, WebDriver::start(program_log(starts_++).string()));
  SORVANE_TRY(driver_->new_session(VANTREL_APP));
  if (!wait_until([this] { return (program_ = find_program()) > 0; }, kWait)) {
    return sorvane::err("the program's process did not show");
  }
  return sorvane::ok();
}

sorvane::Result<void> Journey::start_at_launcher() {
  SORVANE_TRY(complete_first_run());
  SORVANE_TRY(start());
  // The switch comes before the visibility question because that question is asked by a script in
  // the current window's page.
  SORVANE_TRY(switch_to("main"));
  if (!wait_visible("main", true)) return sorvane::err("the launcher was not shown");
  return sorvane::ok();
}

void Journey::kill_program() {
  // The check for a positive number is vital: kill() with -1 would signal every process this user
  // may signal. It also lets kill_program be called when nothing runs. A killed process not yet
  // reaped still answers signal 0, but its exe link can no longer be read, so find_program passes
  // over it and the wait ends.
  if (program_ > 0) {
    ::kill(program_, SIGKILL);
    // A child of the driver's: reaped by it, or by this process once the
    // driver is gone. Wait until it is gone either way.
    wait_until([this] { return ::kill(program_, 0) != 0 || find_program() != program_; }, 10s);
  }
  // Cleared only now, because the wait above reads program_.
  program_ = -1;
  driver_.reset();
  labels_.clear();
}

sorvane::Result<void> Journey::restart() {
  kill_program();
  return start();
}

// A handle says nothing about its window, so each unknown one is switched to and its page asked
// for its label, which labels_ then remembers. Even a failed call can therefore leave the driver
// on another window. At least one round is made, whatever the bound.
sorvane::Result<void> Journey::switch_to(const std::string& label, std::chrono::milliseconds bound) {
  if (!driver_) return sorvane::err("the program is not running");
  std::string last_error;
  const auto deadline = Clock::now() + bound;
  do {
    auto handles = driver_->window_handles();
    if (!handles) {
      last_error = handles.error();
    } else {
      for (const auto& handle : *handles) {
        std::string known;
        for (const auto& [h, l] : labels_) {
          if (h == handle) known = l;
        }
        if (known.empty()) {
          if (!driver_->switch_to_window(handle)) continue;
          auto asked = driver_->execute_async(
              "arguments[arguments.length - 1](window.__VANTREL_SHELL__ ? window.__VANTREL_SHELL__.label : '')");
          // A page still loading may have no label yet. It is not remembered, so the next round
          // asks again.
          if (!asked || !asked->is_string() || asked->get<std::string>().empty()) continue;
          known = asked->get<std::string>();
          labels_.emplace_back(handle, known);
          // The driver is already on this window, switched to in order to ask.
          if (known == label) return sorvane::ok();
          continue;
        }
        // A remembered label is not asked for again, and a failed switch is returned at once
        // instead of being tried until the deadline.
        if (known == label) return driver_->switch_to_window(handle);
      }
      last_error = "no window \"" + label + "\" among " + std::to_string(handles->size()) + " windows";
    }
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < deadline);
  return sorvane::err(last_error);
}

sorvane::Result<nlohmann::json> Journey::run(const std::string& body, const nlohmann::json& args) {
  if (!driver_) return sorvane::err("the program is not running");
  SORVANE_ASSIGN_OR_RETURN(auto value, driver_->execute_async(std::string(kProbeHelpers) + body, args));
  // An object with an "error" key is taken as a failure, so a probe must not use that key for
  // ordinary data.
  if (value.is_object() && value.contains("error")) return sorvane::err(value.dump());
  return value;
}

sorvane::Result<bool> Journey::visible(const std::string& label) {
  SORVANE_ASSIGN_OR_RETURN(auto value, run(R"js(
window.__VANTREL_SHELL__.post(JSON.stringify({ cmd: "plugin:window|is_visible", args: { label: arguments[0] } }))
  .then((text) => done(text), (e) => done({ error: String(e) }));
)js",
                                           nlohmann::json::array({label})));
  if (!value.is_string()) return sorvane::err("no answer: " + value.dump());
  // Only these two exact texts are answers. Anything else is an error, not "hidden", so that
  // wait_visible(label, false) does not succeed on a failed question.
  const std::string text = value.get<std::string>();
  if (text == "1true") return true;
  if (text == "1false") return false;
  return sorvane::err("is_visible " + label + ": " + text);
}

bool Journey::wait_visible(const std::string& label, bool shown, std::chrono::milliseconds bound) {
  return wait_until(
      [&] {
        auto now = visible(label);
        return now && *now == shown;
      },
      bound);
}

bool Journey::wait_for(const std::string& selector, std::chrono::milliseconds bound) {
  return wait_until(
      [&] {
        // A failed script counts as "not there yet", so the polling carries on while a page loads.
        auto found = run("done(document.querySelector(arguments[0]) !== null);", nlohmann::json::array({selector}));
        return found && *found == true;
      },
      bound);
}

bool Journey::press_until(unsigned long keysym, const std::string& current, const std::string& next,
                          std::chrono::milliseconds bound) {
  // With the default 30 s, presses come at about 0, 3, 9 and 21 s. The deadline is checked between
  // rounds only, so the last wait, of 24 s, can end after it.
  const auto deadline = Clock::now() + bound;
  // Each wait is twice the last: on a busy machine a press the page has not
  // handled yet is not taken for one it never saw, and pressed again into
  // the view after `next`.
  std::chrono::milliseconds patience = 3s;
  do {
    press(keysym);
    if (wait_for(next, patience)) return true;
    patience *= 2;
    // With neither view there, the page has taken the key and is on its way to `next`. Another
    // press could land in that view, so only the remaining time is waited out, cut off at 0 if it
    // has already passed.
    if (!wait_for(current, 0ms))
      return wait_for(next, std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::max(deadline - Clock::now(), Clock::duration(0))));
  } while (Clock::now() < deadline);
  return false;
}

void Journey::chord(std::initializer_list<unsigned long> keysyms) {
  // XTest sends keycodes, so each symbol is looked up in the keymap. Modifiers must come first in
  // the list: the reverse release below then keeps them down until the other keys are up.
  for (unsigned long sym : keysyms)
    XTestFakeKeyEvent(x(display_), XKeysymToKeycode(x(display_), sym), True, CurrentTime);
  for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) {
    XTestFakeKeyEvent(x(display_), XKeysymToKeycode(x(display_), *it), False, CurrentTime);
  }
  XSync(x(display_), False);
}

void Journey::type(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    // Printable ASCII keysyms are the characters' own codes; every other
    // character has the keysym 0x1000000 + its code point.
    const KeySym sym = c < 0x80 ? static_cast<KeySym>(c) : 0x1000000 | static_cast<KeySym>(c);
    KeyCode code = XKeysymToKeycode(x(display_), sym);
    // "é" (0xE9) is looked up as 0x10000E9; only if no key has that symbol is a spare one bound.
    if (code == 0 && c >= 0x80) code = bind_spare_keycode(x(display_), sym);
    // A character that no key can give is left out, and the rest is still typed.
    if (code == 0) continue;
    // Level 0 is the key without Shift. "a" is found there and sent plain; "A" shares the key but
    // not the level, so it goes with Shift.
    if (XkbKeycodeToKeysym(x(display_), code, 0, 0) == sym) {
      XTestFakeKeyEvent(x(display_), code, True, CurrentTime);
      XTestFakeKeyEvent(x(display_), code, False, CurrentTime);
      XSync(x(display_), False);
    } else {
      chord({XK_Shift_L, sym});
    }
  }
}

void Journey::enter() { press(XK_Return); }
void Journey::escape() { press(XK_Escape); }
void Journey::shortcut() { chord({XK_Alt_L, XK_space}); }
void Journey::paste() { chord({XK_Control_L, XK_v}); }

sorvane::Result<Rows> Journey::rows() {
  SORVANE_TRY(switch_to("main"));
  SORVANE_ASSIGN_OR_RETURN(auto value, run(kRowsProbe));
  Rows rows;
  for (const auto& row : value) {
    rows.push_back(
        Row{row.value("kind", ""), row.value("name", ""), row.value("detail", ""), row.value("selected", false)});
  }
  return rows;
}

std::pair<bool, Rows> Journey::wait_for_rows(const std::function<bool(const Rows&)>& test,
                                             std::chrono::milliseconds bound) {
  // Keeps the last rows that were read successfully, so a caller whose test never held can still
  // show what the page had. It stays empty if no read worked.
  Rows last;
  const bool held = wait_until(
      [&] {
        auto now = rows();
        if (!now) return false;
        last = std::move(*now);
        return test(last);
      },
      bound);
  return {held, last};
}

bool Journey::wait_launcher_focused(std::chrono::milliseconds bound) {
  return wait_until(
      [this] {
        if (!switch_to("main")) return false;
        // Both parts are needed: a page keeps its active element even while its window does not
        // have the focus.
        auto focused = run(R"js(
done(document.hasFocus() && document.activeElement !== null &&
     document.activeElement.classList.contains("search-field"));
)js");
        return focused && *focused == true;
      },
      bound);
}

sorvane::Result<std::string> Journey::query() {
  SORVANE_TRY(switch_to("main"));
  // A page without the field gives an empty text too, so an empty answer does not prove that the
  // field is there.
  SORVANE_ASSIGN_OR_RETURN(auto value, run(R"js(done(document.querySelector(".search-field")?.value ?? "");)js"));
  return value.is_string() ? value.get<std::string>() : std::string();
}

void Journey::clear_query() {
  // A failed read counts as empty here, and no key is pressed.
  const std::string before = query().value_or("");
  if (before.empty()) return;
  chord({XK_Control_L, XK_a});
  press(XK_BackSpace);
  // Here a failed read counts as not empty, so only a real answer ends the wait.
  if (wait_until([this] { return query().value_or("x").empty(); }, 2s)) return;
  // No selection to delete: one key a character, from the end.
  press(XK_End);
  // size() counts bytes, so "é" gets two presses. That is never fewer than the characters, so the
  // text is used up.
  for (std::size_t i = 0; i < before.size(); ++i) press(XK_BackSpace);
}

// The first look may still find the rows of an earlier text, so `test` should be one that only the
// wanted rows pass.
std::pair<bool, Rows> Journey::search(const std::string& text, const std::function<bool(const Rows&)>& test,
                                      std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  std::pair<bool, Rows> found{false, {}};
  while (!found.first && Clock::now() < deadline) {
    wait_launcher_focused(5s);
    clear_query();
    type(text);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A round looks for at most 5 s before the text is typed again. Focusing and typing may have
    // used up the time, so the rest is raised to at least 0, which still allows one look.
    found = wait_for_rows(test, std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(5s)));
  }
  return found;
}

std::pair<bool, Rows> Journey::select_row(const std::string& kind, const std::string& name,
                                          std::chrono::milliseconds bound) {
  // How long the rows must stay as they are, the row selected, to count.
  constexpr auto kSettled = 600ms;
  Rows rows;
  const auto chosen = [&](const Rows& now) {
    const auto at = find_row(now, kind, name);
    return at && now[*at].selected;
  };
  const bool held = wait_until(
      [&] {
        auto now = this->rows();
        if (!now) return false;
        rows = std::move(*now);
        // Whole rows are compared, so a change in any row during the 600 ms, even in a detail,
        // starts the check again.
        if (chosen(rows)) {
          std::this_thread::sleep_for(kSettled);
          auto later = this->rows();
          if (later && *later == rows) return true;
          if (later) rows = std::move(*later);
          return false;
        }
        const auto at = find_row(rows, kind, name);
        const auto selected = std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row.selected; });
        // Without the wanted row or a selected one there is no direction to go, so no key is
        // pressed and the next round looks again.
        if (!at || selected == rows.end()) return false;
        const Row from = *selected;
        // One step a round: from index 0 to a row at index 3 takes three rounds with Down, and
        // each round works out the direction from fresh rows.
        press(std::size_t(selected - rows.begin()) < *at ? XK_Down : XK_Up);
        // The move shows before the next look.
        wait_until(
            [&] {
              // Without this wait the next round could read the old selection and press once too
              // often. The old row is known by kind and name, so a move to a row with the same two
              // waits out the 2 s.
              auto moved = this->rows();
              return moved && std::none_of(moved->begin(), moved->end(), [&](const Row& row) {
                       return row.selected && row.name == from.name && row.kind == from.kind;
                     });
            },
            2s);
        return false;
      },
      bound);
  return {held, rows};
}

}  // namespace vantrel::e2e::journey
