#pragma once
// Deep-link URLs taken apart: the absolute URLs that reach the program as
// launch arguments or from a second launch, and their printable form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell::plugins {

// The arguments that are URLs of one of `schemes` ("vantrel:..."), in order.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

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

}  // namespace platform::shell::plugins
