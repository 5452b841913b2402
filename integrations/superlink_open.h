#pragma once
// Opening a superlink result: the address filled from its template (or its
// fallback), then opened in a matching browser tab, in the application the
// superlink names, or in the default browser. A superlink without an address
// (a matchlink) only brings forward an open tab whose address begins with
// its match pattern, and opens the pattern when no tab does.
//
// The item is the launcher page's activated row: the superlink's document
// plus "superlink_param_data" (parameter name -> typed text) and
// "shiftKeyHeld". Members of the wrong type count as absent; an item with
// "use_vantrel" 1 opens in the in-app browser instead and is left alone here.
//
// How the desktop is reached: scripts through BrowserControl::scripting, an
// application by name through BrowserControl::opener (open_named), and an
// address or path with the system's handler through the opener's open_path.
// Results of those calls are ignored; the only lines are "browser_app: NAME"
// (standard output), "MATCHLINK_ERR_A: Failed to read tab data" and
// "Failed to open URL ADDRESS: ERROR" (standard error).
//
// Waits for every program it runs: run it on the blocking pool. Keeps no
// state; launches may overlap.
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "integrations/browser_control.h"
#include "runtime/hooks.h"

namespace integrations {

// What filling a superlink's template takes: the template, the item's
// "superlink_params" elements as the page sent them (each read as a
// parameter block by the filler, unreadable ones skipped), the typed text
// values, and the fallback address.
struct SuperlinkTemplateFill {
  std::string template_text;
  nlohmann::json params = nlohmann::json::array();
  std::map<std::string, std::string> values;
  std::optional<std::string> fallback;
};
using SuperlinkTemplateFiller = std::function<std::string(const SuperlinkTemplateFill& fill)>;

// The program's filler: the realms' superlink templates (bound by the
// program's wiring).
runtime::RequiredHook<SuperlinkTemplateFiller>& superlink_template_filler();

struct SuperlinkOpening {
  BrowserControl control;
  SuperlinkTemplateFiller fill;
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

void open_superlink(const SuperlinkOpening& opening, const nlohmann::json& item);

// The same with the program's browser control and filler.
void open_superlink(const nlohmann::json& item);

}  // namespace integrations
