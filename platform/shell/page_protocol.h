#pragma once
// The page scheme: the application's own pages, answered from the compiled-in
// pages through a resolver. Every window that shows a page of this scheme gets
// the command bridge; no other page does.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::shell {

inline constexpr std::string_view kPageScheme = "vantrel-app";
inline constexpr std::string_view kPageOrigin = "vantrel-app://localhost";

struct PageReply {
  std::string body;  // the bytes as the web view gets them
  std::string content_type;
  std::string content_security_policy;  // empty: no header
};

// Answers one request path (the URL's path, percent-escapes kept, no query).
// Nothing means 404.
using PageResolver = std::function<std::optional<PageReply>(std::string_view path)>;

// "vantrel-app://localhost/" + page.
std::string page_url(std::string_view page);

// The origin ("scheme://host[:port]") of an address, "" when it has none.
std::string origin_of(std::string_view uri);

// A resolver over files held in memory, keyed by path without the leading
// "/" ("index.html"); "" and "/" serve "index.html". Page documents (".html")
// carry `policy` as their Content-Security-Policy. Tests and the end-to-end
// harness use it where the application uses its compiled-in pages.
PageResolver static_pages(std::map<std::string, std::string, std::less<>> files, std::string policy);

}  // namespace platform::shell
