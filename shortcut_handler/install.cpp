#include <atomic>

#include "clipboard/clipboard.h"
#include "custom_commands/custom_commands.h"
#include "items/items.h"
#include "platform/paths.h"
#include "realms/realms.h"
#include "runtime/cells.h"
#include "runtime/lifecycle.h"
#include "runtime/renderer_action.h"
#include "runtime/task_pool.h"
#include "settings/settings.h"
#include "shortcut_handler/shortcut_dispatch.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"

namespace shortcut_handler {
namespace {

// The dispatcher's actions over the program's launcher, settings, realms,
// clipboard, custom commands and desktop.
ShortcutActions program_actions(runtime::Services& services) {
  ShortcutActions actions;
  actions.toggle_launcher = [] { window::toggle_launcher(); };
  actions.toggle_launcher_plain = [] { window::toggle_launcher_plain(); };
  actions.mode_shortcut_action = [](std::string_view view) { window::mode_shortcut_action(view); };
  actions.instant_send_capture = [] { window::instant_send_capture(); };
  actions.activate_custom_command = [](const std::string& id) { window::activate_custom_command_via_shortcut_impl(id); };
  actions.close_preview = [&app = services.app] { app.post_to_main([] { window::close_quicklook_panel(false); }); };
  actions.set_active_realm = [](std::string id) { window::set_active_realm(std::move(id)); };
  actions.main_window_visible = [] { return window::main_window_visible(); };
  actions.hide_main_window = [] { window::hide_main_window(); };
  actions.active_realm = [](std::chrono::milliseconds limit) { return realms::ACTIVE_REALM.try_get(limit); };
  actions.update_setting = [&services](const std::string& key, nlohmann::json value) {
    // The reply is not needed: a refused change keeps the old setting.
    (void)settings::update_app_setting_impl(key, value,
                                            settings::SettingUpdate{services.setting_changes, &services.app,
                                                                    services.settings});
  };
  actions.clipboard_history_on = &clipboard::CLIPBOARD_HISTORY_ON;
  actions.arm_instant_send = [] { clipboard::INSTANT_SEND_ARMED_AT.record(); };
  actions.realm_object = [&realm_db = services.databases.realm](const std::string& id,
                                                                std::chrono::milliseconds limit) {
    return read_realm_object(realm_db, id, limit);
  };
  actions.emit_activate_realm = [&app = services.app, &pool = services.pool](nlohmann::json realm) {
    pool.spawn([&app, realm = std::move(realm)] {
      app.emit(runtime::kRendererActionEvent, runtime::to_json({"activate_realm", realm}));
    });
  };
  actions.front = &platform::desktop_front_windows();
  actions.launch_application = launch_application_by_id;
  actions.commands_dir = [] { return platform::paths().resolve(platform::Folder::AppData, "commands"); };
  actions.parse_custom_command = [](const std::string& text) -> sorvane::Result<CommandParameters> {
    auto command = custom_commands::parse_custom_command(text);
    if (!command) return sorvane::err(command.error());
    const auto& execution = command->execution;
    if (execution.mode == "shell") return CommandParameters{execution.shell};
    if (execution.mode == "script") return CommandParameters{execution.template_};
    return CommandParameters{};
  };
  // From a shortcut a command runs without parameter values.
  actions.start_custom_command = [](const std::string& id) { custom_commands::start_custom_command(id, std::nullopt); };
  actions.reindex_in_progress = &items::REINDEX_IN_PROGRESS;
  actions.preview_open = &runtime::PREVIEW_OPEN;
  return actions;
}

}  // namespace

ShortcutHooks& shortcut_hooks() {
  static ShortcutHooks hooks;
  return hooks;
}

void bind_hot_keys(HotKeys& hot_keys) { shortcut_hooks().hot_keys = &hot_keys; }

void bind_tray_launcher_accelerator(std::function<void()> update) {
  shortcut_hooks().update_tray_launcher_accelerator = std::move(update);
}

void install_shortcut_handler(runtime::Services& services) {
  bind_shortcut_commands(services.commands, shortcut_hooks());
  global_shortcut_hooks().dispatch_shortcut = [actions = program_actions(services)](const std::string& name) {
    dispatch_shortcut(actions, name);
  };
  // The file is repaired, then loaded once per process; the end of the first
  // run does both itself.
  services.lifecycle.add(runtime::Phase::Ready, "keybindings", [&pool = services.pool] {
    if (runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) return;
    pool.spawn([] {
      ensure_keybindings_file();
      load_and_register_shortcuts();
    });
  });
}

}  // namespace shortcut_handler
