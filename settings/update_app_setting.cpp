#include "settings/update_app_setting.h"

#include <atomic>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/app_handle_cell.h"
#include "runtime/error_reply.h"
#include "runtime/login_item.h"
#include "runtime/renderer_action.h"
#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_mirrors.h"
#include "application_settings/settings_load.h"
#include "commands/commands.h"
#include "runtime/task_pool.h"
#include "platform/preferences.h"
#include "platform/shell/plugins/tray.h"
#include "sorvane-common/json.h"

namespace settings {

using commands::CommandRequest;
namespace {

using application_settings::ApplicationSettings;
using application_settings::Appearance;
using application_settings::SettingChange;
using nlohmann::json;
using sorvane::Result;

constexpr std::string_view kTrayId = "vantrel_tray_menu";

std::atomic<bool> EXTERNAL_HDD_REINDEX_RUNNING{false};

// The work a change leaves for after the lock.
enum class FollowUp {
  None,
  ReindexBrowsers,
  AddIcloudDrive,
  RemoveIcloudDrive,
  AddCloudStorage,
  RemoveCloudStorage,
  ExternalDrivesEnabled,
  ExternalDrivesDisabled,
  TurnFileSearchOff,
  TurnFileSearchOn,
};

struct Applied {
  FollowUp follow_up = FollowUp::None;
  // Taken under the lock for TurnFileSearchOn.
  bool icloud = false;
  bool cloud_storage = false;
};

// --- conversions: each refuses with the kind's own text ---

// An integer is a JSON number written without fraction or exponent; the
// parser keeps those as signed or unsigned integers.
// A value built in code may hold a non-negative integer as signed.
bool is_negative_integer(const json& v) { return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0; }

Result<std::uint64_t> unsigned_integer(const json& v, std::uint64_t max, const char* refusal) {
  if (!v.is_number_integer() || is_negative_integer(v)) return sorvane::err(refusal);
  const auto n = v.get<std::uint64_t>();
  if (n > max) return sorvane::err(refusal);
  return n;
}

Result<void> convert(bool& field, const json& v) {
  if (!v.is_boolean()) return sorvane::err("Expected boolean");
  field = v.get<bool>();
  return sorvane::ok();
}

Result<void> convert_text(std::string& field, const json& v) {
  if (!v.is_string()) return sorvane::err("Expected string");
  field = v.get<std::string>();
  return sorvane::ok();
}

// The history length is a 32-bit count: a larger value is kept as the
// largest count, never as its low bits (4294967297 would otherwise prune the
// history to one entry).
Result<void> convert_history_length(std::uint32_t& field, const json& v) {
  if (is_negative_integer(v)) return sorvane::err("Value must be 0 or positive");
  if (!v.is_number_integer()) return sorvane::err("Expected integer");
  const auto n = v.get<std::uint64_t>();
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return sorvane::err("Expected integer");
  field = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  return sorvane::ok();
}

Result<void> convert_string_list(std::vector<std::string>& field, const json& v) {
  if (!v.is_array()) return sorvane::err("Expected array");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return sorvane::err("Expected array of strings");
    list.push_back(item.get<std::string>());
  }
  field = std::move(list);
  return sorvane::ok();
}

// Records read by the same rules as settings.json; `prefix` leads the
// reader's error text.
template <class T>
Result<void> convert_record(T& field, const json& v, std::string_view prefix) {
  auto read = sorvane::read_json_value<T>(v);
  if (!read) return sorvane::err(std::string(prefix) + read.error());
  field = std::move(read).value();
  return sorvane::ok();
}

Result<void> convert_size(application_settings::WindowSize& field, const json& v) {
  if (!v.is_object()) return sorvane::err("Expected object with width and height as f64");
  auto width = v.find("width");
  auto height = v.find("height");
  if (width == v.end() || height == v.end() || !width->is_number() || !height->is_number()) {
    return sorvane::err("Expected object with width and height as f64");
  }
  field = {width->get<double>(), height->get<double>()};
  return sorvane::ok();
}

// Stores the converted value into the field of the row's kind.
template <class T>
Result<void> convert_field(SettingChange kind, std::string_view key, T& field, const json& v) {
  using std::is_same_v;
  if constexpr (is_same_v<T, bool>) {
    return convert(field, v);
  } else if constexpr (is_same_v<T, std::string>) {
    return convert_text(field, v);
  } else if constexpr (is_same_v<T, std::uint64_t>) {
    auto n = unsigned_integer(v, std::numeric_limits<std::uint64_t>::max(), "Expected u64");
    if (!n) return n.take_err();
    field = *n;
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::uint32_t>) {
    if (kind == SettingChange::CbHistoryLength) return convert_history_length(field, v);
    auto n = unsigned_integer(v, std::numeric_limits<std::uint32_t>::max(), "Expected u32");
    if (!n) return n.take_err();
    field = static_cast<std::uint32_t>(*n);
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::uint8_t>) {
    auto n = unsigned_integer(v, 255, "Expected u8");
    if (!n) return n.take_err();
    field = static_cast<std::uint8_t>(*n);
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::optional<std::uint64_t>>) {
    if (v.is_null()) {
      field.reset();
      return sorvane::ok();
    }
    auto n = unsigned_integer(v, std::numeric_limits<std::uint64_t>::max(), "Expected u64 or null");
    if (!n) return n.take_err();
    field = *n;
    return sorvane::ok();
  } else if constexpr (is_same_v<T, std::vector<std::string>>) {
    if (kind == SettingChange::StringList) return convert_string_list(field, v);
    return convert_record(field, v, "Expected string array: ");
  } else if constexpr (is_same_v<T, std::vector<application_settings::VantrelMode>>) {
    return convert_record(field, v, "Invalid modeSelectOrder: ");
  } else if constexpr (is_same_v<T, application_settings::AISettings>) {
    return convert_record(field, v, "Invalid ai settings: ");
  } else if constexpr (is_same_v<T, application_settings::ApplicationPosition>) {
    return convert_record(field, v, "Invalid position: ");
  } else if constexpr (is_same_v<T, application_settings::CustomTheme>) {
    return convert_record(field, v, "Invalid " + std::string(key) + ": ");
  } else if constexpr (is_same_v<T, application_settings::WindowSize>) {
    return convert_size(field, v);
  } else if constexpr (is_same_v<T, std::optional<std::string>>) {
    // defaultRealm: a string is the realm id, anything else clears it.
    if (v.is_string()) {
      field = v.get<std::string>();
    } else {
      field.reset();
    }
    return sorvane::ok();
  } else {
    static_assert(sizeof(T) == 0, "a settings field type without a conversion");
  }
}

// Converts into the field named `name`; "Unknown setting: " for a name
// outside the changeable keys.
Result<void> convert_named(ApplicationSettings& s, std::string_view name, const json& v) {
  const auto* row = application_settings::find_setting_field(name);
  if (!row || row->change == SettingChange::NotChangeable) {
    return sorvane::err("Unknown setting: " + std::string(name));
  }
#define VANTREL_SETTINGS_CONVERT(key, type, def, missing, change)                  \
  if constexpr (SettingChange::change != SettingChange::NotChangeable) {           \
    if (name == #key) return convert_field(SettingChange::change, #key, s.key, v); \
  }
  VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_CONVERT)
#undef VANTREL_SETTINGS_CONVERT
  return sorvane::err("Unknown setting: " + std::string(name));
}

bool is_browser_key(std::string_view name) {
  static constexpr std::string_view kBrowsers[] = {"brave", "chrome", "edge",  "firefox", "helium",
                                                   "opera", "orion",  "safari", "vivaldi", "zen"};
  for (auto b : kBrowsers) {
    if (b == name) return true;
  }
  return false;
}

// "apply-theme" with the new theme when window "main" shows the appearance
// the theme is for, or when its appearance cannot be read.
void apply_theme_if_shown(const SettingChangeHooks& hooks, platform::shell::AppHandle* app,
                          const application_settings::CustomTheme& theme, Appearance theme_for) {
  if (!app || !app->window(runtime::kMainWindow)) return;
  const auto appearance = hooks.main_window_appearance(*app);
  if (appearance && *appearance != theme_for) return;
  auto data = application_settings::theme_to_json(theme);
  if (!data) {
    std::cerr << "[settings] Failed to send theme: " << data.error() << "\n";
    return;
  }
  if (auto sent = runtime::serialize_renderer_action(*app, "apply-theme", std::move(data).value()); !sent) {
    std::cerr << "[settings] Failed to send theme: " << sent.error() << "\n";
  }
}

// Steps 2 to 4, under the write lock.
Result<Applied> change_locked(ApplicationSettings& s, std::string_view name, const json& v,
                              const SettingChangeHooks& hooks) {
  Applied applied;
  platform::shell::AppHandle* app = hooks.app_handle();

  if (name == "autorun") {
    bool enable = false;
    if (auto c = convert(enable, v); !c) return c.take_err();
    if (!app) return sorvane::err("app handle not initialized");
    if (auto r = hooks.set_login_item(*app, enable); !r) return sorvane::err("failed to update autostart: " + r.error());
    s.autorun = enable;
    return applied;
  }

  // Values before the change, for the follow-ups that compare.
  const bool old_icloud = s.icloudDriveIndexed;
  const bool old_cloud = s.cloudStorageIndexed;
  const bool old_external = s.externalDrivesEnabled;
  const std::string old_fs_mode = s.fsMode;

  if (auto c = convert_named(s, name, v); !c) return c.take_err();

  if (name == "menuBarIcon") {
    if (app) {
      if (s.menuBarIcon) {
        if (!hooks.tray_exists(*app)) {
          if (auto built = hooks.build_tray(*app); !built) std::cerr << "CREATE_TRAY_ERR: " << built.error() << "\n";
        }
      } else if (hooks.tray_exists(*app)) {
        hooks.remove_tray(*app);
      }
    }
  } else if (name == "calcEnabled") {
    application_settings::CALC_ENABLED.store(s.calcEnabled, std::memory_order_relaxed);
  } else if (name == "defaultRealm") {
    // A slot not had in time keeps its old copy; the change still counts.
    application_settings::DEFAULT_REALM.try_set(s.defaultRealm, hooks.realm_wait);
  } else if (name == "icloudDriveIndexed") {
    application_settings::ICLOUD_INDEXING.store(s.icloudDriveIndexed, std::memory_order_release);
    if (old_icloud != s.icloudDriveIndexed) {
      applied.follow_up = s.icloudDriveIndexed ? FollowUp::AddIcloudDrive : FollowUp::RemoveIcloudDrive;
    }
  } else if (name == "cloudStorageIndexed") {
    application_settings::CLOUD_STORAGE_INDEXING.store(s.cloudStorageIndexed, std::memory_order_release);
    if (old_cloud != s.cloudStorageIndexed) {
      applied.follow_up = s.cloudStorageIndexed ? FollowUp::AddCloudStorage : FollowUp::RemoveCloudStorage;
    }
  } else if (name == "externalDrivesEnabled") {
    if (old_external != s.externalDrivesEnabled) {
      applied.follow_up = s.externalDrivesEnabled ? FollowUp::ExternalDrivesEnabled : FollowUp::ExternalDrivesDisabled;
    }
  } else if (name == "fsMode") {
    // Exact comparisons: "None" is not "none".
    if (old_fs_mode != "none" && s.fsMode == "none") {
      applied.follow_up = FollowUp::TurnFileSearchOff;
    } else if (old_fs_mode == "none" && s.fsMode != "none") {
      // File search back on: the documents removed when it went off come
      // back now rather than at the next start.
      applied.follow_up = FollowUp::TurnFileSearchOn;
      applied.icloud = s.icloudDriveIndexed;
      applied.cloud_storage = s.cloudStorageIndexed;
    }
  } else if (name == "appleNotesEnabled") {
    s.appleNotesEnabled = false;
  } else if (name == "lightTheme") {
    apply_theme_if_shown(hooks, app, s.lightTheme, Appearance::Light);
  } else if (name == "darkTheme") {
    apply_theme_if_shown(hooks, app, s.darkTheme, Appearance::Dark);
  } else if (is_browser_key(name)) {
    applied.follow_up = FollowUp::ReindexBrowsers;
  }
  return applied;
}

void start_external_drives(const SettingChangeHooks& hooks) {
  // Test and set in one step: two racing changes start one run.
  if (EXTERNAL_HDD_REINDEX_RUNNING.exchange(true, std::memory_order_acq_rel)) {
    std::cout << "[vantrel]: external HDD reindex already in progress, skipping" << std::endl;
    return;
  }
  // The guard is cleared exactly once: when the run ends, or when the task
  // fails or never runs.
  struct Guard {
    std::once_flag once;
    void clear() {
      std::call_once(once, [] { EXTERNAL_HDD_REINDEX_RUNNING.store(false, std::memory_order_release); });
    }
    ~Guard() { clear(); }
  };
  auto guard = std::make_shared<Guard>();
  auto add = hooks.add_external_drives;
  try {
    hooks.spawn([add, guard]() mutable {
      try {
        add([guard] { guard->clear(); });
      } catch (const std::exception& e) {
        guard->clear();
        std::cerr << "[vantrel]: external HDD reindex failed: " << e.what() << "\n";
      }
    });
  } catch (...) {
    guard->clear();
    throw;
  }
}

void run_follow_up(const Applied& applied, const SettingChangeHooks& hooks) {
  switch (applied.follow_up) {
    case FollowUp::None:
      return;
    case FollowUp::ReindexBrowsers:
      // On this thread, before the event and the reply. A deletion that
      // failed (or timed out) skips the re-index: it would add every
      // bookmark a second time.
      if (hooks.delete_item_docs_of_kind("Bookmark")) hooks.reindex_browsers();
      return;
    case FollowUp::AddIcloudDrive:
      hooks.spawn(hooks.index_icloud_drive_task);
      return;
    case FollowUp::RemoveIcloudDrive:
      hooks.spawn(hooks.unindex_icloud_drive_task);
      return;
    case FollowUp::AddCloudStorage:
      hooks.spawn(hooks.index_cloud_storage_task);
      return;
    case FollowUp::RemoveCloudStorage:
      hooks.spawn(hooks.unindex_cloud_storage_task);
      return;
    case FollowUp::ExternalDrivesEnabled:
      start_external_drives(hooks);
      return;
    case FollowUp::ExternalDrivesDisabled:
      hooks.spawn(hooks.remove_external_drives);
      return;
    case FollowUp::TurnFileSearchOff:
      hooks.spawn(hooks.unindex_files_task);
      return;
    case FollowUp::TurnFileSearchOn: {
      auto restart = hooks.restart_file_indexing;
      hooks.spawn([restart, icloud = applied.icloud, cloud = applied.cloud_storage] { restart(icloud, cloud); });
      return;
    }
  }
}

// The login item through the shell's autostart entry, as the plug-in makes it.
Result<void> shell_login_item(platform::shell::AppHandle& app, bool enable) {
  auto login_item = runtime::login_item_of(app);
  if (!login_item) return login_item.take_err();
  return enable ? login_item->enable() : login_item->disable();
}

std::optional<Appearance> shell_appearance(platform::shell::AppHandle&) {
  auto style = platform::interface_style();
  if (!style) return std::nullopt;
  return application_settings::appearance_from_style(style);
}

}  // namespace

