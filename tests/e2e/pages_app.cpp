// The program the page end-to-end test drives: the GTK shell serving the
// application's compiled-in pages with the configured policy and permission
// table, one window "notification" (the toast window, made here and turned
// into a floating panel as the program itself does later, after the launcher
// mounts), and the application's dispatcher with two test commands:
// "emit_test_notice" raises a notice from the back end, "e2e_process_id"
// answers the program's process id (so the test finds its windows on the X
// server). The settings page's read of
// settings.json is the real one (a failure would raise an alert), and so are
// its Shortcuts tab's shortcut commands over keybindings.json (the system
// hot keys left out), and so are the search-mod and file-tools commands of
// the Search Mods and Filetools tabs. The lists of applications, custom
// commands and realms the tabs load are answered empty here, and the launcher
// page's emoji pastes are only recorded.
//
// The launcher page finds one row for any search: "Clipboard History" when
// the query holds "clip", "All Realms" when it holds "realms", else "Vantrel
// Notes". "view_all_realms" lists two realms, "Work" and "Home";
// "activate_realm_from_renderer" is only recorded, and
// "e2e_activated_realms" answers the record. With VANTREL_E2E_CLIPBOARD
// set to a folder, the clipboard history commands are the real ones over a
// keyed clipboard.db made there (its key in an in-memory key store) holding
// three text rows, and "e2e_clipboard_contents" answers the contents of the
// rows left, in id order. The notes
// view works on the real notes commands over the folder that
// VANTREL_E2E_NOTES_VAULT names, with the settings record at its defaults
// otherwise. The save chooser is a stand-in that answers the path in
// VANTREL_E2E_SAVE_PATH (nothing when unset), so no modal dialog waits for a
// person. A query beginning with "define " finds the dictionary's row, and
// `define_word` runs the real dictionary program. "e2e_download_video"
// {url, folder} starts the real media download job (the video argument
// list, no cookies) as the "Download Video" command does, with the
// downloader and converter from PATH. With VANTREL_E2E_REMINDERS set, the
// reminder commands are the real ones over the real reminders program (its
// store where REMINDCTL_STORE points); a query beginning with "r " finds
// the quick-reminder row and "view reminders" the entry of the list, and
// the Apple ID check and the permission report are stand-ins that allow
// reminders. With VANTREL_E2E_COLORS set to a folder, a query holding
// "colo" finds the "Color Picker" row; the colour commands are the real ones
// over a vantrel.db made there, the screen picker runs the stand-in sampler
// "huepick" of that folder, and "e2e_color_rows" answers the Colors rows as
// "name|value|palette id".
// With VANTREL_E2E_INSTANT_SEND set, window "main" (titled "Vantrel
// Launcher") holds the launcher page, the instant-send commands are the
// real ones over the desktop's pasteboard and keys, and
// "e2e_emit_instant_send" {text} sends the launcher the instant-send
// shortcut's hand-over of that text.
// With VANTREL_E2E_SUPERLINKS set to a folder, the superlink commands are the
// real ones over a vantrel.db made there (the folder is also the
// application-data folder of their icons) and an empty item index; a query
// holding "new superlink" finds the "Create Superlink" row and one holding
// "all superlinks" the "All Superlinks" row. "e2e_emit_web_finished"
// {url, favicon} emits "web-finished" as a finished page load of the in-app
// browser does.
// With VANTREL_E2E_HIDDEN set to a folder, window "main" holds the launcher
// page, the search is the real one over an item index holding the
// application "Safari" and the built-in entry "View Hidden Items", and the
// hidden-item commands are the real ones over a vantrel.db made there.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <memory>
#include <string>

