/*
 * Builds AppleScript source as strings and runs none of it. Addresses pass through quoted, which
 * escapes them, before they are joined to the fixed wording. The builders differ in how they pick
 * between the "current tab" and "active tab" wording: the two front-tab builders compare the exact
 * name, the list and select builders go through current_tab_browser, and the rest have a single
 * wording.
 */
#include "integrations/browser_scripts.h"

#include <array>
#include <cctype>

namespace integrations {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "Safari" or "Orion" when `app_name` is one of them ignoring case.
std::optional<std::string_view> current_tab_browser(std::string_view app_name) {
  // Returns the fixed spelling, not the caller's, so "sAfArI" still yields a script that names
  // "Safari".
  if (equals_ignoring_case(app_name, "safari")) return "Safari";
  if (equals_ignoring_case(app_name, "orion")) return "Orion";
  return std::nullopt;
}

std::string tell(std::string_view app_name) { return "tell application \"" + std::string(app_name) + "\""; }

std::string quoted(std::string_view address) { return "\"" + applescript_string(address) + "\""; }

}  // namespace

std::string applescript_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A single pass, so an added backslash is not escaped again: a"b\c becomes a\"b\\c. Going byte
    // by byte does not harm UTF-8, where no byte of a multi-byte character equals either of these
    // two.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> read_front_tab_script(std::string_view app_name) {
  static constexpr std::array<std::string_view, 2> kCurrentTab = {"Safari", "Orion"};
  static constexpr std::array<std::string_view, 7> kActiveTab = {
      "Brave Browser", "Google Chrome", "Google Chrome Canary", "Microsoft Edge", "Vivaldi", "Helium", "Arc"};
  for (auto name : kCurrentTab)
    if (name == app_name) return tell(name) + " to get URL of current tab of front window";
  for (auto name : kActiveTab)
    if (name == app_name) return tell(name) + " to get URL of active tab of front window";
  return std::nullopt;
}

std::string set_front_tab_script(std::string_view app_name, std::string_view address) {
  // "safari" does not match here: it gets the "active tab" wording below and keeps its own
  // spelling.
  if (app_name == "Safari" || app_name == "Orion") {
    return tell(app_name) + " to set the URL of the current tab of the front window to " + quoted(address);
  }
  return tell(app_name) + " to set the URL of the active tab of front window to " + quoted(address);
}

std::string list_tabs_script(std::string_view app_name) {
  if (auto name = current_tab_browser(app_name)) return tell(*name) + " to get URL of every tab of front window";
  return tell(app_name) + " to get URL of every tab of window 1";
}

std::string select_tab_script(std::string_view app_name, int position) {
  // Written as given, with no range check; AppleScript counts tabs from 1, so a zero-based index
  // needs one added first.
  const std::string n = std::to_string(position);
  if (auto name = current_tab_browser(app_name))
    return tell(*name) + " to tell front window to set current tab to tab " + n;
  return tell(app_name) + " to set active tab index of window 1 to " + n;
}

std::string select_tab_and_set_script(std::string_view app_name, int position, std::string_view address) {
  const std::string n = std::to_string(position);
  if (auto name = current_tab_browser(app_name)) {
    // The selection has to come before the address: "current tab" in the second step means the tab
    // the first step has just selected.
    return tell(*name) + "\ntell front window to set current tab to tab " + n + "\nset URL of current tab to " +
           quoted(address) + "\nend tell";
  }
  return tell(app_name) + "\nset active tab index of window 1 to " + n + "\nset URL of active tab of window 1 to " +
         quoted(address) + "\nend tell";
}

std::string set_active_tab_script(std::string_view app_name, std::string_view address) {
  return tell(app_name) + " to set URL of active tab of front window to " + quoted(address);
}

std::string open_address_script(std::string_view app_name, std::string_view address) {
  return tell(app_name) + " to open location " + quoted(address);
}

std::string request_permission_script(std::string_view scripting_id) {
  return "tell application id \"" + std::string(scripting_id) + "\" to activate";
}

std::string probe_script(std::string_view app_name) {
  // An error inside the try block becomes the answer "false" instead of a failed script. The
  // window count itself is not used, so a browser with no windows still answers "true". The fake
  // osascript in the test support recognises this script by the words "count of windows".
  return tell(app_name) +
         "\n"
         "            try\n"
         "                -- Quick check without showing permission dialog\n"
         "                set windowCount to count of windows\n"
         "                return \"true\"\n"
         "            on error\n"
         "                return \"false\"\n"
         "            end try\n"
         "        end tell";
}

}  // namespace integrations
