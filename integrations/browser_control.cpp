/*
 * Reads, sets and opens addresses in outside browsers and answers whether they can be controlled.
 * A browser is reached either by a script run through the control's scripting or, when the control
 * has a state that reads that browser, through the tabs kept on disk. Opening an address goes from
 * the JSON request to a browser key, then to the list of open tabs, then to matching_tab, whose
 * answer decides between selecting, changing and opening a tab. The two permission commands wrap
 * the same kind of helpers and run them as spawned tasks.
 */
#include "integrations/browser_control.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "integrations/browser_names.h"
#include "integrations/browser_scripts.h"
#include "integrations/browser_state.h"
#include "integrations/browsers.h"
#include "integrations/request_members.h"
#include "integrations/tab_list.h"
#include "runtime/task_pool.h"
#include "sorvane-common/debug_text.h"

namespace integrations {
namespace {

using nlohmann::json;
using platform::BrowserScript;
using platform::BrowserScriptUse;

// An address as tabs are compared: without trailing "/" and with every
// "://www." written "://".
std::string comparable(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  std::string out(address);
  constexpr std::string_view kWww = "://www.";
  for (auto at = out.find(kWww); at != std::string::npos; at = out.find(kWww, at + 3)) out.erase(at + 3, 4);
  return out;
}

struct TabMatch {
  int position;      // from 1
  bool set_address;  // the tab needs the new address
};

std::optional<TabMatch> matching_tab(const std::vector<std::string>& tabs, const std::string& address,
                                     const std::optional<std::string>& prefix) {
  const std::string a = comparable(address);
  // The prefix is compared like the tabs, so one written with "www." or a
  // trailing "/" still finds its tab.
  const std::optional<std::string> p = prefix ? std::optional(comparable(*prefix)) : std::nullopt;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const std::string t = comparable(tabs[i]);
    const int position = static_cast<int>(i) + 1;
    if (p && t.starts_with(*p)) return TabMatch{position, t != address};
    if (t == a) return TabMatch{position, false};
  }
  return std::nullopt;
}

// The address sits before the text in BrowserScript but comes last here, so that scripts without
// one, such as listing or probing, can leave it out.
BrowserScript script(BrowserScriptUse use, const std::string& app_name, std::string text, std::string address = {}) {
  return BrowserScript{use, app_name, std::move(address), std::move(text)};
}

// Sets the enabled boolean of the browsers the probe switches on.
// A probe switches on the setting of these browsers only.
void enable_after_probe(application_settings::ApplicationSettings& s, std::string_view key) {
  constexpr std::string_view kEnabledByProbe[] = {"edge", "brave", "orion", "chrome", "safari", "helium", "vivaldi"};
  // Leaving here for other keys also guards the dereference below, which expects find_browser to
  // have a row for each of the listed ones.
  if (std::find(std::begin(kEnabledByProbe), std::end(kEnabledByProbe), key) == std::end(kEnabledByProbe)) return;
  s.*find_browser(key)->enabled_setting = true;
}

// Whether the browser of key `browser` is read from its files here.
bool read_from_files(const BrowserControl& control, const std::string& browser) {
  return control.state != nullptr && reads_browser_state(browser);
}

// Answers whether the browser's tabs can be reached and, on the way, switches its setting on. The
// setting does not depend on the answer: a "false" for chrome still leaves chrome enabled.
bool probe(const BrowserControl& control, application_settings::SettingsCell& settings, const std::string& browser) {
  if (read_from_files(control, browser)) {
    const bool readable = static_cast<bool>(control.state->readable(browser));
    if (auto held = settings.write(); held && find_browser(browser)) enable_after_probe(**held, browser);
    return readable;
  }
  auto name = browser_app_name(browser);
  if (!name) {
    std::cerr << "Failed to unwrap browser" << std::endl;
    return false;
  }
  auto output = control.scripting.run(script(BrowserScriptUse::Probe, *name, probe_script(*name)));
  // Only the printed text counts, not the exit status; "true\n" is trimmed to "true", and a script
  // that could not run gives false.
  const bool result = output && trimmed(output->out) == "true";
  if (auto held = settings.write()) enable_after_probe(**held, browser);
  return result;
}

json request_automation(const BrowserControl& control, const std::string& browser) {
  if (read_from_files(control, browser)) {
    auto readable = control.state->readable(browser);
    if (!readable) return json{{"success", false}, {"message", readable.error()}};
    return json{{"success", true}};
  }
  const auto* row = find_browser(browser);
  // With a state, a known browser that it does not read is refused here, before any activation
  // script; a key without a row goes on to the unknown answer.
  if (control.state && row) {
    return json{{"success", false}, {"message", std::string(row->app_name) + "'s tabs cannot be read on this system"}};
  }
  if (!row || !row->scripting_id) return json{{"success", false}, {"message", "Unknown browser: " + browser}};
  auto output = control.scripting.run(script(BrowserScriptUse::RequestPermission, std::string(row->app_name),
                                             request_permission_script(*row->scripting_id)));
  if (!output) return json{{"success", false}, {"message", output.error()}};
  if (!output->status.success()) {
    return json{{"success", false}, {"message", "osascript exited with " + output->status.display()}};
  }
  return json{{"success", true}};
}

// A browser read from its files: a tab that shows the address has its
// window raised; otherwise the address opens in the browser.
void open_in_read_browser(const BrowserControl& control, const std::string& key, const std::string& name,
                          const std::string& address, const std::optional<std::string>& prefix) {
  auto tabs = control.state->tabs(key);
  if (!tabs) {
    std::cerr << "SWITCH_TAB_ERR: failed to list tabs for " << name << ": " << tabs.error() << std::endl;
  } else {
    std::vector<std::string> addresses;
    for (const auto& tab : *tabs) addresses.push_back(tab.url);
    const auto match = matching_tab(addresses, address, prefix);
    if (match && !match->set_address) {
      // Positions count from 1 and the vector from 0. A successful raise ends the work; going on
      // would open the same address again.
      auto raised = control.state->raise(key, (*tabs)[static_cast<std::size_t>(match->position - 1)]);
      if (raised) return;
      std::cerr << "SWITCH_TAB_ERR: " << raised.error() << std::endl;
    }
  }
  (void)control.opener.open_named(name, address);
}

}  // namespace

