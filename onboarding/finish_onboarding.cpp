#include "onboarding/finish_onboarding.h"

#include <mutex>
#include <optional>
#include <string>

#include "runtime/activation_policy.h"
#include "runtime/cells.h"
#include "runtime/fatal.h"
#include "settings/settings.h"

namespace onboarding {
namespace {

bool contacts_granted(const OnboardingContext& context) {
  if (context.permissions) return context.permissions().contacts;
  return permissions::query_permission_status(permissions::kOmitScriptProbes).contacts;
}

// Steps 3-5: the record and settings.json; whether this was the first
// completion.
bool record_completion(const OnboardingContext& context) {
  auto& out = *context.out;
  auto written = context.settings.write();
  if (!written) {
    // The record is stored by the setup, before any page runs.
    *context.err << "[onboarding] " << application_settings::describe(written.error()) << std::endl;
    return false;
  }
  std::optional<application_settings::SettingsWriteGuard> record(std::move(written).value());

  if ((*record)->onboardingComplete) {
    out << "User has already completed onboarding!" << std::endl;
    if (contacts_granted(context)) (*record)->contactsEnabled = true;
    return false;
  }

  out << "WELCOME TO VANTREL!" << std::endl;
  (*record)->onboardingComplete = true;
  auto path = context.settings_path ? context.settings_path() : settings::settings_file_path();
  if (!path) out << "SAVE_ONBOARDING_ERR_A -- " << path.error() << std::endl;
  std::optional<std::string> text;
  if (path) {
    auto json = application_settings::write_settings_json(**record);
    if (json) {
      text = std::move(json).value();
    } else {
      out << "SAVE_ONBOARDING_ERR_B -- " << json.error() << std::endl;
    }
  }
  // After the text: the file carries this from the next save on.
  if (contacts_granted(context)) (*record)->contactsEnabled = true;
  if (!text) return true;

  // The file lock before the write lock goes, so no later save point's
  // text can reach the file before this older one.
  auto file_lock = settings::lock_settings_file();
  record.reset();
  if (auto saved = settings::write_settings_file(file_lock, *path, *text); !saved) {
    out << "SAVE_ONBOARDING_ERR_C -- " << saved.error() << std::endl;
  }
  return true;
}

}  // namespace

bool finish_onboarding(const OnboardingContext& context) {
  auto& app = context.app;
  const auto& windows = context.windows;

  runtime::set_activation_policy("accessory", *context.out);

  // Destroyed without a close request reaching the page; a window already
  // gone was closed by an earlier completion.
  if (auto first_run = app.window("onboarding")) first_run->destroy();

  const bool first = record_completion(context);

  windows.ensure_keybindings_file();
  context.pool.spawn(windows.load_and_register_shortcuts);
  windows.create_main_panel(app, false);
  windows.toggle_launcher(app);
  windows.keep_panel_on_focus_loss();

  if (!windows.front_main_panel(app)) runtime::fatal("the launcher panel does not exist after its creation");
  auto main = app.window("main");
  if (!main) runtime::fatal("window main does not exist after the launcher panel's creation");
  main->focus();
  windows.position_launcher(app);

  runtime::ONBOARDING_IN_PROGRESS.store(false, std::memory_order_release);
  if (first && context.first_completion) context.first_completion();
  return true;
}

}  // namespace onboarding
