// Every command name the pages may call, called in the real program through
// the page bridge of its real web view: once with a valid argument object
// and, for a command that takes arguments, once with an invalid one. Each
// call must be answered within its bound, a valid one without an argument
// error and an invalid one with its rejection text; afterwards the program
// must still answer. The two commands that end the program are called last,
// each in a start of its own.
//
// The program runs inside the test's own folders, X server, session bus
// (with a keyring unlocked by a test password) and sound-server address, and
// finds the test's recorders first on its PATH under the names of the
// desktop's opener and of the programs its system actions run, so no call
// can reach the user's desktop, files, clipboard or any address but
// 127.0.0.1.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "commands/command_names.h"
#include "commands/command_shapes.h"
#include "platform/keyring_test_support.h"
#include "platform/shell/page_protocol.h"
#include "tests/e2e/instance_socket.h"
#include "tests/e2e/webdriver.h"
// Last: the X11 headers define macros (None, Status, True, ...).
#include "platform/x11_test_support.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::keyring_test::Child;
using platform::keyring_test::read_file;

// The bound of one call unless its row says otherwise: far more than any of
// these calls takes here, so only a call that waits on something that never
// comes reaches it.
constexpr int kBoundMs = 5000;

// One command: a valid argument object ("$HOME" stands for the program's
// home folder); the argument made invalid (none: the command takes no
// arguments); the JSON put in its place and the reader's detail for it
// (none: the key is left out, and the detail is the missing-key one).
struct Call {
  const char* name;
  const char* args;
  const char* bad_key = nullptr;
  const char* bad_value = nullptr;
  const char* detail = nullptr;
  int bound_ms = kBoundMs;
  // What the user does while the valid call waits, on its own thread.
  void (*user)() = nullptr;
};

