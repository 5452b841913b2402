/*
 * Turns window "main" into the launcher panel and reacts to what happens to it. Events travel in
 * two hops: the native delegate calls handle_panel_event, which emits a back-end event named after
 * the label, and the listeners registered by create_main_panel pass that on to the on_panel
 * functions or the focus hook. Delegate and listeners hold the context by reference, so it has to
 * outlive them. Focus loss is steered by the atomic flags in context.flags.
 */
#include "window/launcher_panel.h"

#include <cmath>
#include <utility>

#include "window/panel_show.h"
#include "window/placement.h"
#include "window/realm_slots.h"

namespace window {
namespace {

nlohmann::json number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr); }

// `done` is set whatever the menu holds at that moment, so key equivalents put into the menu after
// the first call stay.
void clear_once(LauncherContext& context, bool& done, const char* selector) {
  if (done) return;
  done = true;
  clear_menu_key_equivalents(context.menu, selector);
}

// The bits are added to the current mask, so the others survive: 0x08 with 0x80 added gives 0x88.
void add_style_bits(LauncherContext& context, const std::string& label, unsigned long bits) {
  context.panels.set_style_mask(context.app, label, context.panels.style_mask(context.app, label) | bits);
}

void listen_to_panel_events(LauncherContext& context) {
  auto& app = context.app;
  // An earlier call's listeners go: each event is handled once.
  for (auto id : context.state.listeners) app.unlisten(id);
  context.state.listeners = {
      app.listen("main_panel_did_become_key",
                 [&context](const nlohmann::json&) { context.hooks.launcher_focused.run(); }),
      app.listen("main_panel_did_resign_key", [&context](const nlohmann::json&) { on_panel_resigned_key(context); }),
      app.listen("main_panel_did_move", [&context](const nlohmann::json&) { on_panel_moved(context); }),
      app.listen("main_panel_did_resize",
                 [&context](const nlohmann::json& payload) { on_panel_resized(context, payload); }),
  };
}

}  // namespace

void create_main_panel(LauncherContext& context, bool show_now) {
  auto& app = context.app;
  auto window = app.window(kMainLabel);
  if (!window) {
    *context.out << "Window " << kMainLabel << " does not exist, creating it..." << std::endl;
    auto built = app.create_window(context.fallback_window());
    // Stopping here leaves the menu keys, the panel registry and an earlier call's listeners as
    // they were.
    if (!built) {
      *context.out << "ERR_MESSAGE: Failed to create window: " << built.error() << std::endl;
      return;
    }
    window = std::move(*built);
  }
  const std::string label = window->label();

  // Command-Q and Command-H typed into the launcher stay in the launcher.
  clear_once(context, context.state.terminate_cleared, "terminate:");
  clear_once(context, context.state.hide_cleared, "hide:");

  // Registration waits for a successful conversion, so a failure adds no panel entry.
  if (auto converted = context.panels.convert(app, label); !converted) {
    *context.out << "ERR_MESSAGE: Failed to create window: " << converted.error() << std::endl;
    return;
  }
  {
    // The lock covers the map write alone and is released before the calls below; show_panel needs
    // this entry to find the panel.
    std::lock_guard lock(context.state.panels_mutex);
    context.state.panels[label] = Panel{label, window};
  }
  context.panels.set_level(app, label, kStatusWindowLevel);
  context.panels.set_collection_behavior(app, label, kFullScreenAuxiliary);
  context.panels.set_style_mask(app, label, kPanelStyle);
  context.panels.set_delegate(app, label,
                              [&context, label](std::string_view event) { handle_panel_event(context, label, event); });
  // The panel is on every workspace once converted.
  window->set_resizable(false);
  add_vibrancy_view(context, label);
  context.panels.clear_background(app, label, kCornerRadius);

  // A failed placement is ignored: the panel is still shown and focused, wherever it stands.
  if (show_now) {
    (void)place_window_on_mouse_screen(context, *window, std::nullopt);
    show_panel(context);
    window->focus();
  }
  listen_to_panel_events(context);
}

void add_vibrancy_view(LauncherContext& context, const std::string& label) {
  context.panels.add_vibrancy_view(context.app, label);
}

void handle_panel_event(LauncherContext& context, const std::string& label, std::string_view event) {
  auto& app = context.app;
  if (event == "window_did_move" || event == "window_did_resize") {
    auto window = app.window(label);
    if (!window) return;
    // Window positions count down from the top, the frame up from the bottom. On a screen 1080
    // high, a window 112 high at y 237.5 is reported with y = 1080 - 237.5 - 112 = 730.5.
    auto frame = window_frame(context, *window);
    if (!frame) return;
    if (event == "window_did_move") {
      app.emit(label + "_panel_did_move", {{"x", number(frame->x)}, {"y", number(frame->y)}});
    } else {
      app.emit(label + "_panel_did_resize", {{"width", number(frame->width)}, {"height", number(frame->height)}});
      add_style_bits(context, label, platform::shell::kStyleNonActivatingPanel);
    }
  } else if (event == "window_did_become_key") {
    // Set before the event goes out, so listeners already find the panel non-activating.
    add_style_bits(context, label, platform::shell::kStyleNonActivatingPanel);
    app.emit(label + "_panel_did_become_key", nullptr);
  } else if (event == "window_did_resign_key") {
    app.emit(label + "_panel_did_resign_key", nullptr);
  }
}

void on_panel_moved(LauncherContext& context) {
  auto panel = get_main_panel(context);
  // Moves of a hidden panel are skipped, so they don't replace the place where the user last saw
  // it.
  if (!panel || !panel->window->is_visible()) return;
  if (auto main = context.app.window(kMainLabel)) remember_panel_position(context, *main);
}

void on_panel_resigned_key(LauncherContext& context) {
  auto main = context.app.window(kMainLabel);
  // Returning here also leaves `reloaded` and a pending realm restore untouched, for a later focus
  // loss without a preview.
  if (context.flags.preview_open.load(std::memory_order_acquire)) {
    // The preview the launcher opened is in front: the launcher stays.
    if (main && main->is_visible()) main->focus();
    return;
  }
  // An open browser prevents the release and the hiding, but not the steps after this block.
  if (!context.flags.browser_open.load(std::memory_order_acquire)) {
    // The task holds a reference to the hook list, which must live until the task ends; it may
    // still be running when the window is hidden below.
    context.pool.spawn([&steps = context.release_launcher_state] { steps.run(); });
    if (context.flags.vanishable.load(std::memory_order_acquire) && main) main->hide();
  }
  context.flags.reloaded.store(false, std::memory_order_release);
  // The exchange reads and clears the request in one step, so each request is served once. A
  // failed emission below does not set it again.
  if (context.flags.restore_default_realm_pending.exchange(false, std::memory_order_acq_rel)) {
    restore_default_realm(context);
    if (auto sent = emit_act(context, "reset_ui"); !sent) *context.out << "EMIT_ERR: " << sent.error() << std::endl;
  }
}

}  // namespace window
