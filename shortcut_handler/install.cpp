#include "items/items.h"
#include "runtime/task_pool.h"
#include "shortcut_handler/shortcut_handler.h"

namespace shortcut_handler {

ShortcutHooks& shortcut_hooks() {
  static auto* hooks = new ShortcutHooks();
  return *hooks;
}

void bind_hot_keys(HotKeys& hot_keys) { shortcut_hooks().hot_keys.bind(&hot_keys); }

void bind_tray_launcher_accelerator(std::function<void()> update) {
  shortcut_hooks().update_tray_launcher_accelerator.bind(std::move(update));
}

void install_shortcut_handler(runtime::Services& services) {
  bind_shortcut_commands(services.commands, shortcut_hooks());
}

void spawn_shortcut_registration(runtime::TaskPool& pool) {
  pool.spawn([] {
    ensure_keybindings_file();
    load_and_register_shortcuts();
  });
}

}  // namespace shortcut_handler