#include "application_settings/app_settings_cell.h"
#include "builtins/catalog.h"
#include "builtins/notes_vault.h"
#include "clipboard/history.h"
#include "custom_commands/filetools.h"
#include "integrations/colors.h"
#include "integrations/colors_picker.h"
#include "integrations/in_app_browser.h"
#include "integrations/media_download.h"
#include "integrations/reminders.h"
#include "integrations/word_definitions.h"
#include "items/app_documents.h"
#include "items/items.h"
#include "mdb/clipboard_db.h"
#include "mdb/databases.h"
#include "mdb/main_db.h"
#include "platform/fake_key_store.h"
#include "runtime/app_handle_cell.h"
#include "runtime/cells.h"
#include "runtime/notices.h"
#include "runtime/renderer_action.h"
#include "commands/dispatcher.h"
#include "custom_commands/custom_commands.h"
#include "notifications/toast_commands.h"
#include "realms/hidden_items.h"
#include "realms/superlink_commands.h"
#include "search/search.h"
#include "search/search_state.h"
#include "permissions/permission_commands.h"
#include "settings/settings_commands.h"
#include "shortcut_handler/handler_state.h"
#include "shortcut_handler/shortcut_commands.h"
#include "runtime/task_pool.h"
#include "tests/e2e/e2e_app.h"
#include "tests/e2e/e2e_item_index.h"
#include "tests/e2e/rest_of_commands.h"
#include "window/window.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::shell;

// The hot keys are not registered with the system here.
class NoHotKeys : public shortcut_handler::HotKeys {
 public:
  void register_carbon_hotkeys() override {}
};

// The emoji the launcher page asked to paste, in order (main thread only):
// the test reads them instead of letting keys loose on the shared display.
nlohmann::json& pasted_emoji() {
  static nlohmann::json pasted = nlohmann::json::array();
  return pasted;
}

nlohmann::json& activated_realms() {
  static nlohmann::json activated = nlohmann::json::array();
  return activated;
}

// The shell's "dialog" plug-in as far as the notes view's save needs it.
class SaveChooserStandIn : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  bool handle(AppHandle&, std::string_view command, InvokeRequest request) override {
    if (command != "save") return false;
    const char* path = std::getenv("VANTREL_E2E_SAVE_PATH");
    path ? request.reply->resolve(std::string(path)) : request.reply->resolve(nullptr);
    return true;
  }
};

// The keyed history of VANTREL_E2E_CLIPBOARD, once opened.
mdb::ConnectionCell& clipboard_db() {
  static mdb::ConnectionCell cell;
  return cell;
}

// Opens (creating) clipboard.db in `dir` and stores the three rows.
bool open_clipboard_history(const fs::path& dir) {
  static platform::FakeKeyStore keys;
  fs::create_directories(dir / ".clipboard-images");
  auto opened = mdb::init_clipboard_db(dir, keys);
  if (!opened) {
    std::cerr << "clipboard.db: " << opened.error() << std::endl;
    return false;
  }
  auto rows = opened->execute(
      "INSERT INTO ClipboardItems (content, source, source_app_id, type, link, uat) VALUES "
      "('alpha first copy', 'Terminal', 'com.apple.Terminal', 'text', 0, 3000), "
      "('a needle in the text', 'Terminal', 'com.apple.Terminal', 'text', 0, 2000), "
      "('beta last copy', 'Terminal', 'com.apple.Terminal', 'text', 0, 1000)");
  if (!rows) {
    std::cerr << "clipboard rows: " << rows.error().message << std::endl;
    return false;
  }
  clipboard_db().set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
  return true;
}

// The contents of the history's rows in id order.
nlohmann::json clipboard_contents() {
  nlohmann::json contents = nlohmann::json::array();
  auto shared = clipboard_db().get();
  if (!shared) return contents;
  auto db = shared->lock();
  auto statement = db->prepare("SELECT content FROM ClipboardItems ORDER BY id");
  if (!statement) return contents;
  for (auto more = statement->step(); more && *more; more = statement->step()) {
    contents.push_back(statement->row().column_text(0));
  }
  return contents;
}

// vantrel.db of VANTREL_E2E_COLORS, once opened.
mdb::ConnectionCell& colors_db() {
  static mdb::ConnectionCell cell;
  return cell;
}

