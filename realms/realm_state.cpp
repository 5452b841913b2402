/*
 * Keeps the active and the default realm id in two mutex-guarded slots and connects the realm code
 * to the settings, commands, hooks and lifecycle of the program. A slot refuses reads and writes
 * until it is created, so its callers have to cope with a refusal. install_realms binds the
 * commands at once and leaves the work that needs a finished setup to lifecycle steps. The
 * callbacks it stores point into the services and at the slots, so the services must outlive the
 * commands, hooks and tasks that use them.
 */
#include <utility>

#include "application_settings/application_settings.h"
#include "clipboard/clipboard.h"
#include "custom_commands/custom_commands.h"
#include "integrations/integrations.h"
#include "mdb/mdb.h"
#include "items/items.h"
#include "realms/hidden_items.h"
#include "realms/realm_bulk_commands.h"
#include "realms/realm_commands.h"
#include "realms/realm_index.h"
#include "realms/realm_ledger.h"
#include "realms/realm_membership.h"
#include "realms/realms.h"
#include "realms/startup_probe.h"
#include "realms/superlink_commands.h"
#include "realms/superlink_template.h"
#include "runtime/app_handle_cell.h"
#include "runtime/cells.h"
#include "runtime/lifecycle.h"
#include "sorvane-common/json_read.h"

namespace realms {

RealmSlot ACTIVE_REALM;
RealmSlot DEFAULT_REALM;

// The release store pairs with the acquire load in exists(). Only the flag is written, so id_ is
// untouched when the slot already exists.
void RealmSlot::create() { exists_.store(true, std::memory_order_release); }

bool RealmSlot::try_set(std::optional<std::string> id, std::chrono::milliseconds limit) {
  if (!exists()) return false;
  // defer_lock leaves the mutex alone here, so the only wait is the bounded one in try_lock_for.
  // The id is moved in only once the mutex is held.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(limit)) return false;
  id_ = std::move(id);
  return true;
}

void RealmSlot::set(std::optional<std::string> id) {
  if (!exists()) return;
  std::lock_guard lock(mutex_);
  id_ = std::move(id);
}

std::optional<std::optional<std::string>> RealmSlot::try_get(std::chrono::milliseconds limit) {
  if (!exists()) return std::nullopt;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(limit)) return std::nullopt;
  // id_ is itself an optional, so an empty slot returns an engaged outer optional with none
  // inside, unlike the two refusals above. The copy is finished before the lock is released.
  return id_;
}

std::optional<RealmSlot::Lock> RealmSlot::try_lock(std::chrono::milliseconds limit) {
  if (!exists()) return std::nullopt;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(limit)) return std::nullopt;
  // The held lock moves into the result, so the mutex stays taken until the caller destroys it.
  // Meanwhile that thread must write through Lock::set: the mutex is not recursive, and the slot's
  // own methods would lock it again.
  return Lock(std::move(lock), &id_);
}

void subscribe_default_realm(application_settings::SettingChanges& changes, std::chrono::milliseconds wait) {
  changes.on_setting_change("defaultRealm",
                            [wait](const application_settings::ApplicationSettings&,
                                   application_settings::ApplicationSettings& after) -> sorvane::Result<void> {
                              // A false result is dropped and the handler still succeeds, so a
                              // busy slot cannot make the settings change fail; the slot then lags
                              // behind the setting until its next successful write.
                              DEFAULT_REALM.try_set(after.defaultRealm, wait);
                              return sorvane::ok();
                            });
}

namespace {

// How a custom command's creation, rename and deletion reach the realms:
// a renamed command is also rebuilt in the realms that take every command.
custom_commands::RealmUpkeep commands_realm_upkeep() {
  return custom_commands::RealmUpkeep{
      .auto_add_item_to_flagged_realms =
          [](const custom_commands::RealmItemValues& v) {
            // The link arrives as address and is handed on as url; the other fields keep their
            // names.
            auto_add_item_to_flagged_realms({.id = v.id,
                                             .name = v.name,
                                             .kind = v.kind,
                                             .type = v.type,
                                             .description = v.description,
                                             .icon = v.icon,
                                             .path = v.path,
                                             .url = v.address,
                                             .abbrev = v.abbrev,
                                             .origin = v.origin});
          },
      .update_item_in_realms =
          [](const std::string& id, const std::string& name) {
            update_item_in_realms(id, {.name = name});
            realms_with_bulk_flag("Command");
          },
      .remove_item_from_all_realms = [](const std::string& id,
                                        const std::string& label) { remove_item_from_all_realms(id, label); },
  };
}

}  // namespace

