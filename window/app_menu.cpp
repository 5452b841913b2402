/*
 * Holds the process-wide menu model and clears a single key equivalent in it under the model's
 * mutex.
 */
#include "window/app_menu.h"

namespace window {

AppMenu& application_menu() {
  // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
  static auto* menu = new AppMenu();
  return *menu;
}

bool clear_menu_key_equivalents(AppMenu& menu, std::string_view selector) {
  std::lock_guard lock(menu.mutex);
  for (auto& top : menu.items) {
    if (!top.submenu) continue;
    for (auto& item : *top.submenu) {
      if (item.action == selector) {
        item.key_equivalent.clear();
        return true;
      }
    }
  }
  return false;
}

}  // namespace window
