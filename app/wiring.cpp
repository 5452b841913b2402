#include "app/wiring.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "builtins/builtins.h"
#include "clipboard/clipboard.h"
#include "custom_commands/custom_commands.h"
#include "files/drive_index.h"
#include "files/file_index_tasks.h"
#include "files/files.h"
#include "integrations/integrations.h"
#include "items/items.h"
#include "onboarding/onboarding.h"
#include "platform/global_keys.h"
#include "raviziri/raviziri.h"
#include "realms/hidden_items.h"
#include "realms/realm_index.h"
#include "realms/realm_ledger.h"
#include "realms/realms.h"
#include "realms/superlink_template.h"
#include "search/command_history.h"
#include "search/search.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"

namespace app {
namespace {

// The item index's re-index, focus-loss clean-up, usage count and listings.
void wire_items(runtime::Services& services) {
  auto& maintenance = items::maintenance_hooks();
  // The crawls and the content extraction: the file index.
  files::bind_crawl_hooks(maintenance, files::program_crawl_steps());
  maintenance.remove_all_external_hdd_from_search_index_impl.bind(
      [] { files::remove_all_external_hdd_from_search_index_impl(files::program_drive_context()); });
  // The re-index crawls the files again: the realms hide the hidden ones
  // again after it.
  maintenance.load_hidden_items.bind([] { realms::load_hidden_items(); });
  // The launcher's focus loss drops a chord half pressed.
  maintenance.clear_pending_chords.bind([&state = shortcut_handler::shortcut_handler_state(services)] {
    shortcut_handler::reset_recognition_state(state);
  });
  // A launched file's content is re-read with the file index's extractors.
  items::usage_extractors().bind(items::UsageExtractors{
      .text = files::extract_text_file,
      .pdf = files::extract_pdf_text,
      .image = [](const std::string& path) { return files::ocr_image_file(path); },
  });
  items::append_command_history().bind([](const nlohmann::json& item) { (void)search::append_command_history(item); });
  items::custom_command_source().bind(custom_commands::item_command_source(custom_commands::program_context()));
}

// The file index tells the realms of the files it added and removed; a
// drive's indexing waits for the launcher page (the launcher panel's flag).
void wire_files(runtime::Services& services) {
  files::launcher_page_mounted().bind(
      [&flags = window::launcher_flags(services)] { return flags.ui_mounted.load(std::memory_order_acquire); });
  files::sync_realms_on_file_event().bind(
      [](const std::vector<files::RemovedPath>& removed, const std::vector<std::filesystem::path>& added) {
        realms::sync_realms_on_file_event(removed, added, realms::program_realm_index_context());
      });
}

// The superlinks' templates (the realms) and the in-app browser's window
// and flags (the launcher panel).
void wire_integrations(runtime::Services& services) {
  integrations::superlink_template_filler().bind(realms::fill_opened_superlink);
  auto& browser = integrations::browser_window_hooks();
  auto& flags = window::launcher_flags(services);
  browser.set_browser_open.bind([&flags](bool open) { flags.browser_open.store(open, std::memory_order_release); });
  browser.set_cede_focus_pending.bind(
      [&flags](bool pending) { flags.cede_focus_pending.store(pending, std::memory_order_release); });
  browser.open_with_system_opener.bind([](const std::string& target) { window::open_with_system_opener(target); });
  browser.monitor_for_open_position.bind([] { return window::monitor_for_open_position(); });
  browser.place_window_on_mouse_screen.bind(
      [](platform::shell::Window& opened, const std::optional<platform::MonitorInfo>& monitor) {
        return window::place_window_on_mouse_screen(opened, monitor);
      });
}

// The realm the launcher shows: the launcher panel.
void wire_realms(runtime::Services& services) {
  auto& activation = realms::activation_hooks();
  activation.set_active_realm.bind([](std::string realm_id) { window::set_active_realm(std::move(realm_id)); });
  activation.restore_default_realm.bind([] { window::restore_default_realm(); });
  activation.restore_default_realm_on_focus_loss.bind([&flags = window::launcher_flags(services)] {
    flags.restore_default_realm_pending.store(true, std::memory_order_release);
  });
}

// The file preview the search closes: the launcher panel, which keeps the
// focus while the user types (nothing to restore). The launcher's flags the
// search reads: the launcher panel's.
void wire_search(runtime::Services& services) {
  auto& hooks = search::search_hooks();
  hooks.close_file_preview.bind([] { window::close_quicklook_panel(false); });
  auto& flags = window::launcher_flags(services);
  hooks.launcher_preview_open.bind([&flags] { return flags.preview_open.load(std::memory_order_acquire); });
  hooks.launcher_browser_open.bind([&flags] { return flags.browser_open.load(std::memory_order_acquire); });
  hooks.launcher_revert_blocked.bind([&flags] { return flags.revert_blocked.load(std::memory_order_acquire); });
}

// The hot keys (raviziri), what a fired shortcut does and the tray's Open
// item (the launcher panel), and the pasteboard watcher started with the
// shortcuts (the clipboard, reading the front tab through the browsers).
void wire_shortcut_handler(runtime::Services& services) {
  // The process's hot keys, over the desktop's keys and the handler's
  // bindings.
  shortcut_handler::bind_hot_keys(
      services, services.state.make<raviziri::CarbonHotKeys>(
                    platform::global_keys(), shortcut_handler::shortcut_handler_state(services).registry,
                    [&app = services.app, &armed = clipboard::clipboard_state(services).instant_send_armed](
                        const std::string& name) { shortcut_handler::emit_shortcut_triggered(name, &app, armed); }));
  shortcut_handler::global_shortcut_hooks().dispatch_shortcut.bind(
      [actions = window::shortcut_actions(services)](const std::string& name) {
        shortcut_handler::dispatch_shortcut(actions, name);
      });
  shortcut_handler::bind_tray_launcher_accelerator(services, [] { window::update_tray_launcher_accelerator(); });
  shortcut_handler::global_shortcut_hooks().clipboard_watcher_loop.bind(clipboard::program_clipboard_watcher(
      services, {[](const std::string& name) { return integrations::browser_app_names(name); },
                 [](const std::string& name) { return integrations::active_tab_url(name); }}));
}

// The launcher panel's trigger realms and themes (the realms), browsers'
// front tabs and the in-app browser (the integrations), custom commands,
// and the search mod's output (the search).
void wire_window(runtime::Services& services) {
  auto& hooks = window::window_hooks();
  // The realm operations act on the program's application handle.
  const auto targets = [&app = services.app, &settings = services.settings] {
    realms::ActivationTargets targets;
    targets.app = &app;
    targets.active_realm = &realms::ACTIVE_REALM;
    targets.settings = &settings;
    targets.default_theme = &realms::DEFAULT_REALM_THEME;
    return targets;
  };
  hooks.apply_default_realm_theme.bind(
      [targets](bool dark) { realms::apply_default_realm_theme_task(targets(), dark); });
  hooks.normalize_trigger_url.bind([](const std::string& url) { return realms::normalize_trigger_url(url); });
  hooks.match_website_trigger.bind([&realm_db = services.databases.realm](const std::string& url) {
    return realms::match_website_trigger(realm_db, url);
  });
  hooks.emit_deactivate_realm.bind([targets] { realms::emit_deactivate_realm(targets()); });
  hooks.emit_apply_theme.bind([targets] { realms::emit_apply_theme(targets()); });
  hooks.browser_app_names.bind([](const std::string& name) { return integrations::browser_app_names(name); });
  hooks.active_tab_url.bind([](const std::string& name) { return integrations::active_tab_url(name); });
  hooks.close_in_app_browser.bind([] { integrations::close_in_app_browser(); });
  hooks.get_custom_command_by_id.bind(
      [](const std::string& id) { return custom_commands::get_custom_command_by_id_impl(id); });
  hooks.clear_search_mod_output.bind([&services] { search::clear_search_mod_output(services); });
}

// The memory relief (app/memory_relief.h) reaches the item index through its
// handles, read at each cycle.
void wire_memory_relief(runtime::Services& services) {
  auto relief = items::item_index_relief();
  services.memory_relief.index.bind({std::move(relief.try_lock_writer), std::move(relief.unlock_writer),
                                     std::move(relief.remove_unused_files), std::move(relief.item_index_set)});
}

// The word the first run speaks aloud: the built-ins.
void wire_onboarding() {
  onboarding::bind_say_word_task([](std::string word) { builtins::say_word_task(word); });
}

}  // namespace

void wire_subsystems(runtime::Services& services) {
  wire_items(services);
  wire_files(services);
  wire_integrations(services);
  wire_realms(services);
  wire_search(services);
  wire_shortcut_handler(services);
  wire_window(services);
  wire_onboarding();
  wire_memory_relief(services);
}

}  // namespace app
