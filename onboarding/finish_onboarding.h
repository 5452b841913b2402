#pragma once
// The end of the first run: finish_onboarding records that onboarding is
// complete, saves settings.json and starts the launcher that the ready
// sequence skipped (accessory policy, keybindings and shortcuts, the
// launcher panel shown, focused and placed).
//
// The launcher-side steps go through WindowServices, one replaceable set of
// functions that the install fills from the layers below (tests give
// recorders); every one of them is set.
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>

#include "application_settings/application_settings.h"
#include "permissions/permissions.h"
#include "platform/shell/app_handle.h"
#include "runtime/hooks.h"
#include "runtime/task_pool.h"
#include "sorvane-common/result.h"

namespace onboarding {

struct WindowServices {
  // Creates or repairs keybindings.json; on the calling thread.
  std::function<void()> ensure_keybindings_file;
  // Registers the global shortcuts; run as a task on the blocking pool.
  std::function<void()> load_and_register_shortcuts;
  // Creates the launcher panel (window "main") unless it exists; shown at
  // once only when `show_now`.
  std::function<void(platform::shell::AppHandle&, bool show_now)> create_main_panel;
  // Makes the launcher panel the key window and brings it to the front;
  // false when there is no launcher panel.
  std::function<bool(platform::shell::AppHandle&)> front_main_panel;
  // The launcher's toggle (which does nothing while the first run is on).
  std::function<void(platform::shell::AppHandle&)> toggle_launcher;
  // The launcher panel stays up when it loses the focus (its flag
  // vanishable cleared) until its page asks otherwise.
  std::function<void()> keep_panel_on_focus_loss;
  // Places window "main" on the monitor the settings choose.
  std::function<void(platform::shell::AppHandle&)> position_launcher;
};

// What finish_onboarding works with; tests give their own.
struct OnboardingContext {
  platform::shell::AppHandle& app;
  application_settings::SettingsCell& settings;
  runtime::TaskPool& pool;
  const WindowServices& windows;
  std::function<sorvane::Result<std::filesystem::path>()> settings_path;  // empty: settings.json's own
  std::function<permissions::CorePermissions()> permissions;              // empty: accessprobe, omitting 8 and 10
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // Called last, after the first completion only (empty: nothing).
  std::function<void()> first_completion;
};

// Main thread. In order:
//   1. activation policy "accessory";
//   2. window "onboarding" destroyed (a missing one counts as already
//      closed: a second completion must not stop the program);
//   3-5. under the settings write lock: onboardingComplete set, and on the
//      first completion the settings.json text made from the record, then
//      contactsEnabled set when the permissions program reports contacts
//      (so the file carries that only from the next save); the file lock is
//      taken before the write lock goes and the text written after.
//      A failure to save prints "SAVE_ONBOARDING_ERR_A|B|C -- <error>" on
//      standard output and the completion goes on: the record keeps
//      onboardingComplete and the next save point writes it.
//      A second completion prints "User has already completed onboarding!"
//      and writes nothing;
//   6. keybindings.json made sure of; 7. the shortcuts registered on the
//   pool (not awaited); 8. the panel created hidden; 9. the toggle;
//   10. vanishable cleared; 11. the panel made key and brought to the
//   front; 12. window "main" focused; 13. the panel placed;
//   14. ONBOARDING_IN_PROGRESS cleared; 15. on the first completion,
//   first_completion (what waited for the first run, the file index among
//   it, starts).
// Returns true. No launcher panel or no window "main" after creating it is
// an invariant break (runtime::fatal).
bool finish_onboarding(const OnboardingContext& context);

// What waits for the first run's end (the file index among it) subscribes
// here; the program's completion runs the list on the main thread, once per
// program and only when the record did not say so at the start.
runtime::HookList<>& first_completion_hooks();

}  // namespace onboarding