// The colour sampler waits for the user: once it holds the keyboard (it
// grabs it after the pointer), a click picks the pixel under the pointer.
void click_in_the_sampler() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const int answer =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    if (answer == AlreadyGrabbed) {
      XTestFakeMotionEvent(display, 0, 20, 20, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      XSync(display, False);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
}

// In the order of the registered names.
const std::vector<Call> kCalls = {
    {"action", R"({"act":"none"})", "act"},
    {"activate", R"({"act":{"object":{}}})", "act"},
    {"activate_audio_preset", R"({"outputUid":"e2e","inputUid":"e2e"})", "outputUid"},
    {"activate_realm_from_renderer", R"({"realm":{}})", "realm"},
    {"add_external_hdd_to_search_index", R"({"externalDrivesEnabled":false})", "externalDrivesEnabled", R"("x")",
     "invalid type: string \"x\", expected a boolean"},
    {"add_folder_with_children_to_realm", R"({"realmId":"e2e-none","folderPath":"$HOME/e2e","folderName":"e2e"})",
     "realmId"},
    {"add_realm_item", R"({"realmId":"e2e-none","itemId":"e2e-none","name":"e2e","kind":"Application"})", "realmId"},
    {"add_realm_trigger", R"({"realmId":"e2e-none","triggerKind":"app","triggerValue":"e2e"})", "realmId"},
    {"all_custom_commands", "{}"},
    {"alt_vezo_search", R"({"searchQuery":{"query":"e2e"}})", "searchQuery"},
    {"auto_paste_clipboard_item",
     R"({"item":{"id":999,"link":false,"type":"text","pinned":false,"deleted":false,"link_resolved":false,"uat":0}})",
     "item"},
    {"begin_indexing_while_onboarding", "{}"},
    {"block_revert", "{}"},
    {"browser_action", R"({"act":"reload"})", "act"},
    {"bulk_add_realm_items", R"({"realmId":"e2e-none","kind":"Command"})", "realmId"},
    {"cancel_vantrel_media_download", R"({"url":"http://127.0.0.1:9/e2e.mp4"})", "url"},
    {"change_root_search_function", "{}"},
    {"check_for_whats_new", "{}"},
    {"check_item_in_realm", R"({"realmId":"e2e-none","itemId":"e2e-none"})", "realmId"},
    {"check_launcher_shortcut", "{}"},
    {"clear_alt_vezo", "{}"},
    {"clear_clipboard_history", "{}"},
    {"clear_color_history", "{}"},
    {"clear_default_realm", "{}"},
    {"clear_realm_items", R"({"realmId":"e2e-none"})", "realmId"},
    {"clear_soulver", "{}"},
    {"close_dialog", "{}"},
    {"close_file_preview", R"({"restorePrevious":false})", "restorePrevious", R"("x")",
     "invalid type: string \"x\", expected a boolean"},
    {"close_file_preview_and_restore_focus", "{}"},
    {"complete_onboarding", "{}"},
    {"connect_audio_device", R"({"deviceId":"e2e","connectionType":"output"})", "deviceId"},
    {"copy_to_clipboard", R"({"text":"e2e"})", "text"},
    {"create_audio_preset", R"({"input":{"UID":"e2e-in"},"output":{"UID":"e2e-out"}})", "input"},
    {"create_color_palette", R"({"name":"e2e"})", "name"},
    {"create_custom_command", R"({"customCommandForm":{"name":"e2e","execution":{"mode":"shell","program":"true"}}})",
     "customCommandForm"},
    {"create_custom_instant_send_action", R"({"name":"e2e","actionType":"TEXT","firstAct":"e2e","secondAct":"e2e"})",
     "name"},
    {"create_custom_theme", R"({"form":{"name":"e2e"}})", "form"},
    {"create_ephemeral_note", "{}"},
    {"create_note", R"({"newNotePath":"$HOME/e2e/new-note.md","fileContent":"e2e"})", "newNotePath"},
    {"create_realm", R"({"name":"e2e"})", "name"},
    {"create_reminder", R"({"args":{"title":"e2e","list":"e2e"}})", "args"},
    {"create_search_mod", R"({"name":"e2e","pattern":"e2e","command":"true","loadingMessage":"e2e"})", "name"},
    {"create_sticker", R"({"form":{}})", "form"},
    {"create_superlink", R"({"form":{}})", "form"},
    {"define_word", R"({"word":"e2e"})", "word"},
    {"delete_audio_preset", R"({"id":999})", "id"},
    {"delete_clipboard_item",
     R"({"item":{"id":999,"link":false,"type":"text","pinned":false,"deleted":false,"link_resolved":false,"uat":0}})",
     "item"},
    {"delete_color", R"({"colorId":999,"paletteId":999})", "colorId"},
    {"delete_color_palette", R"({"paletteId":999})", "paletteId"},
    {"delete_command_history_item", R"({"id":"e2e-none"})", "id"},
    {"delete_custom_command", R"({"id":"e2e-none"})", "id"},
    {"delete_custom_emoji_name", R"({"nameToDelete":"e2e","unifiedId":"1f600"})", "nameToDelete"},
    {"delete_custom_instant_send_action", R"({"actionId":"e2e-none"})", "actionId"},
    {"delete_realm", R"({"realmId":"e2e-none"})", "realmId"},
    {"delete_realm_icon", R"({"realmId":"e2e-none"})", "realmId"},
    {"delete_reminder", R"({"id":"e2e-none","name":"e2e"})", "id"},
    {"delete_search_mod", R"({"id":"e2e-none"})", "id"},
    {"delete_sticker", R"({"stickerId":999})", "stickerId"},
    {"delete_superlink", R"({"form":{"dbid":999,"id":"e2e-none"}})", "form"},
    {"demonstrate_word", R"({"word":"e2e"})", "word"},
    {"disengage_chord_system", "{}"},
    {"edit_clipboard_item_text",
     R"({"item":{"id":999,"link":false,"type":"text","pinned":false,"deleted":false,"link_resolved":false,"uat":0},"updatedText":"e2e"})",
     "item"},
    {"edit_custom_theme", R"({"theme":{}})", "theme"},
    {"engage_chord_system", "{}"},
    {"evaluate_superlink", R"({"pref":"http://127.0.0.1:9/{q}","blocks":[],"paramData":{}})", "pref"},
    {"exit_realm", R"({"commandName":"e2e"})", "commandName"},
    {"filter_clipboard_history_by_application", R"({"appName":"e2e"})", "appName"},
    {"filter_clipboard_history_by_domain", R"({"domain":"127.0.0.1"})", "domain"},
    {"filter_clipboard_history_by_type", R"({"filterType":"text"})", "filterType"},
    {"get_accent_color_hex", "{}"},
    {"get_active_realm_data", "{}"},
    {"get_all_applications_fuse", "{}"},
    {"get_all_applications_on_system", "{}"},
    {"get_all_colors_for_palette", R"({"colorPaletteId":999})", "colorPaletteId"},
    {"get_all_realms", "{}"},
    {"get_all_reminder_lists", "{}"},
    {"get_all_reminders", "{}"},
    {"get_all_search_mods", "{}"},
    {"get_all_superlinks", "{}"},
    {"get_apple_id_signed_in_status", "{}"},
    {"get_audio_device_list", "{}"},
    {"get_browser_control_permission_status", R"({"browser":"e2e"})", "browser"},
    {"get_clipboard_history_last_updated_time", "{}"},
    {"get_current_application", "{}"},
    {"get_custom_command_by_id", R"({"id":"e2e-none"})", "id"},
    {"get_custom_instant_send_actions_for_type", R"({"actionType":"TEXT"})", "actionType"},
    {"get_device_retail_name", "{}"},
    {"get_drag_icon_path", R"({"filePath":"$HOME/e2e/notes.txt"})", "filePath"},
    {"get_file_thumbnail", R"({"path":"$HOME/e2e/notes.txt","size":64})", "path"},
    {"get_folders", "{}"},
    {"get_hidden_items", "{}"},
    {"get_icon_from_path", R"({"path":"$HOME/e2e"})", "path"},
    {"get_image_blob", R"({"imagePath":"$HOME/e2e/notes.txt"})", "imagePath"},
    {"get_info", R"({"location":"$HOME/e2e/notes.txt"})", "location"},
    {"get_macos_permissions_status", "{}"},
    {"get_macos_permissions_status_with_omit", R"({"omit":[]})", "omit"},
    {"get_ps_list", "{}"},
    {"get_quicklook_thumbnail", R"({"path":"$HOME/e2e/notes.txt","size":64})", "path"},
    {"get_realm", R"({"realmId":"e2e-none"})", "realmId"},
    {"get_realm_bulk_flags", R"({"realmId":"e2e-none"})", "realmId"},
    {"get_realm_item_ids", R"({"realmId":"e2e-none"})", "realmId"},
    {"get_realm_items", R"({"realmId":"e2e-none"})", "realmId"},
    {"get_realm_triggers", R"({"realmId":"e2e-none"})", "realmId"},
    {"get_reminders_permission_status", "{}"},
    {"get_superlink_icon_path", R"({"superlinkId":"e2e-none"})", "superlinkId"},
    {"get_user_settings", "{}"},
    {"get_vantrel_app_info", "{}"},
    {"get_vantrel_version", "{}"},
    {"hide_item", R"({"item":{}})", "item"},
    {"install_update", "{}"},
    {"load_all_apple_notes", "{}"},
    {"load_app_settings", "{}"},
    {"load_clipboard_history", R"({"limit":10,"offset":0})", "limit"},
    {"load_clipboard_history_page",
     R"({"limit":10,"offset":0,"filterType":"all","appName":"","domain":"","includeCount":true})", "limit"},
    {"load_clipboard_history_source_list", "{}"},
    {"load_color_palettes", "{}"},
    {"load_command_history", "{}"},
    {"load_current_color_palette", "{}"},
    {"load_custom_emoji_names", "{}"},
    {"load_custom_instant_send_actions", "{}"},
    {"load_custom_themes", "{}"},
    {"load_instant_send_actions", R"({"actionType":"TEXT"})", "actionType", R"(5)",
     "invalid type: integer `5`, expected a string"},
    {"load_keyboard_shortcuts", "{}"},
    {"load_notes_vault", "{}"},
    {"load_one_apple_note", R"({"noteId":"e2e-none"})", "noteId"},
    {"load_one_custom_theme", R"({"id":"e2e-none"})", "id"},
    {"load_reminders_async", "{}"},
    {"load_reminders_in_background", "{}"},
    {"load_stickers", "{}"},
    {"load_vantrel_ignore_file", "{}"},
    {"mark_reminder_complete", R"({"list":"e2e","id":"e2e-none","title":"e2e"})", "list"},
    {"mark_reminder_incomplete", R"({"list":"e2e","id":"e2e-none","title":"e2e"})", "list"},
    {"navigate_to_folder", R"({"folderObject":{"location":"$HOME/e2e"}})", "folderObject"},
    {"notification_ready", "{}"},
    {"open_dialog", "{}"},
    {"open_external_link", R"({"url":"http://127.0.0.1:9/e2e"})", "url"},
    {"open_note", R"({"notePath":"$HOME/e2e/notes.txt"})", "notePath"},
    {"open_reminder", R"({"reminderId":"e2e-none"})", "reminderId"},
    {"open_settings_interface", "{}"},
    {"open_settings_v2", "{}"},
    {"paste_emoji_text", R"({"emoji":"e2e"})", "emoji"},
    {"perform_instant_send_action", R"({"data":{}})", "data"},
    {"pick_using_color_picker", R"({"side":"e2e"})", "side", nullptr, nullptr, kBoundMs, click_in_the_sampler},
    {"place_and_show_notification", R"({"width":300,"height":80})", "width"},
    {"play_audio_file", R"({"audioSrcFile":"$HOME/e2e/sound.wav"})", "audioSrcFile"},
    {"pop_to_root_search", "{}"},
    {"preview_file", R"({"path":"$HOME/e2e/notes.txt"})", "path"},
    {"quietly_update_command", R"({"item":{}})", "item"},
    {"quit_from_onboarding", "{}"},
    {"re_copy_clipboard_item",
     R"({"item":{"id":999,"link":false,"type":"text","pinned":false,"deleted":false,"link_resolved":false,"uat":0}})",
     "item"},
    {"read_filetools", "{}"},
    {"read_vantrel_settings_file", "{}"},
    {"recent_realm_docs", R"({"numDocs":5})", "numDocs"},
    {"register_shortcut", R"({"name":"e2e","shortcut":{"accel":"<Control><Alt>F12","displayName":"e2e"}})", "name"},
    {"reindex_vantrel", "{}"},
    {"reload_apple_shortcuts", "{}"},
    {"remove_all_external_hdd_from_search_index", "{}"},
    {"remove_realm_item", R"({"realmId":"e2e-none","itemId":"e2e-none"})", "realmId"},
    {"remove_realm_trigger", R"({"realmId":"e2e-none","triggerKind":"app","triggerValue":"e2e"})", "realmId"},
    {"rename_clipboard_item", R"({"itemId":999,"newName":"e2e"})", "itemId"},
    {"rename_color", R"({"name":"e2e","colorId":999})", "name"},
    {"rename_color_palette", R"({"name":"e2e","paletteId":999})", "name"},
    {"reorder_realm_item", R"({"realmId":"e2e-none","itemId":"e2e-none","newPosition":0})", "realmId"},
    {"reorder_search_mods", R"({"orderedIds":[]})", "orderedIds"},
    {"request_apple_notes_permission", "{}"},
    {"request_browser_automation", R"({"browser":"e2e"})", "browser"},
    {"request_contacts_permission", "{}"},
    {"request_macos_permission", R"({"macPermission":"Camera"})", "macPermission"},
    {"request_reminders_permission_status", "{}"},
    {"save_appearance_settings", R"({"themeId":"e2e-none"})", "themeId"},
    {"save_color", R"({"name":"e2e","value":"#123456","currentPaletteId":999})", "name"},
    {"save_custom_emoji_name", R"({"name":"e2e","unified":"1f600"})", "name"},
    {"save_hotkey", R"({"hotkey":{}})", "hotkey"},
    {"save_last_color_palette", R"({"paletteId":999,"colorFormat":"hex"})", "paletteId"},
    {"save_last_viewed_colors", R"({"fgColor":"#000000","bgColor":"#ffffff","fgColorName":"e2e","bgColorName":"e2e"})",
     "fgColor"},
    {"save_realm_icon", R"({"sourcePath":"$HOME/e2e/notes.txt","realmId":"e2e-none"})", "sourcePath"},
    {"save_vantrel_ignore_file", R"({"content":"node_modules\n"})", "content"},
    {"search_clipboard_history", R"({"query":"e2e","filterType":"all","appName":"","domain":"","searchId":999})",
     "query"},
    {"search_with_default_web_browser", R"({"searchQuery":"e2e"})", "searchQuery"},
    {"set_default_realm", R"({"realmId":"e2e-none"})", "realmId", R"(5)",
     "invalid type: integer `5`, expected a string"},
    {"set_launcher_shortcut", R"({"accel":"alt+space"})", "accel"},
    {"set_mode_force", R"({"mode":"search-results"})", "mode"},
    {"set_mode_in_main_proc", R"({"mode":"search-results"})", "mode"},
    {"set_realm_bulk_flag", R"({"realmId":"e2e-none","flag":"allApplications","value":false})", "realmId"},
    {"set_vanishable_off", "{}"},
    {"set_vanishable_on", "{}"},
    {"show_notification_window", "{}"},
    {"soulver_query", R"({"query":"1+1"})", "query"},
    {"toggle_ambidextrous", R"({"name":"e2e","ambi":false})", "name"},
    {"unblock_revert", "{}"},
    {"unhide_item", R"({"item":{}})", "item"},
    {"unregister_shortcut", R"({"name":"e2e"})", "name"},
    {"unstash_clipboard_airlock", "{}"},
    {"update_app_setting", R"({"settingName":"calcEnabled","newValue":true})", "settingName"},
    {"update_command_history", "{}"},
    {"update_current_custom_theme_in_main_proc", R"({"theme":"$THEME"})", "theme"},
    {"update_custom_command", R"({"customCommandForm":{"id":"e2e-none"}})", "customCommandForm"},
    {"update_realm", R"({"realmId":"e2e-none"})", "realmId"},
    {"update_realm_item_alias", R"({"realmId":"e2e-none","itemId":"e2e-none"})", "realmId"},
    {"update_search_mod",
     R"({"id":"e2e-none","name":"e2e","pattern":"e2e","command":"true","enabled":false,"loadingMessage":"e2e"})", "id"},
    {"update_sticker", R"({"form":{}})", "form"},
    {"update_superlink", R"({"form":{}})", "form"},
    {"vantrel_search", R"({"searchQuery":{"query":"e2e"}})", "searchQuery"},
    {"vantrel_ui_mount_complete", "{}"},
    {"view_all_realms", "{}"},
    {"write_filetools", R"({"data":{}})", "data"},
};

// The commands that end the program: called last, each in a start of its own.
bool ends_the_program(std::string_view name) { return name == "quit_from_onboarding" || name == "install_update"; }

// The text a call of `c` with its invalid argument is rejected with.
std::string rejection_of(const Call& c) {
  const std::string name = c.name, key = c.bad_key;
  const std::string detail = c.bad_value ? c.detail : "command " + name + " missing required key " + key;
  return "invalid args `" + key + "` for command `" + name + "`: " + detail;
}

// The arguments of a row: "$HOME" is the program's home folder, the string
// "$THEME" the program's own light theme.
struct Substitutes {
  fs::path home;
  json theme;
};

json arguments_of(const char* text, const Substitutes& with) {
  std::string args = text;
  for (auto at = args.find("$HOME"); at != std::string::npos; at = args.find("$HOME", at)) {
    args.replace(at, 5, with.home.string());
  }
  if (const auto at = args.find("\"$THEME\""); at != std::string::npos) args.replace(at, 8, with.theme.dump());
  return json::parse(args);
}

json invalid_args(const Call& c, const Substitutes& with) {
  json args = arguments_of(c.args, with);
  if (c.bad_value) {
    args[c.bad_key] = json::parse(c.bad_value);
  } else {
    args.erase(c.bad_key);
  }
  return args;
}

// One call through the page bridge: arguments[0] the name, [1] the
// arguments, [2] the bound in milliseconds. Tells "resolved" or "rejected"
// with the answer's JSON value, or "timeout" when the bound passed first.
constexpr const char* kCallProbe = R"js(
const done = arguments[arguments.length - 1];
const [cmd, args, bound] = arguments;
(async () => {
  for (let i = 0; i < 500 && !window.__VANTREL_SHELL__; ++i) await new Promise((r) => setTimeout(r, 20));
  const started = performance.now();
  const answered = window.__VANTREL_SHELL__.post(JSON.stringify({ cmd, args })).then(
    (text) => ({ state: text[0] === "1" ? "resolved" : "rejected", value: JSON.parse(text.slice(1)) }));
  const late = new Promise((r) => setTimeout(() => r({ state: "timeout" }), bound));
  const out = await Promise.race([answered, late]);
  done({ ...out, ms: Math.round(performance.now() - started) });
})().catch((e) => done({ state: "failed", value: String(e) }));
)js";

// Waits up to `limit` for `test` to hold.
template <class Test>
bool becomes(Test test, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!test()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class AllCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    char dir_template[] = "/tmp/vantrel-all-commands-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    root_ = dir_template;
    for (const char* dir : {"home/e2e", "data", "config", "cache", "run", "bin"}) fs::create_directories(root_ / dir);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    std::ofstream(home() / "e2e" / "notes.txt") << "A note of the test.\n";
    write_settings();
    write_recorders();

    // The program, its driver and the services the bus starts see only the
    // test's folders and X server.
    saved_env("DISPLAY");
    x_server_.emplace();
    ASSERT_NE(std::string(std::getenv("DISPLAY")), display_before_) << "no private X server";
    const std::vector<std::pair<std::string, fs::path>> folders = {{"HOME", home()},
                                                                   {"XDG_DATA_HOME", root_ / "data"},
                                                                   {"XDG_CONFIG_HOME", root_ / "config"},
                                                                   {"XDG_CACHE_HOME", root_ / "cache"},
                                                                   {"XDG_RUNTIME_DIR", root_ / "run"}};
    std::vector<std::string> daemon_env = {"WAYLAND_DISPLAY="};
    for (const auto& [name, path] : folders) {
      saved_env(name);
      ::setenv(name.c_str(), path.c_str(), 1);
      daemon_env.push_back(name + "=" + path.string());
    }
    start_bus_and_keyring(daemon_env);
    if (HasFatalFailure()) return;
    // No sound server, and the recorders before everything else on PATH.
    saved_env("PULSE_SERVER");
    ::setenv("PULSE_SERVER", ("unix:" + (root_ / "run" / "no-sound-server").string()).c_str(), 1);
    saved_env("PIPEWIRE_REMOTE");
    ::setenv("PIPEWIRE_REMOTE", (root_ / "run" / "no-sound-server").c_str(), 1);
    saved_env("PATH");
    ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_.back().second.value_or("/usr/bin:/bin")).c_str(), 1);
    saved_env("NO_AT_BRIDGE");
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }

  void TearDown() override {
    keyring_.stop();
    bus_.stop();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    x_server_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  fs::path home() const { return root_ / "home"; }
  fs::path instance_socket() const { return root_ / "run" / "com.vantrel.macos.sock"; }

  // The first run is over: the program makes its launcher at start.
  void write_settings() {
    auto settings = application_settings::default_app_settings();
    settings.onboardingComplete = true;
    auto text = application_settings::write_settings_json(settings);
    ASSERT_TRUE(text.ok()) << text.error();
    fs::create_directories(root_ / "data" / "com.vantrel.macos");
    std::ofstream(root_ / "data" / "com.vantrel.macos" / "settings.json") << *text;
  }

  // Each records its name and arguments, one line per start, and succeeds.
  void write_recorders() {
    for (const char* program : {"xdg-open", "say", "systemctl", "loginctl", "xdg-screensaver", "pkill"}) {
      const fs::path file = root_ / "bin" / program;
      std::ofstream(file) << "#!/bin/sh\necho \"" << program << " $*\" >> '" << (root_ / "recorded.log").string()
                          << "'\n";
      fs::permissions(file, fs::perms::owner_all);
    }
  }

  void start_bus_and_keyring(std::vector<std::string> env) {
    // The services the bus starts get no display: the keyring's prompter
    // can never show a prompt.
    env.push_back("DISPLAY=");
    auto bus = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env, root_ / "dbus.err");
    ASSERT_TRUE(bus) << "cannot start dbus-daemon";
    bus_ = *bus;
    auto address = bus_.wait_for_line("", 10s);
    ASSERT_TRUE(address && !address->empty()) << read_file(root_ / "dbus.err");
    saved_env("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *address);
    auto keyring =
        Child::start({"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets", "--unlock"}, env,
                     root_ / "keyring.err");
    ASSERT_TRUE(keyring) << "cannot start gnome-keyring-daemon";
    keyring_ = *keyring;
    const std::string password = "vantrel-test-password";
    ASSERT_EQ(::write(keyring_.in, password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ::close(keyring_.in);
    keyring_.in = -1;
    ASSERT_TRUE(keyring_.wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) << read_file(root_ / "keyring.err");
    GDBusConnection* connection = platform::keyring_test::connect_to_bus(*address);
    ASSERT_NE(connection, nullptr);
    const bool owned =
        becomes([&] { return platform::keyring_test::name_has_owner("org.freedesktop.secrets", connection); }, 10s);
    g_object_unref(connection);
    ASSERT_TRUE(owned) << "no owner of org.freedesktop.secrets";
  }

  // Remembers the test process's value of `name`, restored at the end.
  void saved_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  // The program under the driver, showing the launcher page.
  std::unique_ptr<WebDriver> start_program() {
    auto driver = WebDriver::start();
    EXPECT_TRUE(driver) << driver.error();
    if (!driver) return nullptr;
    auto session = (*driver)->new_session(VANTREL_APP);
    EXPECT_TRUE(session) << session.error();
    if (!session) return nullptr;
    auto loaded = (*driver)->navigate(platform::shell::page_url("index.html"));
    EXPECT_TRUE(loaded) << loaded.error();
    if (!loaded) return nullptr;
    return std::move(*driver);
  }

  // One call of `name` with `args`.
  json call(WebDriver& driver, const std::string& name, const json& args, int bound_ms) {
    auto out = driver.execute_async(kCallProbe, json::array({name, args, bound_ms}));
    if (!out) return {{"state", "failed"}, {"value", out.error()}};
    return *out;
  }

  fs::path root_;
  std::string display_before_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::optional<platform::testing_x11::PrivateXServer> x_server_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  Child bus_, keyring_;
};

TEST_F(AllCommands, TheTableHasEveryRegisteredName) {
  std::vector<std::string_view> names;
  for (const auto& c : kCalls) names.push_back(c.name);
  std::vector<std::string_view> registered;
  for (const auto& entry : commands::kCommandNames) registered.push_back(entry.name);
  EXPECT_EQ(names, registered);
}

// The table's valid arguments keep to the page contract (the shapes
// generated from it): every required key present, no key the contract does
// not name, each value of its kind (null only where the contract allows
// it); the key made invalid is one of the command's, and a command with a
// key it must be sent has an invalid call.
TEST(AllCommandsTable, ValidArgumentsKeepToTheContract) {
  using commands::args::ArgumentKind;
  const auto& shapes = commands::args::command_shapes();
  ASSERT_EQ(shapes.size(), kCalls.size());
  const Substitutes with{"/home/e2e", json::object()};
  for (std::size_t i = 0; i < kCalls.size(); ++i) {
    const Call& c = kCalls[i];
    const auto& shape = shapes[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shape.name, c.name);
    const json args = arguments_of(c.args, with);
    ASSERT_TRUE(args.is_object());
    for (const auto& [key, value] : args.items()) {
      const auto it = std::find_if(shape.args.begin(), shape.args.end(), [&](const auto& a) { return a.key == key; });
      ASSERT_NE(it, shape.args.end()) << "the contract has no key " << key;
      if (value.is_null()) {
        EXPECT_TRUE(it->nullable) << key << " is sent null";
        continue;
      }
      switch (it->kind) {
        case ArgumentKind::String: EXPECT_TRUE(value.is_string()) << key; break;
        case ArgumentKind::Number: EXPECT_TRUE(value.is_number()) << key; break;
        case ArgumentKind::Boolean: EXPECT_TRUE(value.is_boolean()) << key; break;
        case ArgumentKind::Array: EXPECT_TRUE(value.is_array()) << key; break;
        case ArgumentKind::Any: break;
      }
    }
    bool must_send = false;
    for (const auto& a : shape.args) {
      if (a.required) {
        EXPECT_TRUE(args.contains(a.key)) << "the required key " << a.key << " is not sent";
      }
      must_send = must_send || (a.required && !a.nullable);
    }
    if (c.bad_key) {
      EXPECT_TRUE(std::any_of(shape.args.begin(), shape.args.end(), [&](const auto& a) { return a.key == c.bad_key; }))
          << "the invalid call's key " << c.bad_key << " is not the command's";
    } else {
      EXPECT_FALSE(must_send) << "no invalid call for a command with a key it must be sent";
    }
  }
}

TEST_F(AllCommands, EveryCommandAnswersWithinItsBound) {
  auto driver = start_program();
  ASSERT_TRUE(driver);
  const json settings = call(*driver, "load_app_settings", json::object(), kBoundMs);
  ASSERT_EQ(settings["state"], "resolved") << settings.dump();
  const Substitutes with{home(), settings["value"]["lightTheme"]};
  for (const auto& c : kCalls) {
    if (ends_the_program(c.name)) continue;
    SCOPED_TRACE(c.name);
    std::thread user;
    if (c.user) user = std::thread(c.user);
    const json valid = call(*driver, c.name, arguments_of(c.args, with), c.bound_ms);
    if (user.joinable()) user.join();
    ASSERT_NE(valid["state"], "failed") << valid.dump();
    EXPECT_NE(valid["state"], "timeout") << "no answer within " << c.bound_ms << " ms";
    if (valid["state"] == "rejected") {
      EXPECT_FALSE(valid["value"].is_string() && valid["value"].get<std::string>().starts_with("invalid args"))
          << valid.dump();
    }
    if (!c.bad_key) continue;
    const json invalid = call(*driver, c.name, invalid_args(c, with), c.bound_ms);
    ASSERT_NE(invalid["state"], "failed") << invalid.dump();
    EXPECT_EQ(invalid["state"], "rejected") << invalid.dump();
    EXPECT_EQ(invalid["value"], rejection_of(c)) << invalid.dump();
  }
  // Still answering after every call.
  const json version = call(*driver, "get_vantrel_version", json::object(), kBoundMs);
  EXPECT_EQ(version["state"], "resolved") << version.dump();
  // The address the launcher opened went to the recorder, not to a browser.
  EXPECT_NE(read_file(root_ / "recorded.log").find("xdg-open http://127.0.0.1:9/e2e"), std::string::npos)
      << read_file(root_ / "recorded.log");
}

// The two commands that end the program, each in a start of its own (and
// a test of its own, with an X server of its own: the program's end takes
// the server down with it). Neither takes an argument, so neither has an
// invalid call.
// quit_from_onboarding ends the program: its instance socket goes away.
TEST_F(AllCommands, QuitFromOnboardingEndsTheProgram) {
  auto driver = start_program();
  ASSERT_TRUE(driver);
  ASSERT_TRUE(becomes([&] { return accepts(instance_socket()); }, 20s));
  const json quit = call(*driver, "quit_from_onboarding", json::object(), kBoundMs);
  EXPECT_NE(quit["state"], "rejected") << quit.dump();
  EXPECT_TRUE(becomes([&] { return !accepts(instance_socket()); }, 10s)) << quit.dump();
}

// install_update starts the program again in place: the call is never
// answered, and the instance socket comes back.
TEST_F(AllCommands, InstallUpdateStartsTheProgramAgain) {
  auto driver = start_program();
  ASSERT_TRUE(driver);
  ASSERT_TRUE(becomes([&] { return accepts(instance_socket()); }, 20s));
  const json update = call(*driver, "install_update", json::object(), kBoundMs);
  EXPECT_NE(update["state"], "resolved") << update.dump();
  EXPECT_NE(update["state"], "rejected") << update.dump();
  EXPECT_TRUE(becomes([&] { return accepts(instance_socket()); }, 20s)) << update.dump();
}

}  // namespace
}  // namespace vantrel::e2e
