#pragma once
// The tray icon "vantrel_tray_menu" and its menu, top to bottom:
//
//   open_vantrel    Open Vantrel          the launcher's shortcut, when the
//                                         menu understands it
//   ---
//   version_info    Vantrel v<version>    greyed
//   manual          User Manual
//   twitter         Follow Vantrel
//   discord         Join our Discord
//   ---
//   check_updates   Check for updates...
//   settings        Settings...           command+comma
//   ---
//   quit            Quit                  command+q
//
// The icon is the symbolic "vantrel-symbolic.svg" of the resource folder,
// given to the panel by name with the resource folder as its theme folder,
// so the panel draws it in its own colour on light and dark panels alike.
// It ships with the program, so a missing or undecodable image stops it.
// Choosing an item is a menu event (menu_events.h) for every listener of the
// application.
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/plugins/tray.h"
#include "window/menus_context.h"

namespace window {

inline constexpr const char* kTrayId = "vantrel_tray_menu";
inline constexpr const char* kTrayIconName = "vantrel-symbolic";
inline constexpr const char* kTrayImage = "vantrel-symbolic.svg";

// The accelerator of "openVantrel" in keybindings.json, with side-specific
// modifiers made plain ("R_Option+Space" -> "alt+space"); none without an
// application, a readable JSON file, such an entry or a non-empty "accel".
std::optional<std::string> load_launcher_shortcut();

std::vector<platform::shell::plugins::MenuItem> build_tray_menu(const MenusContext& context,
                                                                const std::optional<std::string>& accelerator);

// Builds the icon (the shell's refusal is the result); the first build also
// makes handle_menu_event a listener of every menu event.
sorvane::Result<void> build_tray(MenusContext& context, const std::optional<std::string>& accelerator);

bool get_tray_icon(MenusContext& context);

// The existing icon's menu made again with the current launcher shortcut.
void update_tray_launcher_accelerator(MenusContext& context);

}  // namespace window