BrowserControl program_browser_control() {
  return BrowserControl{platform::program_browser_scripting(), platform::desktop_app_opener(),
                        &program_browser_state()};
}

// Tries the state first, then the front-tab script. Once the state is known to read the browser
// its answer is final: a failure there returns none and no script follows.
std::optional<std::string> active_tab_url(const BrowserControl& control, const std::string& app_name) {
  if (control.state) {
    if (auto key = browser_key_of(app_name); key && reads_browser_state(*key)) {
      auto address = control.state->front_tab(*key);
      if (!address) {
        std::cerr << "no front tab for " << app_name << ": " << address.error() << std::endl;
        return std::nullopt;
      }
      return std::move(*address);
    }
  }
  auto text = read_front_tab_script(app_name);
  if (!text) return std::nullopt;
  auto address = control.scripting.read_front_tab(script(BrowserScriptUse::ReadFrontTab, app_name, std::move(*text)));
  if (!address) {
    std::cerr << "AppleScript error for " << app_name << ": " << address.error() << std::endl;
    return std::nullopt;
  }
  return *address;
}

std::optional<std::string> active_tab_url(const std::string& app_name) {
  return active_tab_url(program_browser_control(), app_name);
}

// Succeeds when there is nothing to set or when the script could be started; a script that ran and
// failed is only printed.
sorvane::Result<void> set_active_tab_url(const BrowserControl& control, const json& request) {
  const auto path_text = text_of(request, "path");
  if (!path_text) return sorvane::ok();
  const std::string& path = *path_text;
  const std::string key = text_of(request, "current_browser").value_or("safari");
  const std::string name = browser_app_name(key).value_or("Safari");
  auto output =
      control.scripting.run(script(BrowserScriptUse::SetFrontTab, name, set_front_tab_script(name, path), path));
  if (!output) return sorvane::err(std::string("failed to run osascript"));
  if (!output->status.success()) {
    const auto& code = output->status.code;
    std::cout << "OPEN_BOOKMARK_ERR_B status: " << (code ? "Some(" + std::to_string(*code) + ")" : "None") << std::endl;
  }
  return sorvane::ok();
}

std::optional<std::string> default_browser_app_name(const BrowserControl& control) {
  auto output = control.scripting.run_default_browser_query();
  if (!output || !output->status.success() || !sorvane::is_valid_utf8(output->out)) return std::nullopt;
  // The id is a view into output->out, so output has to live until the lookup below.
  // "google-chrome.desktop\n" is trimmed here and then cut to "google-chrome".
  std::string_view id = trimmed(output->out);
  if (id.ends_with(".desktop")) id.remove_suffix(std::string_view(".desktop").size());
  auto key = browser_key_of(id);
  if (!key) return std::nullopt;
  return browser_display_name(*key);
}

// Goes through the display name and back to a key with a single query: "brave-browser.desktop"
// gives "Brave Browser" and then "brave".
std::optional<std::string> default_browser_key(const BrowserControl& control) {
  auto name = default_browser_app_name(control);
  if (!name) return std::nullopt;
  return browser_key_from_app_name(*name);
}

