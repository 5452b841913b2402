#pragma once
// The tray icon: an AppIndicator icon with a menu built in code. At most one
// icon per identifier. Every operation runs on the main thread; called from
// another thread it is performed there and the caller waits.
//
// Menu items carry an id, a label, an enabled state and an optional
// accelerator text ("command+comma", "alt+space": modifier names and one key
// joined by "+"); a text the parser does not accept leaves the item without
// one. Choosing an item calls the icon's menu-event handler with its id on
// the main thread. The indicator opens its menu on a left click as on a right
// click.
//
// The icon is named, not a picture: the panel looks the name up in the icon
// theme, with `icon_theme_path` searched first ("<name>.svg" directly in
// it). A name ending in "-symbolic" is drawn in the panel's own text colour,
// so one single-colour SVG suits light and dark panels.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform::shell {
class AppHandle;
}

namespace platform::shell::plugins {

struct MenuItem {
  std::string id = {};
  std::string label = {};
  bool enabled = true;
  std::optional<std::string> accelerator = {};
  bool separator = false;

  static MenuItem separator_item() { return MenuItem{.separator = true}; }
};

struct Accelerator {
  unsigned key = 0;        // a GDK key value
  unsigned modifiers = 0;  // GdkModifierType bits
};

// command/cmd/super/meta → Super; ctrl/control and cmdorctrl/commandorcontrol
// → Control; alt/option → Alt; shift. Case is ignored. None when the text is
// not modifiers and exactly one key (a double tap "double_tap:cmd" is not).
std::optional<Accelerator> parse_accelerator(std::string_view text);

using MenuEventHandler = std::function<void(const std::string& item_id)>;

struct TrayIconOptions {
  std::string id;
  std::string icon_name;                       // "vantrel-symbolic"
  std::filesystem::path icon_theme_path = {};  // a folder holding "<icon_name>.svg"
  std::string tooltip = {};
  std::vector<MenuItem> menu = {};
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event = {};
};

// Reads and decodes the image file `path` (SVG, PNG and the other formats
// the image loader knows): whether it can serve as an icon. Any thread.
sorvane::Result<void> decode_tray_image(const std::filesystem::path& path);

sorvane::Result<void> build_tray_icon(AppHandle& app, TrayIconOptions options);
bool tray_icon_exists(AppHandle& app, const std::string& id);
sorvane::Result<void> set_tray_menu(AppHandle& app, const std::string& id, std::vector<MenuItem> menu);
sorvane::Result<void> remove_tray_icon(AppHandle& app, const std::string& id);

// What the menu of an icon shows, top to bottom (separators have an empty
// id), and the choice of an item as a user would make it: for tests and
// diagnostics.
struct ShownMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::string accelerator;  // as GTK shows it, empty when none
  bool separator = false;
};
sorvane::Result<std::vector<ShownMenuItem>> shown_tray_menu(AppHandle& app, const std::string& id);
// The icon name and theme folder the indicator gives the panel.
struct ShownTrayIcon {
  std::string icon_name;
  std::string icon_theme_path;
};
sorvane::Result<ShownTrayIcon> shown_tray_icon(AppHandle& app, const std::string& id);
sorvane::Result<void> choose_tray_item(AppHandle& app, const std::string& id, const std::string& item_id);

}  // namespace platform::shell::plugins
