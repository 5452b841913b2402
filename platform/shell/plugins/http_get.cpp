#include "platform/shell/plugins/http_get.h"

#include "platform/loadable_library.h"
#include "platform/shell/plugins/opener.h"

namespace platform::shell::plugins {

bool allowed_update_url(std::string_view url) {
  auto origin = origin_of_url(url);
  if (origin.rfind("https://", 0) == 0) return true;
  if (origin.rfind("http://", 0) != 0) return false;
  auto host = origin.substr(7);
  if (host.rfind("[::1]", 0) == 0) return host.size() == 5 || host[5] == ':';
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.rfind("127.", 0) == 0;
}

sorvane::Result<HttpReply> http_get(const std::string& url, const HttpGetOptions& options) {
  auto client = open_loadable<HttpClient>(kHttpClientLibrary, kHttpClientEntry);
  if (!client) return sorvane::err("downloads are not available: " + client.error());
  return (*client)->get(url, options);
}

}  // namespace platform::shell::plugins