void open_url_matching_tab(const BrowserControl& control, const json& request) {
  auto picked = text_of(request, "current_browser");
  const std::optional<std::string> chosen = picked ? picked : default_browser_key(control);

  std::string address;
  std::optional<std::string> prefix;
  if (text_member(request, "kind") == "Superlink") {
    address = text_member(request, "final_url");
    // An empty prefix stays unset, because every address begins with the empty text and the first
    // tab would match.
    if (auto p = text_member(request, "match_upto_url"); !p.empty()) prefix = std::move(p);
  } else {
    address = text_member(request, "path");
  }

  if (!chosen) {
    if (auto opened = control.opener.open_path(address); !opened) {
      std::cerr << "Failed to open URL " << address << ": " << opened.error() << std::endl;
    }
    return;
  }
  const std::string& key = *chosen;
  // A browser of this desktop outside the scripted table goes by its own
  // name ("Chromium").
  const std::string name =
      browser_app_name(key).value_or(reads_browser_state(key) ? browser_display_name(key) : "Safari");

  // This way returns early: open_in_read_browser raises or opens the browser itself, so the last
  // call below is not needed.
  if (read_from_files(control, key)) {
    return open_in_read_browser(control, key, browser_display_name(key), address, prefix);
  }

  auto listed = control.scripting.run(script(BrowserScriptUse::ListTabs, name, list_tabs_script(name)));
  if (!listed) {
    std::cerr << "SWITCH_TAB_ERR: failed to list tabs for " << name << std::endl;
  } else {
    const auto tabs = tab_addresses(listed->out);
    const auto match = matching_tab(tabs, address, prefix);
    // An empty list lands here too. Exactly one script follows a listing: open the address, select
    // the tab, or select it and give it the address.
    if (!match) {
      (void)control.scripting.run(
          script(BrowserScriptUse::OpenAddress, name, open_address_script(name, address), address));
    } else if (!match->set_address) {
      (void)control.scripting.run(script(BrowserScriptUse::SelectTab, name, select_tab_script(name, match->position)));
    } else {
      (void)control.scripting.run(script(BrowserScriptUse::SelectTabAndSet, name,
                                         select_tab_and_set_script(name, match->position, address), address));
    }
  }
  // Brings the browser to the front, whatever happened above.
  (void)control.opener.open_named(name, std::nullopt);
}

void open_in_current_browser(const BrowserControl& control, const std::string& browser_key, json request,
                             const std::string& address, bool in_current_tab) {
  // These two use the separate address argument and ignore the request and in_current_tab; the
  // other browsers take the address from the request's own members.
  if (browser_key == "zen" || browser_key == "firefox") {
    (void)control.opener.open_named(browser_app_name(browser_key).value_or(""), address);
    return;
  }
  // The request is a private copy, so the picked key can replace its "current_browser". Indexing a
  // JSON array by a text key throws, hence the check for an object.
  if (request.is_object()) request["current_browser"] = browser_key;
  if (in_current_tab) {
    if (auto set = set_active_tab_url(control, request); !set) std::cerr << set.error() << std::endl;
  } else {
    open_url_matching_tab(control, request);
  }
}

void bind_browser_commands(commands::CommandRegistry& registry, application_settings::SettingsCell& settings,
                           BrowserCommandContext context) {
  if (!context.spawn) context.spawn = runtime::run_on_blocking_pool;
  // BrowserControl has reference members and cannot be assigned, so the optional is filled by
  // constructing in place. From here on the handlers can dereference it without asking.
  if (!context.control) context.control.emplace(program_browser_control());
  // The scripts wait for other programs: decoded here, run on the pool.
  auto bind = [&](auto args_type, std::function<json(const BrowserControl&, const std::string&)> body) {
    using Args = typename decltype(args_type)::type;
    registry.bind<Args>([context, body = std::move(body)](commands::CommandRequest request, Args args) {
      // std::function needs a copyable task; sharing the request meets that without copying the
      // request.
      auto boxed = std::make_shared<commands::CommandRequest>(std::move(request));
      context.spawn([control = *context.control, body, browser = std::move(args.browser), boxed] {
        commands::respond_json(std::move(*boxed), body(control, browser));
      });
    });
  };
  // The handler keeps a reference to settings, so the cell has to live as long as the registry can
  // dispatch.
  bind(std::type_identity<commands::args::GetBrowserControlPermissionStatus>{},
       [&settings](const BrowserControl& control, const std::string& browser) {
         return json{{"result", probe(control, settings, browser)}};
       });
  bind(std::type_identity<commands::args::RequestBrowserAutomation>{}, request_automation);
}

}  // namespace integrations
