/*
 * Converts a window into a floating panel by its label, then applies style and collection behavior
 * only if the conversion succeeded.
 */
#include "window/floating_panel.h"

namespace window {

void make_floating_panel(platform::shell::Panels& panels, platform::shell::AppHandle& app,
                         const platform::shell::Window& window) {
  const auto& label = window.label();
  if (!panels.make_floating(app, label)) return;
  panels.set_style_mask(app, label, kFloatingPanelStyle);
  panels.set_collection_behavior(app, label, kFloatingPanelCollection);
}

}  // namespace window
