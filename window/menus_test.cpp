// The tray (on the real indicator under Xvfb), the menu events, the system
// opener, the application menu bar and the settings and first-run windows,
// over the process's fake shell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/shell/fake_panels.h"
#include "platform/shell/fake_window_keys.h"
#include "platform/shell/plugins/tray.h"
#include "runtime/activation_policy.h"
#include "runtime/call_recorder_test_support.h"
#include "runtime/cells.h"
#include "runtime/test_shell.h"
#include "settings/settings.h"
#include "settings/update_app_setting.h"
#include "window/app_menu_bar.h"
#include "window/menu_events.h"
#include "window/menus_context.h"
#include "window/settings_windows.h"
#include "window/tray_menu.h"

namespace window {
namespace {

namespace fs = std::filesystem;
using platform::shell::WindowEvent;
namespace tray = platform::shell::plugins;

bool eventually(const std::function<bool()>& done) {
  // The steady clock is not moved by changes of the system time, so the limit stays 10 s of real
  // waiting.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so a result that is already there costs no wait.
  // Used for what the pool does, which the test cannot join directly; false means the limit
  // passed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement. The file is therefore complete
  // before it is made executable, and no writer has it open when it is run, which Linux would
  // refuse.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// A file that does not exist reads as an empty string. The opener tests rely on this: no "opened"
// file means that the opener was not reached.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process's application: version 0.9.42, a hidden first-run window.
platform::shell::FakeShell& menus_shell() {
  // One shell for the whole process, made at the first use and not deleted, so that
  // runtime::APP_HANDLE stays valid to the end. A fake shell that another test has already put
  // there is taken over instead of replaced.
  static auto* shell = [] {
    if (auto* held = dynamic_cast<platform::shell::FakeShell*>(runtime::app_handle())) return held;
    auto* made = new platform::shell::FakeShell(runtime::testing::builder_with({"onboarding"}, "onboarding.html"));
    (void)made->start();
    runtime::APP_HANDLE.set(made);
    return made;
  }();
  return *shell;
}

// Thread-safe lines: the pool writes here too.
class Lines : public std::stringbuf {
 public:
  std::string text() {
    // The lock covers single writes, not whole lines: a line put together from several << can be
    // seen half written. Tests that wait for the pool's lines therefore poll for the full text.
    std::lock_guard lock(mutex_);
    return str();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    str("");
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    std::lock_guard lock(mutex_);
    return std::stringbuf::overflow(c);
  }

 private:
  // Recursive: the base's xsputn calls overflow.
  std::recursive_mutex mutex_;
};

// Each test gets a fresh context, panels, keys, folder and recorder, but the shell, the path
// overrides and the first-run flag belong to the process. SetUp and TearDown bring those shared
// parts back to a known state, so a test must not count on what an earlier one left in the shell.
class Menus : public ::testing::Test {
 protected:
  // The lines read here include the debug line of the activation policy.
  platform::ScopedLogLevel debug_{platform::LogLevel::Debug};
  void SetUp() override {
    // A flag of the process: a test that failed while it was true must not make this one refuse
    // the settings window.
    runtime::ONBOARDING_IN_PROGRESS = false;
    char pattern[] = "/tmp/vantrel-menus-XXXXXX";
    folder = ::mkdtemp(pattern);
    platform::paths().set_override(platform::Folder::AppData, folder / "data");
    platform::paths().set_override(platform::Folder::Resources, fs::path(VANTREL_TRAY_RESOURCES));
    // The shell outlives the tests, so the window is usually still there; making a second one with
    // the same label is avoided.
    if (!shell.window(kOnboardingLabel)) {
      platform::shell::WindowConfig first_run;
      first_run.label = kOnboardingLabel;
      first_run.page = "onboarding.html";
      first_run.visible = false;
      ASSERT_TRUE(shell.create_window(first_run));
    }
    context.reset(new MenusContext{
        .app = shell,
        .panels = panels,
        .keys = keys,
        .pool = pool,
        .hooks = hooks,
        .menu = menu,
        .toggle_launcher = [this] { recorder.record("toggle"); },
        .shutdown = [this] { recorder.record("shutdown"); },
        .check_for_updates = [this]() -> sorvane::Result<void> { return update(); },
        .settings_window_event =
            [this](const WindowEvent& event) { recorder.record(std::string("settings ") + to_string(event.kind)); },
        .load_search_mods = [this] { ++search_mods_loaded; },
        .addresses = {"https://manual.test/", "https://x.test/", "https://discord.test/"},
        .opener = (folder / "xdg-open").string(),
        .out = &out,
        .err = &err,
    });
    // Added as the install does it, without handle_menu_event. That one joins when a test builds
    // the tray, which is the difference SettingsEventReachesBothListenersWithTheTray looks at.
    context->menu_listeners.add("settings_menu_listener", [this](const std::string& id) {
      if (id == "settings") open_settings_window(*context);
    });
  }
  void TearDown() override {
    // The window lives in the shared shell and its events call back into this context. Destroyed
    // here, while the recorder and the streams still exist, it can neither reach a dead fixture
    // nor show up in the next test.
    if (auto settings = shell.window(kSettingsLabel)) settings->destroy();
    runtime::ONBOARDING_IN_PROGRESS = false;
    platform::paths().clear_overrides();
    fs::remove_all(folder);
  }

  std::string out_text() { return out_lines.text(); }
  std::string err_text() { return err_lines.text(); }
  void clear_lines() {
    out_lines.clear();
    err_lines.clear();
  }

  // A fake opener: logs its arguments, writes `error_output`, exits `code`.
  void fake_opener(int code, const std::string& error_output) {
    // Each argument is appended as a line of its own, so a URL with a space stays on one line.
    // error_output is used as the format of the shell's printf, which turns a written \n or \377
    // into the byte; a percent sign in it would be read as a format too.
    write_file(folder / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (folder / "opened").string() + "'\nprintf '" + error_output +
                   "' >&2\nexit " + std::to_string(code) + "\n",
               true);
  }

  // The tray needs GTK on a display.
  bool gtk_ready() { return std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr); }

  platform::shell::FakeShell& shell = menus_shell();
  platform::shell::FakePanels panels;
  platform::shell::FakeWindowKeys keys;
  WindowHooks hooks;
  AppMenu menu;
  fs::path folder;
  Lines out_lines, err_lines;
  std::ostream out{&out_lines}, err{&err_lines};
  std::unique_ptr<MenusContext> context;
  runtime::testing::CallRecorder recorder;
  int search_mods_loaded = 0;
  // The context's check_for_updates calls through this member each time, so a test can replace it
  // after SetUp has built the context.
  std::function<sorvane::Result<void>()> update = [] { return sorvane::ok(); };
  // Last, so destroyed first: its tasks end while the context they use and
  // the streams they write still exist.
  runtime::TaskPool pool;
};

// --- the tray

TEST_F(Menus, TrayMenuRowsAndTheLauncherShortcut) {
  if (!gtk_ready()) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  // With no tray the update is a no-op that prints one line; it must not build an icon that the
  // user has turned off.
  update_tray_launcher_accelerator(*context);
  EXPECT_EQ(out_text(), "[vantrel]: tray icon not found, skipping menu update\n");

  const auto bindings = folder / "data" / "keybindings.json";
  write_file(bindings, R"({"openVantrel": {"accel": "alt+space", "global": true}})");
  ASSERT_TRUE(build_tray(*context, load_launcher_shortcut()));
  EXPECT_TRUE(get_tray_icon(*context));
  auto shown = tray::shown_tray_menu(shell, kTrayId);
  ASSERT_TRUE(shown) << shown.error();
  // The expected row. A separator is written with an empty id, and the loop below derives the
  // separator flag from that.
  struct Row {
    const char* id;
    const char* label;
    bool enabled;
  };
  // The order is part of what is checked: the rows at 0, 8 and 10 (open, settings, quit) are
  // looked up by position further down.
  const Row rows[] = {{"open_vantrel", "Open Vantrel", true},
                      {"", "", true},
                      {"version_info", "Vantrel v0.9.42", false},
                      {"manual", "User Manual", true},
                      {"twitter", "Follow Vantrel", true},
                      {"discord", "Join our Discord", true},
                      {"", "", true},
                      {"check_updates", "Check for updates...", true},
                      {"settings", "Settings...", true},
                      {"", "", true},
                      {"quit", "Quit", true}};
  ASSERT_EQ(shown->size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ((*shown)[i].id, rows[i].id) << i;
    EXPECT_EQ((*shown)[i].label, rows[i].label) << i;
    EXPECT_EQ((*shown)[i].enabled, rows[i].enabled) << i;
    EXPECT_EQ((*shown)[i].separator, std::string(rows[i].id).empty()) << i;
  }
  // The stored "alt+space" is shown in the menu's own spelling, "Alt+Space".
  EXPECT_EQ((*shown)[0].accelerator, "Alt+Space");
  EXPECT_FALSE((*shown)[8].accelerator.empty());
  EXPECT_FALSE((*shown)[10].accelerator.empty());

  // Each keybindings.json, then the menu made again from it.
  struct Case {
    const char* file;  // null: no file
    const char* shown;
  };
  // Only a plain chord can be shown beside a menu item. "R_Option+Space" loses its side and
  // becomes "Alt+Space"; a double tap, an akimbo chord, a sequence, an empty or misplaced value, a
  // missing file and text that is not JSON all give an item without a shortcut, not an error.
  const Case cases[] = {
      {R"({"openVantrel": {"accel": "R_Option+Space"}})", "Alt+Space"},
      {R"({"openVantrel": {"accel": ""}})", ""},
      {R"({"toggleClipboardHistory": {"accel": "alt+v"}})", ""},
      {nullptr, ""},
      {"not json", ""},
      {R"({"openVantrel": {"accel": "double_tap:cmd"}})", ""},
      {R"({"openVantrel": {"accel": "akimbo:cmd"}})", ""},
      {R"({"openVantrel": {"accel": "cmd+k -> p"}})", ""},
      {R"({"openVantrel": "alt+space"})", ""},
  };
  for (const auto& c : cases) {
    // Removed first, so that the case with a null file really runs without one and not with the
    // file of the case before.
    fs::remove(bindings);
    if (c.file) write_file(bindings, c.file);
    clear_lines();
    update_tray_launcher_accelerator(*context);
    // The line is the same whether the shortcut was set or cleared: the menu is made again in both
    // cases.
    EXPECT_EQ(out_text(), "[vantrel]: tray menu updated with new openVantrel accelerator\n") << c.file;
    auto again = tray::shown_tray_menu(shell, kTrayId);
    ASSERT_TRUE(again);
    // Still 11 rows after each update, so the new menu replaces the old one and is not added to
    // it.
    ASSERT_EQ(again->size(), 11u);
    EXPECT_EQ((*again)[0].accelerator, c.shown) << (c.file ? c.file : "no file");
  }
  // load_launcher_shortcut itself gives the lower-case form without the side, "alt+space"; the
  // capitals seen above are added on the way to the menu.
  write_file(bindings, R"({"openVantrel": {"accel": "R_Option+Space"}})");
  EXPECT_EQ(load_launcher_shortcut(), "alt+space");
}

// The setting menuBarIcon builds the icon when turned on and removes it when
// turned off, through the real setting change.
TEST_F(Menus, MenuBarIconSettingBuildsAndRemovesTheIcon) {
  if (!gtk_ready()) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  application_settings::SettingChanges changes;
  // The builder passed in is the fixture's own, so the icon belongs to this context, and
  // get_tray_icon below can be asked about it.
  settings::subscribe_tray_icon(changes, &shell, settings::shell_tray_icon([this](platform::shell::AppHandle&) {
                                  return build_tray(*context, load_launcher_shortcut());
                                }));
  application_settings::SettingsCell cell;
  auto record = application_settings::default_app_settings();
  // Starts from off, so that turning the setting on is a real change and the icon seen afterwards
  // comes from it.
  record.menuBarIcon = false;
  cell.set(record);
  const settings::SettingUpdate update{changes, &shell, cell};
  EXPECT_EQ(settings::update_app_setting_impl("menuBarIcon", true, update)["success"], true);
  EXPECT_TRUE(get_tray_icon(*context));
  // Turning it off goes through the same subscription, so a listener that only handled true would
  // leave the icon standing.
  EXPECT_EQ(settings::update_app_setting_impl("menuBarIcon", false, update)["success"], true);
  EXPECT_FALSE(get_tray_icon(*context));
}

// The icon the panel gets is the shipped symbolic SVG by name, found in the
// resource folder, and GTK's icon theme (what a panel draws it with) paints
// it in whatever colour the panel asks: light on a dark panel, dark on a
// light one.
TEST_F(Menus, TheTrayIconIsTheSymbolicSvgInThePanelsColour) {
  if (!gtk_ready()) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(build_tray(*context, std::nullopt));
  auto icon = tray::shown_tray_icon(shell, kTrayId);
  ASSERT_TRUE(icon) << icon.error();
  // A name and a search folder, not a picture: the panel loads the icon itself and can colour it.
  EXPECT_EQ(icon->icon_name, "vantrel-symbolic");
  EXPECT_EQ(fs::path(icon->icon_theme_path), fs::path(VANTREL_TRAY_RESOURCES));
  const fs::path svg = fs::path(icon->icon_theme_path) / "vantrel-symbolic.svg";
  ASSERT_TRUE(fs::exists(svg));
  GError* error = nullptr;
  // Decoding at panel size proves that the file is a readable picture, apart from the icon theme
  // used next.
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file_at_size(svg.c_str(), 22, 22, &error);
  ASSERT_NE(decoded, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(decoded), 22);
  g_object_unref(decoded);

  // A theme object of its own rather than the one of the screen, so the search path added here
  // does not stay behind for other tests.
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(theme, icon->icon_theme_path.c_str());
  // GTK takes an icon as symbolic, and so recolours it, by the "-symbolic" ending of its name.
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, icon->icon_name.c_str(), 22, GtkIconLookupFlags{});
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(fs::path(gtk_icon_info_get_filename(info)), svg);
  EXPECT_TRUE(gtk_icon_info_is_symbolic(info));
  struct Panel {
    const char* text_colour;
    guchar channel;  // red, green and blue of every opaque pixel
  };
  // The check reads the red byte of a pixel, so the expected value is the first pair of the
  // colour: 0xff for #ffffff, 0x00 for #000000, 0x35 for #3584e4. The third colour rules out a
  // drawing that only knows light and dark.
  for (const Panel panel : {Panel{"#ffffff", 0xff}, Panel{"#000000", 0x00}, Panel{"#3584e4", 0x35}}) {
    GdkRGBA colour;
    ASSERT_TRUE(gdk_rgba_parse(&colour, panel.text_colour));
    // Only the foreground colour is given; the success, warning and error colours are null, which
    // GTK allows. The same info is drawn anew for each colour.
    GdkPixbuf* drawn = gtk_icon_info_load_symbolic(info, &colour, nullptr, nullptr, nullptr, nullptr, &error);
    ASSERT_NE(drawn, nullptr) << (error ? error->message : "");
    // The loop below steps 4 bytes per pixel, which is right only with an alpha channel.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(drawn));
    // Rows can be padded, so a row starts at y * stride and not at y * width * 4. The pixel at x
    // 3, y 2 is at 2 * stride + 12.
    const int stride = gdk_pixbuf_get_rowstride(drawn);
    const guchar* pixels = gdk_pixbuf_read_pixels(drawn);
    int opaque = 0, clear = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(drawn); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(drawn); ++x) {
        const guchar* px = pixels + y * stride + x * 4;
        if (px[3] == 0) ++clear;
        // Pixels at the edge of the shape are partly transparent; they count neither as opaque nor
        // as clear, and their colour is not compared.
        if (px[3] != 0xff) continue;
        ++opaque;
        EXPECT_EQ(px[0], panel.channel) << panel.text_colour << " at " << x << "," << y;
      }
    }
    // A mark with holes, not a filled square.
    EXPECT_GT(opaque, 22 * 22 / 4) << panel.text_colour;
    // 22 * 22 is 484 pixels: more than 121 must be fully opaque and more than 60 fully clear. An
    // empty drawing fails the first bound, a filled square the second.
    EXPECT_GT(clear, 22 * 22 / 8) << panel.text_colour;
    g_object_unref(drawn);
  }
  g_object_unref(info);
  g_object_unref(theme);
  // The shell is shared, so the icon is taken down here; the call also proves that it was still
  // registered.
  ASSERT_TRUE(tray::remove_tray_icon(shell, kTrayId));
}

