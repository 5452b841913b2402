/*
 * Looks up the panel kept under "main" and shows it as the key window, or hides the window of that
 * label after a wait.
 */
#include "window/panel_show.h"

#include <thread>

namespace window {

sorvane::Result<Panel> get_main_panel(LauncherContext& context) {
  std::lock_guard lock(context.state.panels_mutex);
  auto found = context.state.panels.find(kMainLabel);
  if (found == context.state.panels.end()) return sorvane::err(kPanelNotFound);
  return found->second;
}

bool show_panel(LauncherContext& context) {
  auto panel = get_main_panel(context);
  if (!panel) return false;
  // panels_mutex is already released here; the label comes from the panel returned, not from the
  // map.
  context.panels.show_as_key(context.app, panel->label);
  return true;
}

void hide_main_window_soon(LauncherContext& context) {
  std::this_thread::sleep_for(context.waits.before_hiding);
  if (auto main = context.app.window(kMainLabel)) main->hide();
}

}  // namespace window
