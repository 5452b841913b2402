/*
 * Turns the name of a fired shortcut into calls on the function objects and pointers of
 * ShortcutActions. dispatch_shortcut first passes two gates, the running re-index and the open
 * preview, then tries the exact names and last the prefixes, handing the text after the prefix to
 * a helper. The helpers keep no state between calls: they ask the actions how things stand, write
 * their failure messages to the error stream and return early. read_realm_object does the database
 * work behind a realm_object action, and launch_application_by_id fits the launch_application one.
 */
#include "shortcut_handler/shortcut_dispatch.h"

#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "platform/app_launcher.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace shortcut_handler {
namespace {

namespace fs = std::filesystem;

struct ViewBinding {
  std::string_view name;
  std::string_view view;
};
// The size must match the rows. With a row too few, the last entry would hold two empty views, and
// an empty shortcut name would compare equal to it and open a view named "".
constexpr std::array<ViewBinding, 5> kViewBindings = {{
    {"emojiPicker", "emoji-picker"},
    {"colorPicker", "color-picker"},
    {"vantrelNotes", "vantrel-notes"},
    {"clipboardHistory", "clipboard-manager"},
    {"audioDevices", "audio-devices"},
}};

// read_realm_object fetches the columns by these names, so a column renamed or dropped here has to
// change there too.
constexpr std::string_view kRealmQuery =
    "SELECT realm_id, name, description, icon, theme_id, shortcut, item_count, iat, uat\n"
    "               FROM Realms WHERE realm_id = ?1";

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

void toggle_clipboard_history(const ShortcutActions& actions, std::ostream& out) {
  // Flipped in one step: two quick presses never read the same value.
  bool was = actions.clipboard_history_on->load();
  // A failed exchange, which the weak form may also report without a real conflict, loads the
  // current value into `was`, so the next round negates the fresh value. After success `was` is
  // the value that was replaced: true before gives enabled false.
  while (!actions.clipboard_history_on->compare_exchange_weak(was, !was)) {
  }
  const bool enabled = !was;
  actions.update_setting("clipboardHistoryEnabled", enabled);
  out << "TOGGLE CLIPBOARD HISTORY: enabled: " << std::boolalpha << enabled << std::endl;
}

void open_app_by_bundle_id(const ShortcutActions& actions, const std::string& id, std::ostream& err) {
  std::optional<platform::FrontApp> running;
  for (auto& app : actions.front->running()) {
    if (platform::application_key(app) == id) {
      running = std::move(app);
      break;
    }
  }
  // An application in front is hidden, so pressing the same shortcut again works as a toggle. The
  // key is compared on both sides, so another window of the same application in front also counts.
  if (running) {
    const auto front = actions.front->front();
    if (front && platform::application_key(*front) == id) {
      actions.front->hide(*running);
    } else {
      actions.front->activate(*running);
    }
  } else if (auto launched = actions.launch_application(id); !launched) {
    err << "[vantrel]: failed to launch application '" << id << "': " << launched.error() << std::endl;
  }
  // Runs after a failed launch as well. A window that does not exist counts as hidden here.
  if (actions.main_window_visible().value_or(false)) actions.hide_main_window();
}

// The command id names one folder right inside the commands folder.
bool safe_command_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void run_command_shortcut(const ShortcutActions& actions, const std::string& id, std::ostream& err) {
  auto folder = actions.commands_dir();
  if (!folder) {
    err << "[vantrel]: failed to resolve commands dir: " << folder.error() << std::endl;
    return;
  }
  const std::string key = trimmed(id);
  std::error_code ec;
  // For the id " c1 " the key is "c1" and the path ends in c1/command.json. Only the path is built
  // here; nothing is opened until the checks below have passed.
  const fs::path file = *folder / key / "command.json";
  // A refused id is reported as a command that does not exist.
  const bool inside = safe_command_id(key) &&
                      fs::weakly_canonical(file, ec).parent_path().parent_path() == fs::weakly_canonical(*folder, ec);
  if (!inside || !fs::exists(file, ec)) {
    err << "[vantrel]: command '" << id << "' not found" << std::endl;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves `in` failed. An empty file sets the fail bit on `text`
  // only, so it goes on to the parser as an empty string.
  if (!in || in.bad()) {
    err << "[vantrel]: failed to read command '" << id << "': could not read " << file.string() << std::endl;
    return;
  }
  auto parsed = actions.parse_custom_command(text.str());
  if (!parsed) {
    err << "[vantrel]: failed to parse command '" << id << "': " << parsed.error() << std::endl;
    return;
  }
  if (parsed->text && !is_blank(*parsed->text) && has_required_parameter(*parsed->text)) {
    actions.activate_custom_command(id);
    return;
  }
  actions.start_custom_command(id);
}

void activate_realm_shortcut(const ShortcutActions& actions, const std::string& id, std::ostream& err) {
  const auto active = actions.active_realm(kActiveRealmWait);
  // A busy lock gives no outer value and a missing realm no inner one; both count as not active,
  // so a visible launcher then stays open.
  const bool already_active = active && *active == id;
  const auto visible = actions.main_window_visible();
  if (!visible) return;
  auto realm = actions.realm_object(id, kRealmDatabaseWait);
  if (!realm) {
    switch (realm.error()) {
      case RealmRowError::NoDatabase: err << "[realm] Database not initialized" << std::endl; break;
      case RealmRowError::Busy: err << "[realm] Could not acquire database lock" << std::endl; break;
      case RealmRowError::NotFound: err << "[realm] Realm not found in database: " << id << std::endl; break;
    }
    // The page never hears of this realm: the back end does not switch to it.
    return;
  }
  // The page is told first, then the window changes, and the active realm is set last. A launcher
  // visible in another realm takes neither branch and just switches.
  actions.emit_activate_realm(std::move(*realm));
  if (*visible && already_active) {
    actions.hide_main_window();
  } else if (!*visible) {
    actions.toggle_launcher_plain();
  }
  actions.set_active_realm(id);
}

}  // namespace

// Scans from brace to brace and stops at the first required name. In "{a?} {b}" the first pair
// spans 0 to 3 and its name "a?" is optional, so the search resumes at 4, finds "b" between 5 and
// 7 and returns true.
bool has_required_parameter(std::string_view text) {
  std::size_t at = 0;
  for (;;) {
    const auto open = text.find('{', at);
    if (open == std::string_view::npos) return false;
    const auto close = text.find('}', open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const bool optional = !name.empty() && name.back() == '?';
    if (!is_blank(name) && !optional && name.find(':') == std::string_view::npos) return true;
    at = close + 1;
  }
}

void dispatch_shortcut(const ShortcutActions& actions, const std::string& name) {
  std::ostream& out = actions.out ? *actions.out : std::cout;
  std::ostream& err = actions.err ? *actions.err : std::cerr;
  // Tested before the preview, so a dropped shortcut leaves an open preview alone. A null flag
  // pointer counts as false, here and for the preview.
  if (actions.reindex_in_progress && actions.reindex_in_progress->load(std::memory_order_acquire)) {
    out << "[vantrel]: shortcut '" << name << "' deferred - reindexing in progress" << std::endl;
    return;
  }
  if (actions.preview_open && actions.preview_open->load(std::memory_order_acquire)) actions.close_preview();

  if (name == "openVantrel") {
    actions.toggle_launcher();
    return;
  }
  for (const auto& binding : kViewBindings) {
    if (name == binding.name) {
      if (name == "audioDevices") out << "Audio devices triggered!" << std::endl;
      actions.mode_shortcut_action(binding.view);
      return;
    }
  }
  if (name == "instantSend") {
    actions.arm_instant_send();
    actions.instant_send_capture();
  } else if (name == "toggleClipboardHistory") {
    toggle_clipboard_history(actions, out);
  } else if (name == "vantrelAI") {
    // Only the preview closing above.
  } else if (name.starts_with("app:")) {
    open_app_by_bundle_id(actions, name.substr(4), err);
  } else if (name.starts_with("cmd:")) {
    run_command_shortcut(actions, name.substr(4), err);
  } else if (name.starts_with("realm:")) {
    activate_realm_shortcut(actions, name.substr(6), err);
  } else {
    out << "[vantrel]: unknown shortcut: " << name << std::endl;
  }
}

sorvane::Result<void> launch_application_by_id(const std::string& id) {
  if (id == "iclouddrive") return sorvane::err("not available on this system");
  if (id == "Finder") {
    auto home = platform::paths().home_dir();
    if (!home) return sorvane::err(home.error());
    // Success means that xdg-open was started; how it ends is not looked at here.
    auto opener =
        platform::start_program({"xdg-open", {home->string()}}, {platform::Stdio::Null, platform::Stdio::Null, false});
    if (!opener) return sorvane::err(opener.error());
    return sorvane::ok();
  }
  return platform::launch_application(id);
}

sorvane::Result<nlohmann::json, RealmRowError> read_realm_object(mdb::ConnectionCell& realm_db, const std::string& id,
                                                                 std::chrono::milliseconds limit) {
  auto shared = realm_db.get();
  if (!shared) return sorvane::err(RealmRowError::NoDatabase);
  // `shared` is declared before the lock and the statement after it, so on return the statement
  // goes first, then the lock, and the hold on the connection last.
  auto db = shared->try_lock_for(limit);
  if (!db) return sorvane::err(RealmRowError::Busy);
  auto statement = (*db)->prepare(kRealmQuery);
  if (!statement || !statement->bind_text(1, id)) return sorvane::err(RealmRowError::NotFound);
  auto stepped = statement->step();
  if (!stepped || !*stepped) return sorvane::err(RealmRowError::NotFound);
  const auto row = statement->row();
  auto realm_id = row.get_text("realm_id");
  auto name = row.get_text("name");
  auto description = row.get_optional_text("description");
  auto icon = row.get_optional_text("icon");
  auto theme_id = row.get_optional_text("theme_id");
  auto shortcut = row.get_optional_text("shortcut");
  auto item_count = row.get_int("item_count");
  auto iat = row.get_int("iat");
  auto uat = row.get_int("uat");
  // These test whether the read worked, not whether the column is null: a null description passes
  // and becomes a JSON null below. A column that cannot be read is reported as NotFound, like a
  // missing row.
  if (!realm_id || !name || !description || !icon || !theme_id || !shortcut || !item_count || !iat || !uat) {
    return sorvane::err(RealmRowError::NotFound);
  }
  auto optional = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
  };
  return nlohmann::json{{"id", *realm_id},
                        {"name", *name},
                        {"description", optional(*description)},
                        {"icon", optional(*icon)},
                        {"theme_id", optional(*theme_id)},
                        {"shortcut", optional(*shortcut)},
                        {"item_count", *item_count},
                        {"iat", *iat},
                        {"uat", *uat}};
}

}  // namespace shortcut_handler