// vantrel.db of VANTREL_E2E_SUPERLINKS, once opened.
mdb::ConnectionCell& superlinks_db() {
  static mdb::ConnectionCell cell;
  return cell;
}

nlohmann::json color_rows() {
  nlohmann::json rows = nlohmann::json::array();
  auto shared = colors_db().get();
  if (!shared) return rows;
  auto db = shared->lock();
  auto statement = db->prepare("SELECT name || '|' || value || '|' || palette_id FROM Colors ORDER BY id");
  if (!statement) return rows;
  for (auto more = statement->step(); more && *more; more = statement->step()) {
    rows.push_back(statement->row().column_text(0));
  }
  return rows;
}

// vantrel.db of VANTREL_E2E_HIDDEN, once opened.
mdb::ConnectionCell& hidden_db() {
  static mdb::ConnectionCell cell;
  return cell;
}

// The item index of the hiding test: one application and the entry of the
// hidden items' view, as the start-up indexing writes them.
sorvane::Result<void> publish_hiding_index() {
  return vantrel::e2e::publish_item_index([](const sorvane::Index&, sorvane::IndexWriter& writer,
                                             const items::SearchFields& fields) -> sorvane::Result<void> {
    const std::string path = "/Applications/Safari.app";
    items::index_scanned_applications({items::AppRecord{.abbrev = "",
                                                        .bundle_id = "com.example.Safari",
                                                        .name = "Safari",
                                                        .display_name = "Safari",
                                                        .location = path,
                                                        .path = path,
                                                        .label = "Installed app"}},
                                      writer, fields);
    const nlohmann::json entry = {
        {"id", "vantrel-18"}, {"name", "View Hidden Items"}, {"name_raw", "view hidden items"}, {"kind", "Command"},
        {"type", "Vantrel"},  {"origin", "vantrel"},         {"icon", "view-hidden-items.webp"}};
    if (auto added = writer.add_document(builtins::builtin_record_to_document(entry, fields)); !added) {
      return sorvane::err(added.error().display());
    }
    return sorvane::ok();
  });
}

