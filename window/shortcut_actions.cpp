/*
 * Carries out what a fired shortcut does to the launcher, with each action branching on whether
 * window "main" is visible. A view shortcut looks up its row in a fixed table, compares the
 * current mode with it, then hides, refocuses or shows the panel. Instant send either notifies the
 * page or captures the front application's selection through the hooks. A custom command makes
 * sure the launcher is up before its reply is sent.
 */
#include "window/shortcut_actions.h"

#include <array>

#include "runtime/app_state.h"
#include "runtime/renderer_action.h"
#include "window/launcher_toggle.h"
#include "window/panel_show.h"
#include "window/placement.h"

namespace window {
namespace {

constexpr std::array<ViewShortcut, 5> kViews = {{
    {"emoji-picker", "emoji_picker", "EMOJI PICKER ACTIVATED", false},
    {"color-picker", "color_picker", "COLOR PICKER ACTIVATED", false},
    {"vantrel-notes", "vantrel_notes", "VANTREL NOTES ACTIVATED", true},
    {"clipboard-manager", "clipboard_history", "CLIPBOARD HISTORY ACTIVATED", true},
    {"audio-devices", "audio_devices", "AUDIO DEVICES ACTIVATED", false},
}};

}  // namespace

// Matches the whole name exactly. The pointer refers to the static table, so callers may keep it;
// a name with no row gives null.
const ViewShortcut* view_shortcut(std::string_view view) {
  for (const auto& row : kViews) {
    if (view == row.view) return &row;
  }
  return nullptr;
}

void mode_shortcut_action(LauncherContext& context, const ViewShortcut& row) {
  *context.out << row.message << std::endl;
  auto& app = context.app;
  auto main = app.window(kMainLabel);
  auto state = app.state<runtime::AppState>();
  if (!main || !get_main_panel(context) || !state) return;
  main->eval_script(kHideScreen);
  bool visible = false, in_view = false;
  {
    // Visibility and mode are read under one lock and the lock is dropped before the panel calls
    // below, which work from the copies.
    std::lock_guard lock(state->mutex);
    visible = main->is_visible();
    // An unset mode counts as the search results, so it never equals one of the table's views and
    // the shortcut opens its view.
    const std::string mode = runtime::CURRENT_MODE.get().value_or(runtime::kSearchResultsMode);
    if (row.mode_line)
      *context.out << "current_mode=" << mode << ", is_visible=" << std::boolalpha << visible << std::endl;
    in_view = mode == row.view;
  }
  if (visible && in_view) {
    // The page takes "screen-hidden" off itself when it shows again.
    context.panels.order_out(app, kMainLabel);
    return;
  }
  if (visible) {
    main->focus();
  } else {
    show_panel(context);
  }
  (void)runtime::serialize_renderer_action(app, "keyboard-shortcut-activated", nlohmann::json{{"action", row.action}});
  main->eval_script(kShowScreen);
  position_launcher(context);
}

void instant_send_capture(LauncherContext& context) {
  auto main = context.app.window(kMainLabel);
  if (!main) return;
  if (main->is_visible()) {
    (void)runtime::serialize_renderer_action(context.app, "instant-send");
    return;
  }
  if (auto failed = context.hooks.stash_clipboard()) *context.err << "set_stash error: " << *failed << std::endl;
  // When the keystroke could not be sent, the pasteboard still has its earlier text, which must
  // not be stored as the selection.
  if (!context.hooks.send_copy_chord()) return;
  auto text = context.hooks.read_pasteboard_text();
  if (!text) {
    *context.err << "Failed to read clipboard: " << text.error() << std::endl;
    return;
  }
  context.hooks.store_selection(std::move(*text));
}

void activate_custom_command_via_shortcut_impl(LauncherContext& context, const std::string& id) {
  auto main = context.app.window(kMainLabel);
  if (!main) return;
  // The toggle would hide a launcher that is already visible, so it runs just for a hidden one.
  if (!main->is_visible()) toggle_launcher(context);
  nlohmann::json reply = context.hooks.get_custom_command_by_id.get()(id);
  (void)runtime::serialize_renderer_action(context.app, "activate_custom_command_via_shortcut",
                                           nlohmann::json{{"custom_command", std::move(reply)}});
}

}  // namespace window
