#include "window/launcher_toggle.h"

#include <thread>
#include <utility>

#include "runtime/renderer_action.h"
#include "runtime/required.h"
#include "window/panel_show.h"
#include "window/placement.h"
#include "window/realm_slots.h"

namespace window {
namespace {

std::optional<std::string> slot_id(realms::RealmSlot& slot) {
  auto held = slot.try_get(std::chrono::milliseconds(0));
  if (!held) return std::nullopt;
  return *held;
}

std::string debug_form(const std::optional<std::string>& id) {
  return id ? "Some(\"" + *id + "\")" : std::string("None");
}

// The realm an application or website trigger names, or none.
std::optional<std::string> triggered_realm(LauncherContext& context) {
  auto app_name = runtime::required(context.current_app, "current_app").try_get(context.waits.current_app);
  if (!app_name || app_name->empty() || *app_name == runtime::kUnknownText) return std::nullopt;

  std::optional<std::string> app_id;
  if (context.front) {
    // The application's desktop id, else its window class.
    if (auto front = context.front->front(); front && !platform::application_key(*front).empty()) {
      app_id = platform::application_key(*front);
    }
  }
  if (app_id) {
    if (auto realm = context.hooks.app_trigger_realm(*app_id)) return realm;
  }
  if (!context.hooks.browser_app_names.get()(*app_name)) return std::nullopt;
  auto read = context.tab_reader->read(*app_name, context.waits.tab_url);
  if (!read.answered) {
    *context.err << "[realm-trigger] URL fetch timed out for " << *app_name << std::endl;
    return std::nullopt;
  }
  if (!read.url) return std::nullopt;
  const std::string normalized = context.hooks.normalize_trigger_url.get()(*read.url);
  if (normalized.empty()) return std::nullopt;
  return context.hooks.match_website_trigger.get()(normalized);
}

// Steps before the realm decision: the first run, window "main" and the
// panel. False when the toggle stops there.
bool launcher_ready(LauncherContext& context) {
  if (runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) return false;
  *context.out << kPressLine << std::endl;
  if (!context.app.window(kMainLabel)) {
    *context.err << "[vudovovudi] main window not found" << std::endl;
    return false;
  }
  if (!get_main_panel(context)) {
    *context.err << "[vudovovudi] panel not found" << std::endl;
    return false;
  }
  return true;
}

// The panel shown or hidden; the shown task started after showing.
void show_or_hide(LauncherContext& context, bool refresh_url) {
  auto& app = context.app;
  auto main = app.window(kMainLabel);
  if (!main) return;
  if (auto browser = app.window(kBrowserLabel)) {
    // With the in-app browser open the focus decides: a launcher the user
    // is in goes, one left behind comes to the front.
    const bool focused = main->state().focused || browser->state().focused;
    if (main->is_visible() && focused) {
      context.panels.order_out(app, kMainLabel);
      context.pool.spawn([&context] { hide_main_window_soon(context); });
      return;
    }
    main->show();
    show_panel(context);
    context.panels.order_front(app, kMainLabel);
    context.panels.show_as_key(app, kMainLabel);
    return;
  }
  if (main->is_visible()) {
    context.panels.order_out(app, kMainLabel);
    return;
  }

  // Without readable settings the pointer's monitor serves.
  bool use_pointer = true;
  if (auto settings = context.settings.read()) use_pointer = (*settings)->openPosition != "primary";
  const auto primary = flagged_primary_monitor(context);
  (void)place_on_monitor(context, *main, !use_pointer && primary ? primary : monitor_under_pointer(context));
  // A mode never set counts as the search view.
  const auto mode = runtime::CURRENT_MODE.get();
  const bool reset_view = mode && *mode != runtime::kSearchResultsMode;
  show_panel(context);
  context.pool.spawn([&context, reset_view, refresh_url] { launcher_shown_task(context, reset_view, refresh_url); });
}

}  // namespace

void toggle_launcher(LauncherContext& context) {
  if (!launcher_ready(context)) return;
  auto main = context.app.window(kMainLabel);
  const auto default_id = slot_id(context.default_realm);
  const auto active_id = slot_id(context.active_realm);
  *context.out << "The default realm ID is " << debug_form(default_id) << std::endl;
  const bool visible = main->is_visible();

  bool decided = false;
  if (auto triggered = triggered_realm(context)) {
    // A slot busy beyond its limit: the trigger is ignored this time.
    if (auto held = context.active_realm.try_get(context.waits.trigger_active_realm)) {
      if (*held != triggered) set_active_realm(context, std::move(*triggered));
      decided = true;
    }
  }
  if (!decided && !default_id) {
    if (active_id && !active_id->empty()) {
      context.hooks.emit_deactivate_realm.get()();
      context.hooks.emit_apply_theme.get()();
    }
  } else if (!decided) {
    const std::string& d = *default_id;
    if (visible && active_id == d) {
      main->hide();
      return;
    }
    if (active_id != d) {
      set_active_realm(context, d);
      const bool dark = main->state().theme == platform::shell::Theme::Dark;
      context.pool.spawn([&hooks = context.hooks, dark] { hooks.apply_default_realm_theme.get()(dark); });
      // A visible launcher stays, now in the default realm.
      if (visible) return;
    }
  }
  show_or_hide(context, true);
}

void toggle_launcher_plain(LauncherContext& context) {
  if (!launcher_ready(context)) return;
  show_or_hide(context, false);
}

void launcher_shown_task(LauncherContext& context, bool reset_view, bool refresh_url) {
  std::this_thread::sleep_for(context.waits.before_shown_task);
  auto main = context.app.window(kMainLabel);
  if (!main) {
    *context.err << "[vudovovudi] deferred: window not found" << std::endl;
    return;
  }
  if (reset_view) {
    set_main_panel_height(context, kResetHeight);
    if (auto sent = runtime::serialize_renderer_action(context.app, "keyboard-shortcut-activated",
                                                       nlohmann::json{{"action", "vantrel"}});
        !sent) {
      *context.err << "[vudovovudi] emit failed: " << sent.error() << std::endl;
    }
  }
  if (!main->state().always_on_top) main->set_always_on_top(true);
  if (!refresh_url) return;

  auto app_name = runtime::required(context.current_app, "current_app").try_get();
  if (!app_name) {
    *context.err << "CA_LOCK_FAILURE: Failed to lock on current application" << std::endl;
    return;
  }
  // current_app is no longer held: the browser may take its time.
  if (!context.hooks.browser_app_names.get()(*app_name)) return;
  auto url = context.hooks.active_tab_url.get()(*app_name);
  (void)runtime::required(context.current_url, "current_url")
      .try_set(url ? std::move(*url) : std::string(runtime::kUnknownText));
}

}  // namespace window
