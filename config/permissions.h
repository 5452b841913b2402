#pragma once
// Which of the shell's and its plug-ins' commands each window may call.
//
// A command key is "plugin:" + plug-in name + "|" + command name, compared
// whole. The table is made from two capability sets: every command a set's
// permissions name gets one CommandGrant under its key (so one key can carry
// several identical grants; any one admits the call), and a permission that
// names a scope and no command adds it to its plug-in's global scope.
//
// The application's own commands (no "plugin:" prefix) are not in the table;
// admits_app_command decides them by window alone.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/invoke.h"

namespace config {

struct CommandGrant {
  // Local: the calling page is one of the application's own pages. A remote
  // grant would name the URL pattern it covers; the application has none.
  bool local = true;
  std::string remote_url;
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // web-view-label patterns; always empty
  std::optional<std::uint64_t> scope;

  bool operator==(const CommandGrant&) const = default;
};

struct PluginScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, PluginScope> command_scopes;
  std::map<std::string, PluginScope, std::less<>> global_scopes;
};

// One named permission of a capability set: the command keys it grants, or a
// scope for its plug-in when it grants none.
struct Permission {
  std::string name;
  std::vector<std::string> commands;  // whole keys
  std::string scope_plugin;           // set only for a scope-only permission
  PluginScope scope;
};

struct CapabilitySet {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<Permission> permissions;
};

// The two sets: "all-windows" (main, notification, onboarding, settings) and
// "launcher" (main alone: the login item and the updater).
std::vector<CapabilitySet> capability_sets();

// The names of the permission manifests of the shell and its plug-ins that
// the sets draw from ("autostart", "core", "core:app", ...).
std::vector<std::string> manifest_names();

PermissionTable make_permission_table(const std::vector<CapabilitySet>& sets);

// Window-label patterns: "*" any run of characters, "?" one character; a
// label without wildcards matches itself alone.
bool label_matches(std::string_view pattern, std::string_view label);

// Whether `caller` may call the plug-in command `key`.
bool admits(const PermissionTable& table, const platform::shell::CallOrigin& caller, std::string_view key);

// The windows whose pages call the application's own commands.
inline constexpr std::string_view kAppCommandWindows[] = {"main", "settings", "onboarding", "notification"};

// Whether `caller` may call one of the application's own commands: an
// application page in one of kAppCommandWindows.
bool admits_app_command(const platform::shell::CallOrigin& caller);

}  // namespace config
