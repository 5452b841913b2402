#include "integrations/superlink_open.h"

#include <iostream>
#include <utility>

#include "integrations/browser_names.h"
#include "integrations/browser_scripts.h"
#include "integrations/browser_state.h"
#include "integrations/browsers.h"
#include "integrations/request_members.h"
#include "integrations/tab_list.h"

namespace integrations {
namespace {

using nlohmann::json;
using platform::BrowserScript;
using platform::BrowserScriptUse;

bool opens_in_app_browser(const json& item) {
  if (!item.is_object()) return false;
  auto found = item.find("use_vantrel");
  return found != item.end() && found->is_number_integer() && *found == 1;
}

// The typed values that are texts; other values are left out.
std::map<std::string, std::string> typed_values(const json& item) {
  if (!item.is_object() || !item.contains("superlink_param_data")) return {};
  return json_object_to_string_map(item["superlink_param_data"]);
}

// A matchlink in a browser read from its files: a tab cannot be selected
// from outside, so the window of the first tab whose address begins with the
// pattern is brought forward; without one the pattern opens in the browser.
void open_read_matchlink(const SuperlinkOpening& o, const std::string& key, const std::string& browser,
                         const std::string& pattern, std::ostream& err) {
  auto tabs = o.control.state->tabs(key);
  // Tabs that cannot be read (a Chromium without a debugging port) still
  // open the pattern.
  if (!tabs) err << "MATCHLINK_ERR_A: Failed to read tab data: " << tabs.error() << std::endl;
  for (const auto& tab : tabs ? *tabs : std::vector<OpenTab>{}) {
    if (!tab.url.starts_with(pattern)) continue;
    auto raised = o.control.state->raise(key, tab);
    if (raised) return;
    err << "MATCHLINK_ERR_A: " << raised.error() << std::endl;
    break;
  }
  (void)o.control.opener.open_named(browser, pattern);
}

// A matchlink: the first tab whose address begins with the pattern is
// selected, else the pattern is opened; then the browser comes forward.
void open_matchlink(const SuperlinkOpening& o, const std::optional<std::string>& default_app,
                    const std::string& pattern, std::ostream& out, std::ostream& err) {
  const std::string browser = default_app ? *default_app : default_browser_app_name(o.control).value_or("");
  out << "browser_app: " << browser << std::endl;
  if (auto key = browser_key_of(browser); o.control.state && key && reads_browser_state(*key)) {
    return open_read_matchlink(o, *key, browser, pattern, err);
  }
  // Scripts read the tabs of the nine browsers with a front-tab script.
  if (!read_front_tab_script(browser)) {
    (void)o.control.opener.open_path(pattern);
    return;
  }
  auto listed =
      o.control.scripting.run(BrowserScript{BrowserScriptUse::ListTabs, browser, {}, list_tabs_script(browser)});
  if (!listed) {
    err << "MATCHLINK_ERR_A: Failed to read tab data" << std::endl;
    return;
  }
  const auto tabs = tab_addresses(listed->out);
  int position = 0;
  for (std::size_t i = 0; i < tabs.size() && position == 0; ++i) {
    if (tabs[i].starts_with(pattern)) position = static_cast<int>(i) + 1;
  }
  if (position > 0) {
    (void)o.control.scripting.run(
        BrowserScript{BrowserScriptUse::SelectTab, browser, {}, select_tab_script(browser, position)});
  } else {
    (void)o.control.scripting.run(
        BrowserScript{BrowserScriptUse::OpenAddress, browser, pattern, open_address_script(browser, pattern)});
  }
  (void)o.control.opener.open_named(browser, std::nullopt);
}

}  // namespace

runtime::RequiredHook<SuperlinkTemplateFiller>& superlink_template_filler() {
  static auto* hook = new runtime::RequiredHook<SuperlinkTemplateFiller>("superlink_template_filler");
  return *hook;
}

void open_superlink(const SuperlinkOpening& o, const json& item) {
  std::ostream& out = o.out ? *o.out : std::cout;
  std::ostream& err = o.err ? *o.err : std::cerr;
  if (opens_in_app_browser(item)) return;

  const auto url = text_of(item, "url");
  const auto fallback = text_of(item, "fallback_uri");
  const std::string pattern = text_member(item, "match_upto_url");
  std::optional<std::string> default_app = text_of(item, "default_app");
  if (default_app && default_app->empty()) default_app.reset();
  const json params = item.is_object() && item.contains("superlink_params") && item["superlink_params"].is_array()
                          ? item["superlink_params"]
                          : json::array();
  auto values = typed_values(item);

  if (!url || url->empty()) return open_matchlink(o, default_app, pattern, out, err);

  bool any_value = false;
  for (const auto& [name, value] : values) any_value = any_value || !value.empty();
  const bool use_fallback = !params.empty() && !any_value && fallback && !fallback->empty();
  const std::string address =
      use_fallback
          ? *fallback
          : o.fill(SuperlinkTemplateFill{text_member(item, "preformatted_url"), params, std::move(values), fallback});

  const bool web = address.starts_with("http://") || address.starts_with("https://");
  if (!web || default_app) {
    // A plain path given as the fallback opens as it is, whatever the
    // superlink's application.
    const bool path_fallback =
        address == fallback.value_or("") && !address.starts_with("http") && address.find("://") == std::string::npos;
    if (default_app && !path_fallback) {
      (void)o.control.opener.open_named(*default_app, address);
    } else {
      (void)o.control.opener.open_path(address);
    }
    return;
  }

  const auto browser = default_browser_app_name(o.control);
  if (!browser) {
    if (auto opened = o.control.opener.open_path(address); !opened) {
      err << "Failed to open URL " << address << ": " << opened.error() << std::endl;
    }
    return;
  }
  if (flag_of(item, "shiftKeyHeld")) {
    const std::string target = params.empty() ? *url : address;
    (void)o.control.scripting.run(
        BrowserScript{BrowserScriptUse::SetFrontTab, *browser, target, set_active_tab_script(*browser, target)});
    return;
  }
  open_url_matching_tab(o.control, json{{"kind", "Superlink"},
                                        {"final_url", address},
                                        {"match_upto_url", pattern},
                                        {"current_browser", browser_key_from_app_name(*browser).value_or("")}});
}

void open_superlink(const json& item) {
  // The filler is looked up only when a template is filled.
  open_superlink(
      SuperlinkOpening{program_browser_control(),
                       [](const SuperlinkTemplateFill& fill) { return superlink_template_filler().get()(fill); }},
      item);
}

}  // namespace integrations
