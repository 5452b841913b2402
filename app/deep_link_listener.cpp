#include "app/deep_link_listener.h"

#include <cstdio>

#include "platform/log.h"

namespace app {

std::optional<std::string> deep_link_line(const nlohmann::json& payload) {
  nlohmann::json value = payload;
  if (payload.is_string()) {
    value = nlohmann::json::parse(payload.get<std::string>(), nullptr, /*allow_exceptions=*/false);
  }
  if (!value.is_array()) return std::nullopt;
  std::string list;
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    auto url = parse_absolute_url(element.get<std::string>());
    if (!url) return std::nullopt;
    if (!list.empty()) list += ", ";
    list += debug_form(*url);
  }
  return "Opening Vantrel via: [" + list + "]";
}

void register_deep_link_listener(platform::shell::AppHandle& app) {
  app.listen(std::string(kDeepLinkEvent), [](const nlohmann::json& payload) {
    if (auto line = deep_link_line(payload); line && platform::log_enabled(platform::LogLevel::Info)) {
      std::printf("%s\n", line->c_str());
      std::fflush(stdout);
    }
  });
}

}  // namespace app
