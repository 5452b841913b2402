/*
 * Builds and splits page addresses and serves pages from a map held in memory.
 */
#include "platform/shell/page_protocol.h"

#include <memory>

#include "platform/shell/asset_protocol.h"

namespace platform::shell {

std::string page_url(std::string_view page) {
  std::string url(kPageOrigin);
  url += '/';
  url += page;
  return url;
}

std::string origin_of(std::string_view uri) {
  auto colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return "";
  auto host_end = uri.find_first_of("/?#", colon + 3);
  return std::string(uri.substr(0, host_end));
}

PageResolver static_pages(std::map<std::string, std::string, std::less<>> files, std::string policy) {
  // std::function copies its target, so sharing the map keeps copies of the resolver from
  // duplicating every file.
  auto shared = std::make_shared<const std::map<std::string, std::string, std::less<>>>(std::move(files));
  return [shared, policy = std::move(policy)](std::string_view path) -> std::optional<PageReply> {
    auto key = percent_decode(path);
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    if (key.empty()) key = "index.html";
    auto it = shared->find(key);
    if (it == shared->end()) return std::nullopt;
    PageReply reply{it->second, content_type_for(key), ""};
    if (key.ends_with(".html")) reply.content_security_policy = policy;
    return reply;
  };
}

}  // namespace platform::shell
