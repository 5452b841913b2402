#pragma once
// The application menu as a model: top-level items, each with an optional
// submenu of items that carry an action selector ("terminate:", "hide:")
// and a key equivalent ("q"). The menu bar builds it; the launcher panel
// clears key equivalents so that keys typed into the launcher stay there.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace window {

struct MenuItem {
  std::string title = {};
  std::string action = {};  // a predefined item's selector; empty for the others
  std::string key_equivalent = {};
  std::optional<std::vector<MenuItem>> submenu = {};
  std::string id = {};  // an ordinary item's menu-event id
  bool enabled = true;
  bool separator = false;
};

struct AppMenu {
  std::mutex mutex;
  std::vector<MenuItem> items;
};

// The program's application menu.
AppMenu& application_menu();

// Walks the top-level items in order and, in each submenu, its items in
// order; the first item whose action is `selector` loses its key equivalent
// and the walk ends. Returns whether an item was found.
bool clear_menu_key_equivalents(AppMenu& menu, std::string_view selector);

}  // namespace window