TEST_F(Menus, MissingTrayImageStopsTheProgram) {
  platform::paths().set_override(platform::Folder::Resources, folder / "empty");
  // The death test runs the call in a child process and matches the file name against its standard
  // error, so this process and its shell go on unharmed. Here the file is missing; below it exists
  // but cannot be decoded, and both must stop the program with the name of the file.
  EXPECT_DEATH((void)build_tray(*context, std::nullopt), "vantrel-symbolic.svg");
  write_file(folder / "broken" / "vantrel-symbolic.svg", "<svg not a picture");
  platform::paths().set_override(platform::Folder::Resources, folder / "broken");
  EXPECT_DEATH((void)build_tray(*context, std::nullopt), "vantrel-symbolic.svg");
}

// --- menu events

TEST_F(Menus, MenuEventsActAndPrintTheirLines) {
  fake_opener(0, "");
  struct Case {
    const char* id;
    const char* line;
    std::vector<std::string> calls;
  };
  // The third id is x"y\z: the quote and the backslash each get a backslash in the line.
  // version_info is a real row of the tray menu, but a disabled one, so it falls to the "not
  // handled" line like an unknown id.
  const Case cases[] = {
      {"quit", "[Menu] Vantrel shutting down ...\n", {"shutdown"}},
      {"open_vantrel", "Opening Vantrel ...\n", {"toggle"}},
      {"x\"y\\z", "menu item MenuId(\"x\\\"y\\\\z\") not handled\n", {}},
      {"version_info", "menu item MenuId(\"version_info\") not handled\n", {}},
  };
  for (const auto& c : cases) {
    clear_lines();
    recorder.clear();
    // Called directly and not through deliver_menu_event, so the settings listener plays no part
    // and the lines are those of this handler alone.
    handle_menu_event(*context, c.id);
    EXPECT_EQ(out_text(), c.line) << c.id;
    EXPECT_EQ(recorder.calls(), c.calls) << c.id;
  }

  // The three addresses go to the opener on the pool.
  clear_lines();
  // The lines are printed before the call returns and so come in this order; the opening itself
  // goes to the pool, and its order is open.
  for (const char* id : {"manual", "twitter", "discord"}) handle_menu_event(*context, id);
  EXPECT_EQ(out_text(),
            "Opening user manual ...\nOpening Vantrel on X/Twitter ...\nOpening Vantrel Discord community ...\n");
  // The fake opener writes one line per call, so three line breaks mean that all three have run.
  // The addresses are then searched one by one, since the tasks may finish in a different order.
  ASSERT_TRUE(eventually([&] {
    auto text = read_file(folder / "opened");
    return std::count(text.begin(), text.end(), '\n') == 3;
  }));
  auto opened = read_file(folder / "opened");
  for (const char* address : {"https://manual.test/\n", "https://x.test/\n", "https://discord.test/\n"}) {
    EXPECT_NE(opened.find(address), std::string::npos) << address;
  }

  // During the first run the Open item does nothing at all.
  runtime::ONBOARDING_IN_PROGRESS = true;
  clear_lines();
  recorder.clear();
  handle_menu_event(*context, "open_vantrel");
  // Not even the "Opening" line: the flag is looked at before anything is printed or toggled.
  EXPECT_EQ(out_text(), "");
  EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(Menus, UpdateCheckRunsInTheBackground) {
  std::mutex gate_mutex;
  std::condition_variable gate_open;
  bool open = false;
  std::atomic<int> checks{0};
  // The check stops at a gate that this thread opens later. It uses locals of the test by
  // reference, so the test must see both checks finish before it returns.
  update = [&]() -> sorvane::Result<void> {
    std::unique_lock lock(gate_mutex);
    // The wait gives up the lock while it sleeps, which lets the test set open; the condition is
    // tested first, so a check that starts after the gate was opened does not sleep at all.
    gate_open.wait(lock, [&] { return open; });
    // The first check counts to 1 and succeeds, the second counts to 2 and fails, so one function
    // covers both lines.
    return ++checks == 1 ? sorvane::ok() : sorvane::Result<void>(sorvane::err("no network"));
  };
  handle_menu_event(*context, "check_updates");  // returns while the check waits
  // Getting here is the proof: a check run on this thread would wait for a gate that only the next
  // lines open.
  EXPECT_EQ(out_text(), "");
  {
    std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate_open.notify_all();
  ASSERT_TRUE(eventually([&] { return out_text() == "Update check completed successfully\n"; })) << out_text();
  // The gate stays open, so this second check runs straight through; its line is added after the
  // first one.
  handle_menu_event(*context, "check_updates");
  ASSERT_TRUE(eventually([&] {
    return out_text() == "Update check completed successfully\nUpdate check failed: no network\n";
  })) << out_text();
}

TEST_F(Menus, SettingsEventReachesBothListenersWithTheTray) {
  // Without the tray: only the settings listener, no line.
  deliver_menu_event(*context, "settings");
  // handle_menu_event is what prints this line, and it is not a listener until build_tray has run.
  // The window still opens, through the settings listener alone.
  EXPECT_EQ(out_text().find("Opening Vantrel Settings ..."), std::string::npos);
  ASSERT_NE(shell.window(kSettingsLabel), nullptr);
  // Removed so that the second half starts without a window and can count how many are made.
  shell.window(kSettingsLabel)->destroy();

  if (!gtk_ready()) GTEST_SKIP() << "the tray needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(build_tray(*context, std::nullopt));
  clear_lines();
  // The first half has already loaded the mods once; the count starts anew for the tray's event.
  search_mods_loaded = 0;
  // Chosen in the tray menu as a user would.
  ASSERT_TRUE(tray::choose_tray_item(shell, kTrayId, "settings"));
  auto text = out_text();
  // First and last occurrence at one place means no second line; the next check rules out that
  // both are "not found". Together: printed exactly once, although two listeners ran.
  EXPECT_EQ(text.find("Opening Vantrel Settings ..."), text.rfind("Opening Vantrel Settings ...")) << text;
  EXPECT_NE(text.find("Opening Vantrel Settings ..."), std::string::npos) << text;
  // Both listeners open the settings window, but the second finds the one the first has made and
  // only shows it.
  EXPECT_EQ(search_mods_loaded, 1);  // one window made
  int settings_windows = 0;
  for (const auto& w : shell.windows()) settings_windows += w->label() == kSettingsLabel;
  EXPECT_EQ(settings_windows, 1);
}

// --- the opener

TEST_F(Menus, OpenerReportsWhatTheProgramSays) {
  write_file(folder / "file.txt", "x");
  const auto file = (folder / "file.txt").string();
  struct Case {
    int code;
    const char* error_output;
    std::string target;
    std::string err;  // exact; or the prefix when `prefix`
    bool prefix = false;
    bool reaches_opener = true;
  };
  const Case cases[] = {
      {0, "", "https://example.com/a b", ""},
      {0, "", "file://" + file, ""},
      {4, "no such file\\n", file, "OPEN_ERR_A: no such file\n"},
      {3, "bad \\377 byte", "mailto:ada@example.com", "OPEN_ERR_A: bad \xEF\xBF\xBD byte\n"},
      {0, "", "-v", "OPEN_ERR_B: ", true, false},
      {0, "", "javascript:alert(1)", "OPEN_ERR_B: ", true, false},
      {0, "", "relative/path", "OPEN_ERR_B: ", true, false},
  };
  for (const auto& c : cases) {
    fake_opener(c.code, c.error_output);
    // The fake opener appends, so the record of the case before has to go; after a refused target
    // the file must not exist at all.
    fs::remove(folder / "opened");
    clear_lines();
    // This call waits for the opener to end, so the error line and the record can be read right
    // after it, without polling.
    open_with_system_opener(*context, c.target);
    if (c.prefix) {
      // rfind with position 0 looks only at the start, so this is a test for the prefix. The
      // reason after it is left open.
      EXPECT_EQ(err_text().rfind(c.err, 0), 0u) << c.target << ": " << err_text();
    } else {
      EXPECT_EQ(err_text(), c.err) << c.target;
    }
    EXPECT_EQ(out_text(), "");
    auto expected = c.reaches_opener ? (c.target.starts_with("file://") ? file : c.target) + "\n" : "";
    EXPECT_EQ(read_file(folder / "opened"), expected) << c.target;
  }
  // A program that cannot be started gives the same OPEN_ERR_B as a refused target; OPEN_ERR_A is
  // kept for one that ran and failed.
  context->opener = (folder / "no-such-opener").string();
  clear_lines();
  open_with_system_opener(*context, "https://example.com/");
  EXPECT_EQ(err_text().rfind("OPEN_ERR_B: ", 0), 0u) << err_text();
}

// The real xdg-open, with a desktop entry of our own as the https handler.
TEST_F(Menus, RealOpenerRunsTheConfiguredHandler) {
  // The handler writes the URL it is given to a marker file, which shows both that it ran and that
  // the address came through unchanged.
  write_file(folder / "handler", "#!/bin/sh\nprintf '%s' \"$1\" > '" + (folder / "marker").string() + "'\n", true);
  // xdg-open finds the handler through this entry: MimeType names the https scheme, and %u in Exec
  // is replaced by the URL.
  write_file(folder / "xdg-data" / "applications" / "marker.desktop",
             "[Desktop Entry]\nType=Application\nName=Marker\nExec=" + (folder / "handler").string() +
                 " %u\nMimeType=x-scheme-handler/https;\n");
  write_file(folder / "xdg-config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=marker.desktop\n");
  ::setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "xdg-data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder / "xdg-data").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ::unsetenv("DESKTOP_SESSION");
  // Replaces the fixture's fake path by the bare name, to be found on PATH as in the real program.
  context->opener = "xdg-open";
  open_with_system_opener(*context, "https://example.com/from-the-tray");
  EXPECT_EQ(err_text(), "");
  // Read at once: the call returns only after xdg-open has ended, which here includes the handler
  // it ran.
  EXPECT_EQ(read_file(folder / "marker"), "https://example.com/from-the-tray");
}

TEST_F(Menus, OpenExternalLinkRepliesOnceStarted) {
  // An opener that fails after its start. open_with_system_opener would report this; the command
  // must answer success all the same.
  fake_opener(7, "ignored");
  commands::CommandRegistry registry;
  registry.bind<commands::args::OpenExternalLink>(
      [this](commands::CommandRequest request, const commands::args::OpenExternalLink& args) {
        // The request carries the reply, so it is moved on: open_external_link answers it, not
        // this lambda.
        open_external_link(std::move(request), args, *context);
      });
  struct Case {
    std::string url;
    bool ok;
    std::string reply;
  };
  // The replies are JSON text: null for success, a quoted string for an error, which is why the
  // quotes inside the first message are escaped twice here, once for JSON and once for C++.
  const Case cases[] = {
      // A non-zero exit later is not the command's failure.
      {"https://example.com/", true, "null"},
      {"-x", false, "\"Failed to open URL '-x': an argument that begins with \\\"-\\\" is not opened\""},
      {"data:text/html,hi", false,
       "\"Failed to open URL 'data:text/html,hi': the scheme is not allowed: data:text/html,hi\""},
  };
  for (const auto& c : cases) {
    // A new answer for each request, so that a reply to the case before cannot be taken for this
    // one.
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request("open_external_link", {{"url", c.url}}, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->ok, c.ok) << c.url;
    EXPECT_EQ(answer->text, c.reply) << c.url;
  }
  // The command replies once the opener has started, so its record may come later and is polled
  // for. Exactly one line also shows that the two refused addresses were not handed on.
  ASSERT_TRUE(eventually([&] { return read_file(folder / "opened") == "https://example.com/\n"; }));
  // Here the start itself fails, and that is the command's failure: the request is rejected,
  // unlike for the exit code 7 above. Only the prefix is compared, as the reason comes from the
  // system.
  context->opener = (folder / "no-such-opener").string();
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(
      registry.dispatch(commands::testing::make_request("open_external_link", {{"url", "https://a.test/"}}, answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text.rfind("\"Failed to open URL 'https://a.test/': ", 0), 0u) << answer->text;
}

// --- the menu bar

TEST_F(Menus, MenuBarModel) {
  build_app_menu_bar(*context);
  // Held while the items are read, and taken after the build has returned; the items belong to
  // this mutex.
  std::lock_guard lock(menu.mutex);
  ASSERT_EQ(menu.items.size(), 3u);
  // Writes the submenu of a top item as a list, separators as "---", so that order and grouping
  // are compared in one go. The item must have a submenu, as it is dereferenced without a test.
  auto titles = [](const MenuItem& top) {
    std::vector<std::string> out;
    for (const auto& item : *top.submenu) out.push_back(item.separator ? "---" : item.title);
    return out;
  };
  EXPECT_EQ(menu.items[0].title, "Vantrel");
  // The two separators in a row after "Settings..." are expected as they are.
  EXPECT_EQ(titles(menu.items[0]),
            (std::vector<std::string>{"About Vantrel", "---", "Settings...", "---", "---", "Hide Vantrel",
                                      "Hide Others", "Show All", "---", "Quit Vantrel"}));
  // Position 2: after "About Vantrel" and the first separator, as the list just compared has
  // shown.
  const auto& settings = (*menu.items[0].submenu)[2];
  // The same id as the tray's row, so both reach the listeners as one event.
  EXPECT_EQ(settings.id, "settings");
  EXPECT_EQ(settings.key_equivalent, "CmdOrCtrl+,");
  EXPECT_EQ(menu.items[1].title, "Edit");
  EXPECT_EQ(titles(menu.items[1]),
            (std::vector<std::string>{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(menu.items[2].title, "Window");
  EXPECT_EQ(titles(menu.items[2]), (std::vector<std::string>{"Minimize", "Close Window"}));
}

TEST_F(Menus, MenuBarNotSetWhenTheSettingsItemFails) {
  {
    // The lock ends with this block, before build_app_menu_bar is called on the same menu.
    std::lock_guard lock(menu.mutex);
    menu.items = {MenuItem{.title = "Shell's own"}};
  }
  // Refuses every item it is asked for; the error text must come out in the printed line.
  context->make_menu_item = [](MenuItem) -> sorvane::Result<MenuItem> { return sorvane::err("no accelerator"); };
  build_app_menu_bar(*context);
  EXPECT_EQ(out_text(), "Failed to create settings menu item: no accelerator\n");
  std::lock_guard lock(menu.mutex);
  // The bar that was there stays whole: a failure must not leave a half-built or an empty one.
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].title, "Shell's own");
}

TEST_F(Menus, HelpMenuRemovedFromTheEndOnly) {
  // Takes the lock itself, so it must be called without holding it; the blocks that set the items
  // end before each call.
  auto tops = [&] {
    std::vector<std::string> out;
    std::lock_guard lock(menu.mutex);
    for (const auto& item : menu.items) out.push_back(item.title);
    return out;
  };
  {
    std::lock_guard lock(menu.mutex);
    // Two items titled Help, the last of them not at the end of the list, so that the search and
    // the choice of the last match both show.
    menu.items = {MenuItem{.title = "Help"}, MenuItem{.title = "Vantrel"}, MenuItem{.title = "Help"},
                  MenuItem{.title = "Window"}};
  }
  // Called from another thread the function only prints its line and changes nothing. The join
  // lets it finish before the output and the items are read.
  std::thread([&] { remove_help_menu(*context); }).join();
  EXPECT_EQ(out_text(), "Failed to get MainThreadMarker for removing Help menu\n");
  EXPECT_EQ(tops().size(), 4u);
  remove_help_menu(*context);
  // Of the two, the one at index 2 is gone and the one at index 0 is still there: the search runs
  // from the end and stops at the first match.
  EXPECT_EQ(tops(), (std::vector<std::string>{"Help", "Vantrel", "Window"}));
  {
    std::lock_guard lock(menu.mutex);
    // The title is compared with its case, so "help" is not taken for the Help menu.
    menu.items = {MenuItem{.title = "Vantrel"}, MenuItem{.title = "help"}};
  }
  remove_help_menu(*context);
  EXPECT_EQ(tops(), (std::vector<std::string>{"Vantrel", "help"}));
}

// --- the settings and first-run windows

TEST_F(Menus, SettingsWindowIsMadeOnceShownAndMadeAgainAfterClose) {
  open_settings_window(*context);
  // The line of creation comes only when no window has the label; the activation line comes at
  // each opening, as the second one below shows.
  EXPECT_EQ(out_text(), "Settings Window settings does not exist, creating it...\nActivation: 2\n");
  auto settings = shell.window(kSettingsLabel);
  ASSERT_NE(settings, nullptr);
  const auto& config = settings->config();
  EXPECT_EQ(config.page, "settings.html");
  EXPECT_EQ(config.title, "Vantrel Settings");
  EXPECT_EQ(config.size.width, 860);
  EXPECT_EQ(config.size.height, 640);
  // The lower and the upper bound equal the size, so the window is held at 860 x 640 by its limits
  // as well as by the resizable flag.
  EXPECT_EQ(config.min_size->width, 860);
  EXPECT_EQ(config.max_size->height, 640);
  EXPECT_FALSE(config.resizable);
  EXPECT_FALSE(config.maximizable);
  EXPECT_TRUE(config.minimizable);
  EXPECT_TRUE(settings->is_visible());
  EXPECT_TRUE(settings->state().focused);
  EXPECT_EQ(search_mods_loaded, 1);
  // The save points hear the window's events.
  shell.raise_window_event(kSettingsLabel, WindowEvent::of(WindowEvent::Kind::Unfocused));
  EXPECT_EQ(recorder.calls(), std::vector<std::string>{"settings unfocused"});

  // Again: no line of creation, the same window shown and focused.
  clear_lines();
  // Hidden but not closed: the next opening has to find this window and show it, not make another.
  settings->hide();
  open_settings_window(*context);
  EXPECT_EQ(out_text(), "Activation: 2\n");
  EXPECT_EQ(shell.window(kSettingsLabel), settings);
  EXPECT_TRUE(settings->is_visible());
  EXPECT_TRUE(settings->state().focused);
  EXPECT_EQ(search_mods_loaded, 1);
  const auto panel_calls = panels.calls();
  // Once for each of the two openings so far, although only one window was made.
  EXPECT_EQ(std::count(panel_calls.begin(), panel_calls.end(), "add_vibrancy_view settings"), 2);

  // Ctrl+comma there is the menu bar's "Settings...": focused again, nothing new.
  clear_lines();
  // True means that the chord is bound for this window. It goes the way of the menu event to the
  // settings listener, which opens the settings again.
  ASSERT_TRUE(keys.press(kSettingsLabel, kSettingsAccelerator));
  EXPECT_EQ(shell.window(kSettingsLabel), settings);
  EXPECT_EQ(search_mods_loaded, 1);

  // Closed: the save points hear it, and the next open makes a new window.
  recorder.clear();
  settings->close();
  EXPECT_EQ(shell.window(kSettingsLabel), nullptr);
  // The order matters to the listener: the close request comes while the window still exists, the
  // destroyed event after it.
  EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"settings close-requested", "settings destroyed"}));
  clear_lines();
  open_settings_window(*context);
  EXPECT_EQ(out_text(), "Settings Window settings does not exist, creating it...\nActivation: 2\n");
  // settings still holds the old window, so its address cannot be used again and a different
  // pointer really means a new window.
  EXPECT_NE(shell.window(kSettingsLabel), settings);
  EXPECT_EQ(search_mods_loaded, 2);
}

TEST_F(Menus, SettingsWindowRefusedDuringTheFirstRunAndOnFailure) {
  runtime::ONBOARDING_IN_PROGRESS = true;
  open_settings_window(*context);
  // The refusal comes before the lookup and the creation: one line, no window, no activation line.
  EXPECT_EQ(out_text(), "[vantrel] User must finish onboarding first\n");
  EXPECT_EQ(shell.window(kSettingsLabel), nullptr);
  runtime::ONBOARDING_IN_PROGRESS = false;

  // Work still queued on the shell is run first, so that the policy read next is settled and not
  // about to change.
  shell.run_pending();
  const auto policy = runtime::current_activation_policy();
  clear_lines();
  // The same record without its page, which the shell refuses; the failure then comes from the
  // creation itself and not from a fake.
  context->settings_window = [] {
    auto broken = settings_window_config();
    broken.page.clear();
    return broken;
  };
  open_settings_window(*context);
  // The creation line is printed before the attempt, so it stands here too. No activation line
  // follows, since a failed creation ends the opening.
  EXPECT_EQ(out_text(),
            "Settings Window settings does not exist, creating it...\n"
            "ERR_MESSAGE: Failed to create Settings window: window settings names no page\n");
  // A policy change that had been queued by mistake would take effect here and show in the
  // comparison.
  shell.run_pending();
  EXPECT_EQ(runtime::current_activation_policy(), policy);
  EXPECT_EQ(search_mods_loaded, 0);
}

TEST_F(Menus, FirstRunWindowHidesInsteadOfClosing) {
  open_onboarding_window(*context);
  // No line of creation: this window already exists in the shell, and opening it only shows it.
  EXPECT_EQ(out_text(), "Activation: 2\n");
  auto first_run = shell.window(kOnboardingLabel);
  EXPECT_TRUE(first_run->is_visible());
  first_run->close();
  // The close request is held back and turned into hiding, so the shell still lists the same
  // window, ready to be shown again.
  EXPECT_EQ(shell.window(kOnboardingLabel), first_run);
  EXPECT_FALSE(first_run->is_visible());
  // The Dock icon's reopen shows it again.
  open_onboarding_window(*context);
  EXPECT_TRUE(first_run->is_visible());
  // Its Ctrl+comma reaches the settings listener, which refuses during the first run.
  runtime::ONBOARDING_IN_PROGRESS = true;
  clear_lines();
  // The flag does not unbind the chord: the press is still delivered, and the refusal is
  // open_settings_window's own.
  ASSERT_TRUE(keys.press(kOnboardingLabel, kSettingsAccelerator));
  EXPECT_EQ(out_text(), "[vantrel] User must finish onboarding first\n");

  clear_lines();
  context->show_window = [](platform::shell::Window&) -> sorvane::Result<void> { return sorvane::err("no screen"); };
  open_onboarding_window(*context);
  // The activation line comes before the attempt to show, so it is printed even when showing
  // fails; the error is reported in a line and the call returns normally.
  EXPECT_EQ(out_text(), "Activation: 2\nONBOARDING_ERR -- no screen\n");
}

}  // namespace
}  // namespace window
