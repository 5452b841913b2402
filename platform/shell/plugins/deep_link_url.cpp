/*
 * Picks deep links out of argument lists, splits absolute URLs into parts and prints those parts.
 * deep_link_urls looks only at the scheme and keeps the text unchanged, so a URL it returns may
 * still be refused by parse_absolute_url. The parser cuts pieces off in a fixed order: scheme,
 * fragment, query, then authority and path. It returns nothing at the first broken rule, never a
 * partly filled Url.
 */
#include "platform/shell/plugins/deep_link_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

#include "sorvane-common/debug_text.h"

namespace platform::shell::plugins {
namespace {

// These schemes must have "//" and a host, and get the path "/" when none is given. The comparison
// is exact, so the scheme must already be in lower case.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Expects the host alone, with user, password and port cut off. A bracketed host needs at least
// one character inside, and only its characters are checked, not whether they form an address. An
// empty host passes here; parse_absolute_url decides where one is allowed.
bool valid_host(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']') || host.size() < 3) return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (char c : host) {
    switch (c) {
      case '#':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '^':
      case '|': return false;
      default: break;
    }
  }
  return true;
}

// Launch arguments need not be UTF-8, which the JSON text requires.
std::string shown(const std::string& s) { return nlohmann::json(sorvane::lossy_utf8(s)).dump(); }
// An absent part prints as none without quotes, so it differs from a part that is empty or holds
// the word "none".
std::string shown_or_none(const std::optional<std::string>& s) { return s ? shown(*s) : "none"; }

}  // namespace

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> urls;
  for (const auto& arg : args) {
    auto colon = arg.find(':');
    // Skips arguments without a colon and those where nothing follows it.
    if (colon == std::string::npos || colon + 1 == arg.size()) continue;
    std::string scheme = arg.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(schemes.begin(), schemes.end(), scheme) != schemes.end()) urls.push_back(arg);
  }
  return urls;
}

std::optional<Url> parse_absolute_url(std::string_view text) {
  for (unsigned char c : text) {
    // Refuses control characters, the space and DEL anywhere in the text; bytes from 0x80 up pass.
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url url;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = i == 0 ? std::isalpha(c) : (std::isalnum(c) || c == '+' || c == '-' || c == '.');
    if (!ok) return std::nullopt;
    url.scheme += static_cast<char>(std::tolower(c));
  }
  std::string_view rest = text.substr(colon + 1);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest = rest.substr(2);
    auto slash = rest.find('/');
    // Without a slash the position is npos, and the authority is all that is left.
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    // The last '@' ends the user part, while the first ':' inside it starts the password, so
    // "u:p:q@h" gives the user "u", the password "p:q" and the host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      auto userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto sep = userinfo.find(':');
      url.username = std::string(userinfo.substr(0, sep));
      if (sep != std::string_view::npos) url.password = std::string(userinfo.substr(sep + 1));
    }
    // The port follows the last ":" outside an IPv6 literal.
    auto bracket_end = authority.rfind(']');
    auto port_sep = authority.rfind(':');
    // In "[::1]:80" the last colon is at 5, past the bracket at 4, so 80 is the port. In "[::1]"
    // it is at 2, inside the brackets, and there is no port.
    if (port_sep != std::string_view::npos && (bracket_end == std::string_view::npos || port_sep > bracket_end)) {
      auto digits = authority.substr(port_sep + 1);
      authority = authority.substr(0, port_sep);
      // "host:" is accepted and leaves the port unset.
      if (!digits.empty()) {
        unsigned port = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The end pointer catches digits followed by other text, such as "80x"; the error code
        // catches a missing number or one too large for the type.
        if (ec != std::errc() || ptr != digits.data() + digits.size() || port > 65535) return std::nullopt;
        url.port = port;
      }
    }
    if (!valid_host(authority)) return std::nullopt;
    for (char c : authority) url.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (is_special(url.scheme) && url.host.empty()) return std::nullopt;
    if (url.host.empty() && (!url.username.empty() || url.password || url.port)) return std::nullopt;
    if (url.path.empty() && is_special(url.scheme)) url.path = "/";
  } else {
    if (is_special(url.scheme)) return std::nullopt;
    url.path = std::string(rest);
  }
  return url;
}

std::string debug_form(const Url& url) {
  std::string s = "Url { scheme: " + shown(url.scheme) + ", username: " + shown(url.username) +
                  ", host: " + (url.has_authority ? shown(url.host) : std::string("none")) +
                  ", port: " + (url.port ? std::to_string(*url.port) : std::string("none")) +
                  ", path: " + shown(url.path) + ", query: " + shown_or_none(url.query) +
                  ", fragment: " + shown_or_none(url.fragment) + " }";
  return s;
}

}  // namespace platform::shell::plugins
