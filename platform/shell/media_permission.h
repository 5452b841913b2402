#pragma once
// Which permission requests of a web view the shell grants: the camera
// (video without sound) to the launcher page in window "main"; every other
// request of any page is refused.
#include <string_view>

namespace platform::shell {

struct PermissionAsk {
  std::string_view window = {};    // the label of the window whose view asks
  std::string_view page_uri = {};  // the address the view shows
  bool user_media = false;         // a camera or microphone request
  bool video = false;
  bool audio = false;
};

// The label of the launcher's window, the one window with the media stream.
inline constexpr std::string_view kLauncherWindow = "main";

bool grants_permission(const PermissionAsk& ask);

}  // namespace platform::shell
