#include "builtins/integrations.h"

#include <array>
#include <iostream>
#include <string_view>

namespace builtins {

bool is_supported_browser(const std::string& app_name) {
  static constexpr std::array<std::string_view, 8> kBrowsers = {
      "Safari", "Google Chrome", "Google Chrome Canary", "Brave Browser", "Arc", "Vivaldi", "Helium", "Orion"};
  for (auto b : kBrowsers)
    if (app_name == b) return true;
  return false;
}

Integrations standin_integrations() {
  auto say = [](const char* name) { std::cerr << "[builtins] " << name << " is not available yet" << std::endl; };
  Integrations i;
  i.browser_key = [](const std::string&) { return std::optional<std::string>(); };
  i.cookie_browser_key = [](const std::string&) { return std::optional<std::string>(); };
  i.start_video_download = [say](MediaDownload) { say("run_media_download"); };
  i.start_media_download = [say] { say("start_media_download"); };
  i.pick_screen_color_to_clipboard = [say] { say("pick_screen_color_to_clipboard"); };
  return i;
}

}  // namespace builtins
