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

namespace app {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// An absolute URL split into its parts. `has_authority` tells "scheme://..."
// from an opaque "scheme:path".
struct Url {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::string username;
  std::optional<std::string> password;
  std::string host;
  std::optional<unsigned> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute URL: scheme ":" then "//" userinfo@host:port or an
// opaque path, then "?query" and "#fragment". Refuses spaces and control
// characters, a bad scheme or port, and web schemes without a host.
std::optional<Url> parse_absolute_url(std::string_view text);

// The parts of `url`, the password left out:
// Url { scheme: "vantrel", username: "", host: "open", port: none, path: "/x", query: none, fragment: none }
std::string debug_form(const Url& url);

// The line the listener prints for `payload` (the event's payload: the JSON
// array itself, or a JSON text holding it), or none when it prints nothing.
std::optional<std::string> deep_link_line(const nlohmann::json& payload);

// Listens for kDeepLinkEvent on `app` and prints each line on standard output.
void register_deep_link_listener(platform::shell::AppHandle& app);

}  // namespace app