SettingChangeHooks default_setting_change_hooks() {
  SettingChangeHooks h;
  h.app_handle = [] { return runtime::app_handle(); };
  h.set_login_item = shell_login_item;
  h.tray_exists = [](platform::shell::AppHandle& app) {
    return platform::shell::plugins::tray_icon_exists(app, std::string(kTrayId));
  };
  // Stand-in until the tray subsystem binds its builder (icon, menu, the
  // launcher shortcut's label).
  h.build_tray = [](platform::shell::AppHandle&) -> Result<void> {
    return sorvane::err("the tray menu is not available yet");
  };
  h.remove_tray = [](platform::shell::AppHandle& app) {
    if (auto r = platform::shell::plugins::remove_tray_icon(app, std::string(kTrayId)); !r) {
      std::cerr << "REMOVE_TRAY_ERR: " << r.error() << "\n";
    }
  };
  h.main_window_appearance = shell_appearance;
  // Stand-ins until the item index, the browser bridges and the file index
  // bind theirs: there is nothing indexed to remove or add.
  h.delete_item_docs_of_kind = [](std::string_view) -> Result<void> { return sorvane::ok(); };
  h.reindex_browsers = [] {};
  h.index_icloud_drive_task = [] {};
  h.unindex_icloud_drive_task = [] {};
  h.index_cloud_storage_task = [] {};
  h.unindex_cloud_storage_task = [] {};
  h.unindex_files_task = [] {};
  h.restart_file_indexing = [](bool, bool) {};
  h.add_external_drives = [](std::function<void()> done) { done(); };
  h.remove_external_drives = [] {};
  h.spawn = [](std::function<void()> task) { runtime::run_on_blocking_pool(std::move(task)); };
  return h;
}

