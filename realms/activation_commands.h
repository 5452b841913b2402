#pragma once
// The page commands that change which realm is active or default, and the
// realm triggers:
//
//   add_realm_trigger {realmId, triggerKind, triggerValue}
//   get_realm_triggers {realmId}, remove_realm_trigger {realmId, triggerKind, triggerValue}
//   set_default_realm {realmId?}, clear_default_realm
//   exit_realm {commandName}, activate_realm_from_renderer {realm}
//   get_active_realm_data
//   get_realm, get_all_realms, set_realm_bulk_flag, update_realm_item_alias
//     (realm_reads.h)
//
// Failures are {"error": <text>, "success": false}, built by the command.
// All run on the main thread; the realm slots are only tried with short
// limits.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "realms/realm_activation.h"
#include "runtime/app_handle_cell.h"

namespace commands {
class CommandRegistry;
}

namespace realms {

class RealmSlot;
extern RealmSlot DEFAULT_REALM;

inline constexpr std::size_t kMaxPatternBytes = 512;

// The trigger as the page sent it, checked: the kind "app" or "website"
// exactly, the value trimmed of white space and not empty, and a website
// pattern of at most 512 bytes without "$()+[\]^{|}" and without "**". The
// trimmed value, or the refusal's text.
sorvane::Result<std::string> checked_trigger_value(std::string_view kind, std::string_view value);

// What the commands work on; the program's defaults, tests bring their own.
struct RealmCommandContext {
  mdb::ConnectionCell* realm_db = nullptr;                 // required
  platform::shell::AppHandle* app = nullptr;               // none: nothing is sent
  application_settings::SettingsCell* settings = nullptr;  // required
  RealmSlot* active_realm = nullptr;                       // required
  RealmSlot* default_realm = nullptr;                      // required
  JsonSlot* default_theme = nullptr;                       // required
  // The launcher's realm operations (the window layer's): a realm made the
  // active one with its theme, the default realm made the active one, and
  // the default realm restored at the launcher's next focus loss.
  std::function<void(std::string realm_id)> set_active_realm;
  std::function<void()> restore_default_realm;
  std::function<void()> restore_default_realm_on_focus_loss;
  // The setting change's wait for the settings write lock.
  std::chrono::milliseconds settings_write_wait{2000};
  std::chrono::milliseconds default_realm_wait{50};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;

  mdb::ConnectionCell& db() const;
  ActivationTargets targets() const;
};

// find_custom_theme's answer for `theme_id` as DEFAULT_REALM_THEME keeps it:
// {"success": true, "theme": <theme>} or {"message": <error>, "success":
// false}.
nlohmann::json custom_theme_reply(std::string_view theme_id);

// The default realm set to `realm_id` (none or empty: cleared) in
// settings.json, the settings record and DEFAULT_REALM, with its theme in
// DEFAULT_REALM_THEME. The settings write lock, the DEFAULT_REALM slot and
// the settings-file lock are taken in that order and held together, so the
// three places never disagree: one not had gives "Settings are loading..."
// and nothing changes. A settings.json that exists but cannot be read or
// parsed gives "Read failed: <reason>" and stays as it is.
commands::args::SetDefaultRealm::Reply set_default_realm_impl(const RealmCommandContext& context,
                                                              const std::optional<std::string>& realm_id);

// Binds the commands above into `registry`.
void bind_activation_commands(commands::CommandRegistry& registry, RealmCommandContext context);

}  // namespace realms
