/*
 * Builds the whole menu bar as a local value and moves it into the shared model in one step, so
 * whoever takes the menu's mutex sees either the old bar or the complete new one. The settings
 * item passes through an optional hook first, and a failure there ends the build before the model
 * is touched.
 */
#include "window/app_menu_bar.h"

#include <utility>

#include "window/settings_windows.h"

namespace window {
namespace {

MenuItem predefined(std::string title, std::string action, std::string key = {}) {
  return MenuItem{.title = std::move(title), .action = std::move(action), .key_equivalent = std::move(key)};
}

MenuItem separator() { return MenuItem{.separator = true}; }

MenuItem submenu(std::string title, std::vector<MenuItem> items) {
  return MenuItem{.title = std::move(title), .submenu = std::move(items)};
}

}  // namespace

void build_app_menu_bar(MenusContext& context) {
  MenuItem settings{.title = "Settings...", .key_equivalent = kSettingsAccelerator, .id = "settings"};
  if (context.make_menu_item) {
    auto made = context.make_menu_item(std::move(settings));
    if (!made) {
      *context.out << "Failed to create settings menu item: " << made.error() << std::endl;
      return;
    }
    // The hook's item replaces the local one, which was moved from, so the bar shows whatever the
    // hook returned.
    settings = std::move(made).value();
  }
  std::vector<MenuItem> bar = {
      submenu("Vantrel", {predefined("About Vantrel", "orderFrontStandardAboutPanel:"), separator(),
                          std::move(settings), separator(), separator(), predefined("Hide Vantrel", "hide:", "h"),
                          predefined("Hide Others", "hideOtherApplications:", "alt+h"),
                          predefined("Show All", "unhideAllApplications:"), separator(),
                          predefined("Quit Vantrel", "terminate:", "q")}),
      submenu("Edit", {predefined("Undo", "undo:", "z"), predefined("Redo", "redo:", "shift+z"), separator(),
                       predefined("Cut", "cut:", "x"), predefined("Copy", "copy:", "c"),
                       predefined("Paste", "paste:", "v"), predefined("Select All", "selectAll:", "a")}),
      submenu("Window",
              {predefined("Minimize", "performMiniaturize:", "m"), predefined("Close Window", "performClose:", "w")}),
  };
  // Locked only now: the hook above runs without this non-recursive mutex held.
  std::lock_guard lock(context.menu.mutex);
  context.menu.items = std::move(bar);
}

void remove_help_menu(MenusContext& context) {
  if (!context.app.on_main_thread()) {
    *context.out << "Failed to get MainThreadMarker for removing Help menu" << std::endl;
    return;
  }
  std::lock_guard lock(context.menu.mutex);
  auto& items = context.menu.items;
  // Walks from the back so that the last match goes. A reverse iterator's base() points one past
  // its element, so std::next(it).base() is the element itself: for Help, Edit, Help the first
  // match is index 2, and index 2 is erased. Erasing invalidates the iterators, hence the
  // immediate return.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->title == "Help") {
      items.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace window