SettingChangeHooks& setting_change_hooks() {
  static SettingChangeHooks* hooks = new SettingChangeHooks(default_setting_change_hooks());
  return *hooks;
}

bool external_hdd_reindex_running() { return EXTERNAL_HDD_REINDEX_RUNNING.load(std::memory_order_acquire); }

json update_app_setting_impl(std::string_view name, const json& new_value) {
  return update_app_setting_impl(name, new_value, setting_change_hooks());
}

json update_app_setting_impl(std::string_view name, const json& new_value, const SettingChangeHooks& hooks) {
  Result<Applied> applied = sorvane::err("");
  {
    auto guard = application_settings::APP_SETTINGS.write(hooks.settings_wait);
    if (!guard) return runtime::error_reply("Settings are loading...");
    applied = change_locked(**guard, name, new_value, hooks);
  }
  if (!applied) return runtime::error_reply(applied.error());

  run_follow_up(*applied, hooks);

  if (auto* app = hooks.app_handle()) {
    json data = {{"new_value", new_value}, {"setting_name", std::string(name)}};
    if (auto sent = runtime::serialize_renderer_action(*app, "update-app-setting", std::move(data)); !sent) {
      std::cerr << "[settings] Failed to send update-app-setting: " << sent.error() << "\n";
    }
  }
  return json{{"success", true}};
}

void update_app_setting(CommandRequest request) {
  auto args = decode_args<std::string, json>(request, "settingName", "newValue");
  if (!args) return commands::reject_args(std::move(request), args.error());
  auto& [name, value] = *args;
  commands::respond_json(std::move(request), update_app_setting_impl(name, value));
}

}  // namespace settings
