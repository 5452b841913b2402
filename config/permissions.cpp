/*
 * Builds the data that decides which window may call which command, and answers that question for
 * a single call. Literal lists of names become capability sets, make_permission_table flattens the
 * sets into a map from key to grants, and admits looks a call up there and matches the window
 * label as a pattern. The application's own commands bypass the table and are decided by exact
 * window name. No function here keeps state, so a table built once can serve later calls
 * unchanged.
 */
#include "config/permissions.h"

#include <algorithm>
#include <initializer_list>

namespace config {
namespace {

// keys("process", {"exit"}) gives "plugin:process|exit". The lookup in admits compares this string
// whole, so a misspelt name raises no error and simply yields a key that no real call matches.
std::vector<std::string> keys(std::string_view plugin, std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto name : names) out.push_back("plugin:" + std::string(plugin) + "|" + std::string(name));
  return out;
}

// Leaves scope_plugin and scope empty, which makes make_permission_table treat the result as a
// list of commands and not as a scope.
Permission grant(std::string name, std::vector<std::string> commands) {
  return Permission{std::move(name), std::move(commands), {}, {}};
}

std::vector<std::string> autostart_commands() { return keys("autostart", {"disable", "enable", "is_enabled"}); }
// Shared by both capability sets, so each updater key ends with two grants, one for the four
// windows and one for main alone.
std::vector<std::string> updater_commands() {
  return keys("updater", {"check", "download", "download_and_install", "install"});
}

// The order here is kept in the table: it sets the order of grants under a key and of the URLs in
// the opener scope.
std::vector<Permission> all_windows_permissions() {
  std::vector<Permission> p;
  p.push_back(grant("core:app:default", keys("app", {"bundle_type", "identifier", "name", "register_listener",
                                                     "remove_listener", "version", "shell_version"})));
  p.push_back(grant("deep-link:default", keys("deep-link", {"get_current", "register", "unregister"})));
  p.push_back(grant("dialog:default", keys("dialog", {"ask", "confirm", "message", "open", "save"})));
  p.push_back(grant("drag:default", keys("drag", {"start_drag"})));
  p.push_back(grant("core:event:default", keys("event", {"emit", "emit_to", "listen", "unlisten"})));
  // The image commands come from two permissions, hence two grants per key.
  auto image = keys("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  p.push_back(grant("core:image:default", image));
  p.push_back(grant("core:image:allow-all", image));
  // clang-format off
  p.push_back(grant("core:menu:default",
                    keys("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                                  "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                                  "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                                  "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                                  "set_text", "text"})));
  p.push_back(grant("opener:default", keys("opener", {"open_url", "reveal_item_in_dir"})));
  // No commands but a scope plug-in: this combination becomes an entry in global_scopes and grants
  // no call.
  Permission opener_urls{"opener:allow-default-urls", {}, "opener", {}};
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    // The nested braces make a JSON object with one member, such as {"url":"tel:*"}, not an array.
    opener_urls.scope.allow.push_back(nlohmann::json{{"url", url}});
  }
  p.push_back(std::move(opener_urls));
  p.push_back(grant("core:path:default", keys("path", {"basename", "dirname", "extname", "is_absolute", "join",
                                                       "normalize", "resolve", "resolve_directory"})));
  p.push_back(grant("process:default", keys("process", {"exit", "restart"})));
  p.push_back(grant("core:resources:default", keys("resources", {"close"})));
  p.push_back(grant("core:tray:default",
                    keys("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                                  "set_visible"})));
  p.push_back(grant("updater:default", updater_commands()));
  p.push_back(grant("core:webview:default", keys("webview", {"get_all_webviews", "internal_toggle_devtools",
                                                             "webview_hide", "webview_position", "webview_show",
                                                             "webview_size"})));
  p.push_back(grant(
      "core:window:default",
      keys("window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
                      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                      "outer_position", "outer_size", "primary_monitor", "scale_factor", "set_always_on_top",
                      "set_position", "set_resizable", "set_size", "show", "start_dragging", "theme", "title"})));
  // clang-format on
  // Named again on their own, so their keys carry a second grant.
  p.push_back(grant("core:window:allow-current-monitor", keys("window", {"current_monitor"})));
  p.push_back(grant("core:window:allow-start-dragging", keys("window", {"start_dragging"})));
  return p;
}

}  // namespace

// "all-windows" comes first, so under a key that both sets name its grant precedes the launcher's.
std::vector<CapabilitySet> capability_sets() {
  std::vector<CapabilitySet> sets;
  sets.push_back(CapabilitySet{
      "all-windows", {"main", "notification", "onboarding", "settings"}, true, {}, all_windows_permissions()});
  CapabilitySet launcher{"launcher", {"main"}, true, {}, {}};
  launcher.permissions.push_back(grant("autostart:default", autostart_commands()));
  launcher.permissions.push_back(grant("updater:default", updater_commands()));
  sets.push_back(std::move(launcher));
  return sets;
}

// Being listed here grants nothing: "fs" appears, yet neither set has a key for it.
std::vector<std::string> manifest_names() {
  return {"autostart", "core",           "core:app",  "core:event",   "core:image",  "core:menu",
          "core:path", "core:resources", "core:tray", "core:webview", "core:window", "deep-link",
          "dialog",    "drag",           "fs",        "opener",       "process",     "updater"};
}

PermissionTable make_permission_table(const std::vector<CapabilitySet>& sets) {
  PermissionTable table;
  for (const auto& set : sets) {
    for (const auto& permission : set.permissions) {
      // The scope is read only when the command list is empty. A permission with neither commands
      // nor scope plug-in falls through to the loop below and adds nothing.
      if (permission.commands.empty() && !permission.scope_plugin.empty()) {
        auto& scope = table.global_scopes[permission.scope_plugin];
        scope.allow.insert(scope.allow.end(), permission.scope.allow.begin(), permission.scope.allow.end());
        scope.deny.insert(scope.deny.end(), permission.scope.deny.begin(), permission.scope.deny.end());
        continue;
      }
      for (const auto& key : permission.commands) {
        // Grants are appended without looking for duplicates, so "plugin:image|rgba" gets two
        // equal ones. The window list is copied, so the table does not depend on the sets
        // afterwards.
        table.allowed[key].push_back(CommandGrant{set.local, {}, set.windows, {}, std::nullopt});
      }
    }
  }
  return table;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one backtrack point for the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p, ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries the pattern after it. With "*s" and
      // "settings" the first "s" matches too early, and retries move on until the final "s" fits.
      // Earlier stars can be forgotten, because the last one can absorb whatever they would have
      // taken.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up, so anything but stars left in the pattern is a mismatch: "main" against
  // "mai" still has its "n".
  return p == pattern.size();
}

bool admits(const PermissionTable& table, const platform::shell::CallOrigin& caller, std::string_view key) {
  if (!caller.local) return false;
  // The map's transparent comparison lets a string_view be looked up without building a string. A
  // key that is absent is refused.
  auto it = table.allowed.find(key);
  if (it == table.allowed.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const CommandGrant& g) {
    // Both conditions must hold for the same grant; a local grant and a matching window from two
    // different grants do not add up.
    return g.local && std::any_of(g.windows.begin(), g.windows.end(),
                                  [&](const std::string& w) { return label_matches(w, caller.window); });
  });
}

// Names are compared exactly here, with no patterns, so "main2" is refused although "main" is
// listed.
bool admits_app_command(const platform::shell::CallOrigin& caller) {
  if (!caller.local) return false;
  return std::find(std::begin(kAppCommandWindows), std::end(kAppCommandWindows), caller.window) !=
         std::end(kAppCommandWindows);
}

}  // namespace config
