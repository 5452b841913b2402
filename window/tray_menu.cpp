/*
 * Builds the tray icon and its menu and keeps the menu's launcher key in step with the keybindings
 * file. build_tray_menu makes the complete item list, which build_tray hands over with a new icon
 * and update_tray_launcher_accelerator puts on an existing one. A chosen item's id goes through
 * deliver_menu_event to the listeners, among them handle_menu_event. The MenusContext is captured
 * by reference, so it must outlive the icon and the listener.
 */
#include "window/tray_menu.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/program_stop.h"
#include "runtime/app_handle_cell.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/menu_events.h"

namespace window {

namespace tray = platform::shell::plugins;

std::optional<std::string> load_launcher_shortcut() {
  if (!runtime::app_handle()) return std::nullopt;
  auto path = platform::paths().resolve(platform::Folder::AppData, shortcut_handler::kKeybindingsFileName);
  if (!path) return std::nullopt;
  std::ifstream file(*path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // With exceptions off, malformed or empty text gives a discarded value, which is not an object,
  // so the next check covers bad syntax and a wrong top-level type alike.
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto entry = value.find("openVantrel");
  if (entry == value.end() || !entry->is_object()) return std::nullopt;
  auto accel = entry->find("accel");
  // The order matters: get_ref may be asked for a string only once the value is known to be one.
  if (accel == entry->end() || !accel->is_string() || accel->get_ref<const std::string&>().empty()) return std::nullopt;
  return shortcut_handler::normalize_accelerator_modifiers(accel->get_ref<const std::string&>());
}

std::vector<tray::MenuItem> build_tray_menu(const MenusContext& context,
                                            const std::optional<std::string>& accelerator) {
  using Item = tray::MenuItem;
  // Only the Open item depends on `accelerator`; with nullopt it stays in the menu without a key.
  return {
      Item{.id = "open_vantrel", .label = "Open Vantrel", .accelerator = accelerator},
      Item::separator_item(),
      Item{.id = "version_info", .label = "Vantrel v" + context.app.identity().version, .enabled = false},
      Item{.id = "manual", .label = "User Manual"},
      Item{.id = "twitter", .label = "Follow Vantrel"},
      Item{.id = "discord", .label = "Join our Discord"},
      Item::separator_item(),
      Item{.id = "check_updates", .label = "Check for updates..."},
      Item{.id = "settings", .label = "Settings...", .accelerator = "command+comma"},
      Item::separator_item(),
      Item{.id = "quit", .label = "Quit", .accelerator = "command+q"},
  };
}

sorvane::Result<void> build_tray(MenusContext& context, const std::optional<std::string>& accelerator) {
  platform::log_stream(platform::LogLevel::Info, *context.out)
      << "[vantrel] building the tray icon (production)" << std::endl;
  auto image = platform::paths().resolve(platform::Folder::Resources, kTrayImage);
  if (!image) platform::stop_program("the tray image cannot be located: " + image.error());
  // The decoded image is used for nothing else: the icon is passed on by name and folder, so this
  // check is what makes an undecodable file stop the program here.
  if (auto decoded = tray::decode_tray_image(*image); !decoded) {
    platform::stop_program("the tray image " + image->string() + " cannot be read: " + decoded.error());
  }
  // The flag lives in the context, so building the icon again adds no second listener; with two,
  // one click would run handle_menu_event twice.
  if (!context.tray_listener_attached) {
    context.tray_listener_attached = true;
    context.menu_listeners.add("handle_menu_event",
                               [&context](const std::string& id) { handle_menu_event(context, id); });
  }
  return tray::build_tray_icon(
      context.app, {.id = kTrayId,
                    .icon_name = kTrayIconName,
                    .icon_theme_path = image->parent_path(),
                    .tooltip = "Vantrel",
                    .menu = build_tray_menu(context, accelerator),
                    .menu_on_left_click = true,
                    .on_menu_event = [&context](const std::string& id) { deliver_menu_event(context, id); }});
}

bool get_tray_icon(MenusContext& context) { return tray::tray_icon_exists(context.app, kTrayId); }

void update_tray_launcher_accelerator(MenusContext& context) {
  if (!runtime::app_handle()) {
    *context.out << "[vantrel]: app handle not initialized, skipping menu update" << std::endl;
    return;
  }
  if (!get_tray_icon(context)) {
    *context.out << "[vantrel]: tray icon not found, skipping menu update" << std::endl;
    return;
  }
  // The shortcut is read from disk on each call, so the changed keybindings must be written before
  // this runs. A failure is only logged.
  if (auto set = tray::set_tray_menu(context.app, kTrayId, build_tray_menu(context, load_launcher_shortcut())); !set) {
    *context.err << "[vantrel]: failed to set tray menu: " << set.error() << std::endl;
    return;
  }
  *context.out << "[vantrel]: tray menu updated with new openVantrel accelerator" << std::endl;
}

}  // namespace window
