/*
 * Joins the onboarding code to the running program. install_onboarding fills one process-wide set
 * of command hooks and binds the commands over it. When the finish hook is called, its closure
 * builds the context from the services and calls finish_onboarding, which at the first completion
 * runs the list of subscribed hooks.
 */
#include <atomic>
#include <iostream>

#include "onboarding/onboarding.h"
#include "onboarding/onboarding_commands.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"

namespace onboarding {
namespace {

// Never freed, so the reference stays valid until the process ends, static destructors included.
OnboardingCommandHooks& command_hooks() {
  static auto* hooks = new OnboardingCommandHooks();
  return *hooks;
}

// The launcher-side steps of the program: the keybindings file and the
// global shortcuts, the launcher panel (window/window.h), and the launcher's
// toggle and placement through the Services.
WindowServices program_window_services(runtime::Services& services) {
  // The closures hold `services` by reference, so it must outlive them; the toggle and the
  // placement are fetched at each call, not here.
  return WindowServices{
      .ensure_keybindings_file = [&services] { shortcut_handler::ensure_keybindings_file(services); },
      .load_and_register_shortcuts = [&services] { shortcut_handler::register_shortcuts(services); },
      .create_main_panel = [](platform::shell::AppHandle&, bool show_now) { window::create_main_panel(show_now); },
      .front_main_panel = [](platform::shell::AppHandle&) { return window::show_main_panel(); },
      .toggle_launcher = [&services](platform::shell::AppHandle& app) { services.toggle_launcher.get()(app); },
      .keep_panel_on_focus_loss =
          [&services] { window::launcher_flags(services).vanishable.store(false, std::memory_order_release); },
      .position_launcher = [&services](platform::shell::AppHandle& app) { services.position_launcher.get()(app); },
  };
}

}  // namespace

runtime::HookList<>& first_completion_hooks() {
  static runtime::HookList<> hooks;
  return hooks;
}

void bind_say_word_task(std::function<void(std::string)> task) { command_hooks().say_word_task.bind(std::move(task)); }

void install_onboarding(runtime::Services& services) {
  auto& hooks = command_hooks();
  // `windows` lives in the closure because the context only keeps a reference to it. The two empty
  // fields choose the program's own settings.json path and permissions query.
  hooks.finish = [&services, windows = program_window_services(services)] {
    return finish_onboarding(
        OnboardingContext{services.app, services.settings, services.pool, windows, {}, {}, &std::cout, &std::cerr, [] {
                            first_completion_hooks().run();
                          }});
  };
  hooks.pool = &services.pool;
  bind_onboarding_commands(services.commands, hooks);
}

}  // namespace onboarding
