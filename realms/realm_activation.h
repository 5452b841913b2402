#pragma once
// Realm activation: matching website triggers (address normalisation and the
// wildcard rule), the realm's theme id, the default realm's cached theme,
// and the renderer actions that move the launcher page into and out of a
// realm and change its theme.
//
// Locks: the realm database's connection lock is held for one statement at
// a time; ACTIVE_REALM is tried for 50 ms; DEFAULT_REALM_THEME is waited
// for; the settings read lock is tried for 100 ms. No two are held at once.
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::shell {
class AppHandle;
}
namespace mdb {
class ConnectionCell;
}
namespace application_settings {
class SettingsCell;
}

namespace realms {

class RealmSlot;
extern RealmSlot ACTIVE_REALM;

// An address as website triggers see it: "https://" or else "http://"
// dropped, everything from the first "#" cut, a leading "www." dropped, then
// every trailing "/" dropped. The query stays; nothing changes case.
std::string normalize_trigger_url(std::string_view url);

// Whether `pattern` matches the whole of `text`, both lower-cased (full
// Unicode mapping) and compared by code point; "*" matches any run of
// characters, the empty one included.
bool glob_match(std::string_view pattern, std::string_view text);

// The realm of the first website trigger (in the database's row order) that
// matches the normalised address; a value without "/" and "*" also matches
// as value + "/*" (the host and the pages below it). None without a realm
// database or when the query fails.
std::optional<std::string> match_website_trigger(mdb::ConnectionCell& realm_db, std::string_view normalized_url);

// The realm's theme id; none without a realm database, without the realm,
// when the query fails or when the column is NULL.
std::optional<std::string> get_realm_theme_id(mdb::ConnectionCell& realm_db, std::string_view realm_id);

// A process-wide optional JSON value behind a mutex that is waited for.
class JsonSlot {
 public:
  void set(std::optional<nlohmann::json> value);
  std::optional<nlohmann::json> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<nlohmann::json> value_;
};

// The default realm's theme: find_custom_theme's reply for its theme id (the
// success object or the failure object), none without a theme.
extern JsonSlot DEFAULT_REALM_THEME;

// Where the emitters send and what they read; tests bring their own.
struct ActivationTargets {
  platform::shell::AppHandle* app = nullptr;               // none: nothing is sent
  RealmSlot* active_realm = nullptr;                       // required by emit_deactivate_realm
  application_settings::SettingsCell* settings = nullptr;  // required by emit_apply_theme
  JsonSlot* default_theme = nullptr;                       // required by emit_apply_theme
  std::chrono::milliseconds active_realm_wait{50};
  std::chrono::milliseconds settings_wait{100};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// ACTIVE_REALM cleared (when had in time), then "deactivate_realm" sent to
// window "main"; a failed send is printed as "[realm] Failed to emit
// deactivate-realm: <error>" on standard error.
void emit_deactivate_realm(const ActivationTargets& targets);

// The settings' darkTheme or lightTheme (by window "main"'s appearance, dark
// when not known; the built-in theme when the record's cannot be written)
// sent as "apply-theme". Nothing without window "main"; a settings lock not
// had in time prints "[vantrel]: could not acquire settings lock for theme
// application" on standard output.
void emit_apply_theme(const ActivationTargets& targets);

// "activate_realm" with the realm's object (keys of the realm JSON form with
// "id" for "realm_id"); a failed send is ignored.
void emit_activate_realm(const ActivationTargets& targets, nlohmann::json realm);

// A blocking task: the cached default realm theme, or the built-in theme of
// the given darkness, sent as "apply-theme-for-realm" to window "main".
void apply_default_realm_theme_task(const ActivationTargets& targets, bool dark);

}  // namespace realms
