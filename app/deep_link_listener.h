#pragma once
// The deep-link listener: URLs of the application's scheme reach the running
// program as the event "deep-link://new-url" with a JSON array of absolute
// URLs. The listener only logs them: one line "Opening Vantrel via: " with
// the list of parsed URLs; a payload that is not such an array (not JSON, not
// an array, an element that is not a text or not a valid URL) is ignored. A
// password in a URL is never printed.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/app_handle.h"
#include "platform/shell/plugins/deep_link_url.h"

namespace app {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The URL parser of deep links (the platform's deep-link plug-in owns it).
using platform::shell::plugins::debug_form;
using platform::shell::plugins::parse_absolute_url;
using platform::shell::plugins::Url;

// The line the listener prints for `payload` (the event's payload: the JSON
// array itself, or a JSON text holding it), or none when it prints nothing.
std::optional<std::string> deep_link_line(const nlohmann::json& payload);

// Listens for kDeepLinkEvent on `app` and prints each line on standard output.
void register_deep_link_listener(platform::shell::AppHandle& app);

}  // namespace app