// "emit_test_notice" {text}: hands the text to the notice queue;
// "e2e_process_id": this process's id; the three list commands answer empty
// lists; "vantrel_search" answers one row (the notes row unless the query
// says otherwise); the realm commands of the "All Realms" view are stand-ins; "paste_emoji_text" is
// recorded and "e2e_pasted_emoji" answers the record; every other name goes
// to the application's dispatcher.
bool handle_command(InvokeRequest request) {
  if (request.command == "paste_emoji_text") {
    pasted_emoji().push_back(request.payload.value("emoji", nlohmann::json()));
    request.reply->resolve(nullptr);
    return true;
  }
  if (request.command == "e2e_pasted_emoji") {
    request.reply->resolve(pasted_emoji());
    return true;
  }
  if (request.command == "e2e_process_id") {
    request.reply->resolve(static_cast<long>(::getpid()));
    return true;
  }
  if (request.command == "get_all_applications_on_system") {
    request.reply->resolve(nlohmann::json::array());
    return true;
  }
  if (request.command == "all_custom_commands") {
    request.reply->resolve({{"commands", nlohmann::json::array()}, {"count", 0}, {"success", true}});
    return true;
  }
  const bool reminders = std::getenv("VANTREL_E2E_REMINDERS") != nullptr;
  if (reminders && request.command == "get_apple_id_signed_in_status") {
    request.reply->resolve(true);
    return true;
  }
  if (reminders && request.command == "get_macos_permissions_status_with_omit") {
    request.reply->resolve({{"reminders", true}});
    return true;
  }
  if (request.command == "vantrel_search" && !std::getenv("VANTREL_E2E_HIDDEN")) {
    const auto& search = request.payload.value("searchQuery", nlohmann::json());
    const std::string query = search.is_object() ? search.value("query", std::string()) : std::string();
    if (reminders && (query.starts_with("r ") || query == "view reminders")) {
      nlohmann::json row =
          query.starts_with("r ")
              ? nlohmann::json{{"name", query.substr(2)}, {"kind", "Quick Reminder"}, {"origin", "vantrel"}}
              : nlohmann::json{{"name", "View Reminders"}, {"kind", "Command"}, {"origin", "vantrel"}};
      request.reply->resolve({{"result_type", "search"}, {"data", {{{"item", row}, {"score", 10000}}}}});
      return true;
    }
    if (query.starts_with("define ")) {
      nlohmann::json row = {{"name", "Define \"" + query.substr(7) + "\""}, {"kind", "Lookup"}};
      request.reply->resolve({{"result_type", "search"}, {"data", {{{"item", row}, {"score", 1}}}}});
      return true;
    }
    if (std::getenv("VANTREL_E2E_SUPERLINKS") && query.find("superlink") != std::string::npos) {
      const char* name = query.find("all superlinks") != std::string::npos ? "All Superlinks" : "Create Superlink";
      nlohmann::json row = {{"name", name}, {"kind", "Command"}, {"origin", "vantrel"}};
      request.reply->resolve({{"result_type", "search"}, {"data", {{{"item", row}, {"score", 1}}}}});
      return true;
    }
    if (std::getenv("VANTREL_E2E_COLORS") && query.find("colo") != std::string::npos) {
      nlohmann::json row = {{"name", "Color Picker"}, {"kind", "Vantrel"}, {"origin", "vantrel"}};
      request.reply->resolve({{"result_type", "search"}, {"data", {{{"item", row}, {"score", 1}}}}});
      return true;
    }
    const bool clip = request.payload.dump().find("clip") != std::string::npos;
    nlohmann::json row = {
        {"name", clip ? "Clipboard History" : "Vantrel Notes"}, {"kind", "Vantrel"}, {"origin", "vantrel"}};
    if (query.find("realms") != std::string::npos)
      row = {{"name", "All Realms"}, {"kind", "Command"}, {"origin", "vantrel"}};
    request.reply->resolve({{"result_type", "search"}, {"data", {{{"item", row}, {"score", 1}}}}});
    return true;
  }
  if (request.command == "e2e_color_rows") {
    request.reply->resolve(color_rows());
    return true;
  }
  if (request.command == "e2e_clipboard_contents") {
    request.reply->resolve(clipboard_contents());
    return true;
  }
  if (request.command == "e2e_download_video") {
    static integrations::MediaDownloads downloads;
    integrations::start_media_download(
        integrations::MediaDownloadJob{request.payload.value("url", std::string()),
                                       request.payload.value("folder", std::string()), std::nullopt, false},
        integrations::program_media_env(runtime::handle_or_stop(), downloads));
    request.reply->resolve(nullptr);
    return true;
  }
  if (request.command == "view_all_realms") {
    auto realm = [](const char* id, const char* name) {
      return nlohmann::json{{"id", id}, {"name", name}, {"kind", "Realm"}, {"type", "Realm"}};
    };
    request.reply->resolve(nlohmann::json::array({realm("e2e-work", "Work"), realm("e2e-home", "Home")}));
    return true;
  }
  if (request.command == "activate_realm_from_renderer") {
    activated_realms().push_back(request.payload.value("realm", nlohmann::json()));
    request.reply->resolve(nullptr);
    return true;
  }
  if (request.command == "e2e_activated_realms") {
    request.reply->resolve(activated_realms());
    return true;
  }
  if (request.command == "get_all_realms") {
    request.reply->resolve({{"realms", nlohmann::json::array()}, {"success", true}});
    return true;
  }
  if (request.command == "e2e_emit_web_finished") {
    runtime::handle_or_stop().emit("web-finished", {{"url", request.payload.value("url", std::string())},
                                                    {"favicon", request.payload.value("favicon", std::string())}});
    request.reply->resolve(nullptr);
    return true;
  }
  if (request.command == "e2e_emit_instant_send") {
    nlohmann::json selection = {{"type", "text"}, {"data", request.payload.value("text", std::string())}};
    auto sent = runtime::serialize_renderer_action(runtime::handle_or_stop(), "keyboard-shortcut-activated",
                                                   nlohmann::json{{"action", "instant_send"}, {"data", selection}});
    sent ? request.reply->resolve(nullptr) : request.reply->reject(sent.error());
    return true;
  }
  if (request.command != "emit_test_notice") return commands::invoke_handler(std::move(request));
  const auto& text = request.payload.value("text", nlohmann::json());
  if (!text.is_string()) {
    request.reply->reject("emit_test_notice needs a text");
    return true;
  }
  runtime::emit_notification(text.get<std::string>());
  request.reply->resolve(nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  AppBuilder builder;
  builder.automation = vantrel::e2e::started_by_driver(argc, argv);
  vantrel::e2e::serve_application_pages(builder);
  auto temp = fs::temp_directory_path().string();
  builder.paths = {temp + "/vantrel-e2e-data", temp + "/vantrel-e2e-resources", temp, temp};
  builder.windows.push_back(vantrel::e2e::window("notification", "notification.html", "Vantrel", {360, 100}));
  builder.plugin(std::make_unique<SaveChooserStandIn>());
  auto& registry = commands::command_registry();
  builder.setup_routine([&registry](AppHandle& app) -> sorvane::Result<void> {
    runtime::APP_HANDLE.set(&app);
    // The picker emits to the application's windows: bound once they exist.
    if (std::getenv("VANTREL_E2E_HIDDEN")) {
      if (auto published = publish_hiding_index(); !published) return published;
      static search::SearchState search_state;
      // No launcher panel here: no preview, no in-app browser, no revert block.
      auto& hooks = search::search_hooks();
      hooks.launcher_preview_open.bind([] { return false; });
      hooks.launcher_browser_open.bind([] { return false; });
      hooks.launcher_revert_blocked.bind([] { return false; });
      search::bind_search_commands(registry,
                                   search::search_context(app, application_settings::APP_SETTINGS, search_state),
                                   [](std::function<void()> task) { runtime::run_on_blocking_pool(std::move(task)); });
    }
    if (std::getenv("VANTREL_E2E_REMINDERS")) {
      integrations::bind_reminder_commands(
          registry, {.programs_dir = []() -> sorvane::Result<fs::path> { return fs::path(VANTREL_E2E_PROGRAMS); },
                     .settings = &application_settings::APP_SETTINGS,
                     .app_handle = &app});
    }
    // The history's search results go to window "main" of this application.
    if (const char* dir = std::getenv("VANTREL_E2E_CLIPBOARD")) {
      static clipboard::ClipboardState clipboard_state;
      clipboard::ClipboardContext context;
      context.state = &clipboard_state;
      context.db = &clipboard_db();
      context.app = &app;
      static runtime::TextCell front_app;
      context.current_app = &front_app;
      context.images_dir = fs::path(dir) / ".clipboard-images";
      clipboard::bind_history_commands(registry, context);
    }
    if (const char* dir = std::getenv("VANTREL_E2E_COLORS")) {
      integrations::bind_color_picker_command(
          registry, app,
          {.sampler = [sampler = fs::path(dir) / "huepick"]() -> sorvane::Result<fs::path> { return sampler; }});
    }
    return sorvane::ok();
  });

  notifications::bind_toast_commands(registry);
  permissions::bind_permission_commands(registry);
  registry.bind<commands::args::ReadVantrelSettingsFile>(settings::read_vantrel_settings_file);
  auto record = application_settings::default_app_settings();
  if (const char* vault = std::getenv("VANTREL_E2E_NOTES_VAULT")) record.vault = vault;
  application_settings::APP_SETTINGS.set(std::move(record));
  registry.bind("load_app_settings", [](commands::CommandRequest request) {
    settings::load_app_settings(std::move(request), application_settings::APP_SETTINGS);
  });
  builtins::bind_notes_vault_commands(
      registry, builtins::program_notes_vault_context(application_settings::APP_SETTINGS, [](auto task) { task(); }));
  static NoHotKeys hot_keys;
  static shortcut_handler::ShortcutHooks shortcut_hooks{&hot_keys, [] {}, nullptr};
  static shortcut_handler::ShortcutHandlerState shortcut_state;
  shortcut_handler::bind_shortcut_commands(registry, shortcut_hooks, shortcut_state);
  custom_commands::bind_search_mod_commands(registry, custom_commands::program_search_mod_folder());
  custom_commands::bind_filetools_commands(registry, [] { return custom_commands::filetools_json_path(); });
  integrations::bind_word_definition_commands(
      registry, {.program = []() -> sorvane::Result<fs::path> { return fs::path(VANTREL_E2E_LEXLOOKUP); }});
  if (const char* dir = std::getenv("VANTREL_E2E_CLIPBOARD")) {
    if (!open_clipboard_history(dir)) return 1;
    // The search's results are sent to window "main": the launcher is there.
    builder.windows.insert(builder.windows.begin(), vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));
  }
  if (std::getenv("VANTREL_E2E_REMINDERS")) {
    // The reminders-loaded act goes to window "main": the launcher is there.
    builder.windows.insert(builder.windows.begin(), vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));
  }
  if (const char* dir = std::getenv("VANTREL_E2E_COLORS")) {
    auto opened = mdb::init_main_db(dir);
    if (!opened) {
      std::cerr << "vantrel.db: " << opened.error() << std::endl;
      return 1;
    }
    colors_db().set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
    // The pick's outcome is sent to window "main": the launcher is there.
    builder.windows.insert(builder.windows.begin(), vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));
    integrations::bind_color_commands(registry,
                                      {.main_db = &colors_db(), .settings = &application_settings::APP_SETTINGS});
  }
  if (const char* dir = std::getenv("VANTREL_E2E_SUPERLINKS")) {
    auto opened = mdb::init_main_db(dir);
    if (!opened) {
      std::cerr << "vantrel.db: " << opened.error() << std::endl;
      return 1;
    }
    superlinks_db().set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
    auto published =
        vantrel::e2e::publish_item_index([](const sorvane::Index&, sorvane::IndexWriter&,
                                            const auto&) -> sorvane::Result<void> { return sorvane::ok(); });
    if (!published) {
      std::cerr << "item index: " << published.error() << std::endl;
      return 1;
    }
    static realms::SuperlinkContext context;
    context.main_db = &superlinks_db();
    context.app_data = [folder = fs::path(dir)]() -> sorvane::Result<fs::path> { return folder; };
    realms::bind_superlink_commands(registry, runtime::blocking_pool(), context);
  }
  if (const char* dir = std::getenv("VANTREL_E2E_HIDDEN")) {
    auto opened = mdb::init_main_db(dir);
    if (!opened) {
      std::cerr << "vantrel.db: " << opened.error() << std::endl;
      return 1;
    }
    hidden_db().set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
    builder.windows.insert(builder.windows.begin(), vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));
    static realms::HiddenItemsContext hiding = realms::program_hidden_items_context();
    hiding.main_db = &hidden_db();
    realms::bind_hidden_item_commands(registry, hiding);
  }
  if (std::getenv("VANTREL_E2E_INSTANT_SEND")) {
    builder.windows.insert(builder.windows.begin(),
                           vantrel::e2e::window("main", "index.html", "Vantrel Launcher", {750, 440}));
    custom_commands::bind_builtin_instant_send_commands(
        registry, custom_commands::item_index_lists(items::item_index_cells()),
        custom_commands::desktop_instant_send_effects([] { integrations::apply_main_window_action(); }));
  }
  vantrel::e2e::refuse_the_rest_of_the_commands(registry);
  builder.invoke_handler(handle_command);

  return vantrel::e2e::run(std::move(builder), [](AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    if (auto toast = app.window("notification")) window::make_floating_panel(app, *toast);
  });
}
