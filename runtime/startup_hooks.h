#pragma once
// Start-up work that belongs to later subsystems. The setup calls each hook
// at its place in the order; a hook that nobody has filled in does nothing.
// Subsystems fill theirs in before the event loop starts (not synchronised
// with the setup).
//
//   spawn_calc_worker       the calculator worker thread and its channel
//   build_number_words      the number-word table of search and calculator
//   init_realm_maps         the realm index and searcher maps, empty
//   download_calc_engine    starts the calculator-engine download in the
//                           background and returns at once
//   start_front_app_check   starts the start-up front-application check in
//                           the background and returns at once (only when
//                           onboarding is complete)
//   open_settings_window    opens the settings window, for the application
//                           menu's "settings" item and the command
//                           open_settings_v2 (which, while it is not filled
//                           in, only shows an existing "settings" window)
#include <functional>
#include <string_view>

namespace runtime {

struct StartupHooks {
  std::function<void()> spawn_calc_worker;
  std::function<void()> build_number_words;
  std::function<void()> init_realm_maps;
  std::function<void()> download_calc_engine;
  std::function<void()> start_front_app_check;
  std::function<void()> open_settings_window;
};

StartupHooks& startup_hooks();

// Runs `hook` when it is filled in.
inline void run_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

// The handler of every menu event of the application (main thread): the item
// "settings" opens the settings window; other items are not handled here.
void on_app_menu_event(std::string_view item_id);

}  // namespace runtime
