#include "builtins/integrations.h"

#include <iostream>
#include <utility>

#include "integrations/integrations.h"

namespace builtins {

Integrations standin_integrations() {
  auto say = [](const char* name) { std::cerr << "[builtins] " << name << " is not available yet" << std::endl; };
  Integrations i;
  i.start_download = [say](MediaDownload) { say("run_media_download"); };
  i.pick_screen_color_to_clipboard = [say] { say("pick_screen_color_to_clipboard"); };
  return i;
}

Integrations program_integrations(platform::shell::AppHandle& app) {
  Integrations i = standin_integrations();
  i.start_download = [&app](MediaDownload d) {
    integrations::start_media_download(
        integrations::MediaDownloadJob{std::move(d.url), std::move(d.folder), std::move(d.cookie_browser), d.audio_only},
        integrations::program_media_env(app));
  };
  return i;
}

}  // namespace builtins