// A superlink opened from the launcher: its template filled with the
// parameter blocks the item carries (those that do not read are skipped).
std::string fill_opened_superlink(const integrations::SuperlinkTemplateFill& fill) {
  std::vector<SuperlinkParamBlock> blocks;
  for (const auto& element : fill.params) {
    // Each element gets its own block, so whatever a failed read left half filled is dropped with
    // it and cannot leak into the next one.
    SuperlinkParamBlock block;
    if (sorvane::read_json_value(element, [&block](sorvane::JsonReader& r) { return read_json(r, block); })) {
      blocks.push_back(std::move(block));
    }
  }
  return fill_superlink_template(fill.template_text, std::move(blocks), fill.values, fill.fallback);
}

ActivationHooks& activation_hooks() {
  // Allocated once and never deleted, so the hooks remain usable while other static objects are
  // being destroyed at exit.
  static auto* hooks = new ActivationHooks();
  return *hooks;
}

void install_realms(runtime::Services& services) {
  subscribe_default_realm(services.setting_changes);
  RealmCommandContext context;
  context.realm_db = &services.databases.realm;
  context.app = &services.app;
  context.settings = &services.settings;
  context.active_realm = &ACTIVE_REALM;
  context.default_realm = &DEFAULT_REALM;
  context.default_theme = &DEFAULT_REALM_THEME;
  // The hook is looked up when the command runs, not here, so the window layer may bind it after
  // install_realms, provided that happens before the first such command.
  context.set_active_realm = [](std::string realm_id) {
    activation_hooks().set_active_realm.get()(std::move(realm_id));
  };
  context.restore_default_realm = [] { activation_hooks().restore_default_realm.get()(); };
  context.restore_default_realm_on_focus_loss = [] { activation_hooks().restore_default_realm_on_focus_loss.get()(); };
  bind_activation_commands(services.commands, std::move(context));
  bind_realm_bulk_commands(services.commands, program_realm_context());
  custom_commands::program_context().realms = commands_realm_upkeep();
  // The front application at start, for the launcher's first opening (not
  // during the first run, which has no launcher yet).
  services.lifecycle.add(runtime::Phase::AfterSetup, "front application check", [&services] {
    // Read when the phase runs rather than at installation, so it reflects the state at the end of
    // the setup.
    if (runtime::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) return;
    StartupProbe probe;
    // The probe goes to a pool task with bare pointers, so both cells must outlive that task.
    // front and entry_dirs keep their defaults, which select the real desktop.
    probe.app = &clipboard::clipboard_state(services).front_app;
    probe.url = &runtime::CURRENT_URL;
    probe.is_browser = [](const std::string& name) { return integrations::browser_app_names(name); };
    probe.active_tab_url = [](const std::string& name) { return integrations::active_tab_url(name); };
    spawn_startup_front_app_realm_check(services.pool, std::move(probe));
  });
  // The realm commands leave the realm and clear its theme through the
  // activation emitters.
  auto& hooks = realm_hooks();
  // Builds new targets for every emit. It captures the two addresses by value, so the copies
  // stored in the hooks do not depend on this function's locals.
  const auto targets = [app = &services.app, settings = &services.settings] {
    ActivationTargets targets;
    targets.app = app;
    targets.active_realm = &ACTIVE_REALM;
    targets.settings = settings;
    targets.default_theme = &DEFAULT_REALM_THEME;
    return targets;
  };
  hooks.emit_deactivate_realm = [targets] { emit_deactivate_realm(targets()); };
  hooks.emit_apply_theme = [targets] { emit_apply_theme(targets()); };
  hooks.clear_default_realm_theme = [] { DEFAULT_REALM_THEME.set(std::nullopt); };
  set_realm_index_steps(hooks);
  bind_realm_commands(services.commands, program_realm_context());
  bind_superlink_commands(services.commands, services.pool);
  // The initializer runs on the first call only, while spawn is assigned on every call. Static
  // storage keeps the context valid for handlers that hold on to it after this function returns.
  static HiddenItemsContext hidden_items = program_hidden_items_context();
  hidden_items.spawn = [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); };
  bind_hidden_item_commands(services.commands, hidden_items);
  services.lifecycle.add(runtime::Phase::AfterSetup, "realm maps", [] { items::realm_index_maps().create(); });
}

}  // namespace realms
