#include "window/launcher_actions.h"

#include <mutex>
#include <utility>

#include "runtime/cells.h"
#include "runtime/fatal.h"
#include "window/file_preview.h"
#include "window/panel_show.h"
#include "window/placement.h"

namespace window {
namespace {

void cede_focus_if_pending(LauncherContext& context) {
  if (!context.flags.cede_focus_pending.load(std::memory_order_acquire)) return;
  context.pool.spawn([&cede = context.cede_control_task] { cede.get()(); });
  context.flags.cede_focus_pending.store(false, std::memory_order_release);
}

runtime::AppState& app_state(LauncherContext& context) {
  auto state = context.app.state<runtime::AppState>();
  if (!state) runtime::fatal("AppState is not managed by the shell");
  // The shell keeps the state for the life of the application.
  return *state;
}

}  // namespace

void launcher_action(LauncherContext& context, runtime::AppState& state, const std::string& act) {
  auto main = context.app.window(kMainLabel);
  // Every shell request below runs here, on the main thread, at once or
  // posted without waiting: nothing waits for the main thread under the lock.
  std::lock_guard lock(state.mutex);
  if (act == "hide") {
    if (main) main->hide();
    reactivate_previous_app(context);
    cede_focus_if_pending(context);
  } else if (act == "show") {
    show_panel(context);
  } else if (act == "close") {
    if (auto browser = context.app.window(kBrowserLabel)) {
      context.flags.browser_open.store(false, std::memory_order_release);
      // Closing a window of this shell destroys it.
      browser->close();
    } else {
      if (main) main->hide();
      cede_focus_if_pending(context);
      reactivate_previous_app(context);
    }
  } else if (act == "expand-ui") {
    // The shell reports the height in points (device pixels over the
    // scale factor) already.
    if (!state.expanded && main && main->state().inner_size.height <= kCollapsedHeight) {
      set_main_panel_height(context, kExpandedHeight);
      state.expanded = true;
    }
  } else if (act == "collapse-ui") {
    if (state.expanded) {
      set_main_panel_height(context, kCollapsedHeight);
      context.hooks.clear_search_mod_output.get()();
      state.expanded = false;
    }
  } else if (act == "show-window") {
    if (main) {
      main->show();
      main->focus();
    }
    *context.out << "Trying to show window ... Rocket science" << std::endl;
  } else if (act == "close-web-browser") {
    context.hooks.close_in_app_browser.get()();
  } else if (act == "reset-size-expanded" || act == "reset-size-collapsed") {
    const bool expanded = act == "reset-size-expanded";
    if (main) main->set_size({kPanelWidth, expanded ? kExpandedHeight : kCollapsedHeight});
    state.expanded = expanded;
    context.hooks.close_in_app_browser.get()();
  }
}

void set_mode_in_main_proc(LauncherContext& context, runtime::AppState& state, const std::string& mode) {
  *context.out << "Mode is " << mode << std::endl;
  auto main = context.app.window(kMainLabel);
  bool expanded = true;
  if (mode == "vantrel-notes" || mode == "vantrel-ai") {
    // These views size themselves: only the least size is set, and the
    // window stays where and as resizable as it is.
    if (main) main->set_min_size({kPanelWidth, kExpandedHeight});
  } else {
    expanded = mode != runtime::kSearchResultsMode;
    if (main) {
      main->set_size({kPanelWidth, expanded ? kExpandedHeight : kCollapsedHeight});
      (void)place_window_on_mouse_screen(context, *main, std::nullopt);
      main->set_resizable(false);
    }
  }
  // Set up with "search-results" at start; a cell not set up yet takes the
  // mode as its first value.
  if (!runtime::CURRENT_MODE.replace(mode)) runtime::CURRENT_MODE.init(mode);
  std::lock_guard lock(state.mutex);
  state.expanded = expanded;
}

void bind_launcher_actions(commands::CommandRegistry& registry, LauncherContext& context) {
  registry.bind<commands::args::Action>([&context](commands::args::Action args) {
    launcher_action(context, app_state(context), args.act);
    return commands::Null{};
  });
  registry.bind<commands::args::SetModeInMainProc>([&context](commands::args::SetModeInMainProc args) {
    set_mode_in_main_proc(context, app_state(context), args.mode);
    return commands::Null{};
  });
}

}  // namespace window
