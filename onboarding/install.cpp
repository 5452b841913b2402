#include <iostream>

#include "onboarding/onboarding.h"
#include "onboarding/onboarding_commands.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/window.h"

namespace onboarding {
namespace {

OnboardingCommandHooks& command_hooks() {
  static OnboardingCommandHooks hooks;
  return hooks;
}

// A Services slot that another install fills, looked up when called.
std::function<void(platform::shell::AppHandle&)> late(
    std::function<void(platform::shell::AppHandle&)> runtime::Services::* slot, runtime::Services& services,
    const char* name) {
  return [slot, &services, name](platform::shell::AppHandle& app) {
    if (auto& bound = services.*slot) return bound(app);
    std::cerr << "[onboarding] " << name << " is not bound" << std::endl;
  };
}

}  // namespace

runtime::HookList<>& first_completion_hooks() {
  static runtime::HookList<> hooks;
  return hooks;
}

WindowServices& window_services() {
  static WindowServices services;
  return services;
}

void bind_say_word_task(std::function<void(std::string)> task) { command_hooks().say_word_task = std::move(task); }

void install_onboarding(runtime::Services& services) {
  auto& windows = window_services();
  windows.ensure_keybindings_file = [] { shortcut_handler::ensure_keybindings_file(); };
  windows.load_and_register_shortcuts = [] { shortcut_handler::load_and_register_shortcuts(); };
  // The launcher panel of the program (window/window.h).
  windows.create_main_panel = [](platform::shell::AppHandle&, bool show_now) { window::create_main_panel(show_now); };
  windows.front_main_panel = [](platform::shell::AppHandle&) { return window::show_main_panel(); };
  windows.toggle_launcher = [&services](platform::shell::AppHandle& app) { services.toggle_launcher.get()(app); };
  windows.position_launcher = late(&runtime::Services::position_launcher, services, "position_launcher");

  auto& hooks = command_hooks();
  hooks.finish = [&services] {
    return finish_onboarding(OnboardingContext{services.app, services.settings, services.pool, window_services(), {},
                                               {}, &std::cout, &std::cerr,
                                               [] { first_completion_hooks().run(); }});
  };
  hooks.pool = &services.pool;
  bind_onboarding_commands(services.commands, hooks);
}

}  // namespace onboarding
