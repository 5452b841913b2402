#include "builtins/integrations.h"

#include <iostream>

namespace builtins {

Integrations standin_integrations() {
  auto say = [](const char* name) { std::cerr << "[builtins] " << name << " is not available yet" << std::endl; };
  Integrations i;
  i.start_video_download = [say](MediaDownload) { say("run_media_download"); };
  i.start_media_download = [say] { say("start_media_download"); };
  i.pick_screen_color_to_clipboard = [say] { say("pick_screen_color_to_clipboard"); };
  return i;
}

}  // namespace builtins
