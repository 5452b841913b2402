#pragma once
// Realms: the realm state every subsystem may read. The realm tables are in
// the realm database (mdb/realm_db.h).
//
// Lock order: the settings lock comes first; DEFAULT_REALM's mutex is only
// ever tried with a short limit while it is held.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "realms/realm_activation.h"
#include "realms/activation_commands.h"
#include "realms/realm_startup.h"
#include "runtime/hooks.h"
#include "runtime/services.h"

namespace application_settings {
class SettingChanges;
}

namespace realms {

// A process-wide slot of an optional realm id behind a mutex. It does not
// exist until start-up creates it; every operation on a slot that does not
// exist is skipped. The mutex is held only for the copy in or out.
class RealmSlot {
 public:
  // Creates the slot (empty); a second call keeps the content.
  void create();
  bool exists() const { return exists_.load(std::memory_order_acquire); }

  // Replaces the content when the mutex is had within `limit`; false (and
  // nothing changed) when the slot does not exist or the time ran out.
  bool try_set(std::optional<std::string> id, std::chrono::milliseconds limit);
  // Replaces the content, waiting for the mutex without limit; nothing when
  // the slot does not exist.
  void set(std::optional<std::string> id);
  // The content, or none when the slot does not exist or the time ran out
  // (outer none); inner none: no realm.
  std::optional<std::optional<std::string>> try_get(std::chrono::milliseconds limit);

  // The mutex held, for a caller that takes further locks before it decides
  // to change the content.
  class Lock {
   public:
    void set(std::optional<std::string> id) { *id_ = std::move(id); }

   private:
    friend class RealmSlot;
    Lock(std::unique_lock<std::timed_mutex> lock, std::optional<std::string>* id) : lock_(std::move(lock)), id_(id) {}
    std::unique_lock<std::timed_mutex> lock_;
    std::optional<std::string>* id_;
  };
  // None when the slot does not exist or the time ran out.
  std::optional<Lock> try_lock(std::chrono::milliseconds limit);

  // For tests: holds the mutex, as a slow holder would.
  std::timed_mutex& mutex_for_tests() { return mutex_; }

 private:
  std::atomic<bool> exists_{false};
  std::timed_mutex mutex_;
  std::optional<std::string> id_;
};

// The realm the launcher is in; created empty by the setup, none until one
// is activated.
extern RealmSlot ACTIVE_REALM;

// The default realm's id; mirrors the setting defaultRealm.
extern RealmSlot DEFAULT_REALM;

// "defaultRealm" copied into DEFAULT_REALM under the settings write lock; a
// slot not had within `wait` keeps its old copy and the change still counts.
void subscribe_default_realm(application_settings::SettingChanges& changes,
                             std::chrono::milliseconds wait = std::chrono::milliseconds(50));

// What the realm commands ask of the launcher (the program's wiring binds
// them to the window layer):
// set_active_realm: the realm recorded as the active one and its theme sent
// to the page; restore_default_realm: the default realm, when there is one,
// made the active one; restore_default_realm_on_focus_loss: the launcher
// left its realm, and the panel's next focus loss restores the default realm
// and resets the page.
struct ActivationHooks {
  runtime::RequiredHook<std::function<void(std::string realm_id)>> set_active_realm{"set_active_realm"};
  runtime::RequiredHook<std::function<void()>> restore_default_realm{"restore_default_realm"};
  runtime::RequiredHook<std::function<void()>> restore_default_realm_on_focus_loss{
      "restore_default_realm_on_focus_loss"};
};
ActivationHooks& activation_hooks();

// Subscribes the realm settings, binds the activation and trigger commands
// (activation_commands.h) and the realm commands (realm_commands.h) with
// the realm index rebuilds (realm_index.h), hands the file watcher's
// reconciler the realm sync (realm_ledger.h); at the end of the setup
// creates the realm index maps and, unless the first run is on, starts the
// start-up probe (startup_probe.h).
void install_realms(runtime::Services& services);

}  // namespace realms
