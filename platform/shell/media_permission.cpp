#include "platform/shell/media_permission.h"

#include "platform/shell/page_protocol.h"

namespace platform::shell {
namespace {

// The launcher page: the page scheme's index document, however addressed.
bool is_launcher_page(std::string_view uri) {
  if (origin_of(uri) != kPageOrigin) return false;
  std::string_view path = uri.substr(kPageOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() || path == "/" || path == "/index.html";
}

}  // namespace

bool grants_permission(const PermissionAsk& ask) {
  return ask.user_media && ask.video && !ask.audio && ask.window == kLauncherWindow && is_launcher_page(ask.page_uri);
}

}  // namespace platform::shell
