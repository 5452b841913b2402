#pragma once
// What the built-in actions use of the integrations that are started from
// here (media download, colour pick). Until those are bound, recording
// stand-ins answer: they print what they were asked on standard error and do
// nothing else. The browser lookups are the integrations' own
// (integrations/integrations.h).
#include <functional>
#include <optional>
#include <string>

namespace builtins {

// One video download: the page's address, the download folder, the key
// under which the download tool reads the browser's cookies, and whether
// only the audio is wanted.
struct MediaDownload {
  std::string url;
  std::string folder;
  std::optional<std::string> cookie_browser;
  bool audio_only = false;
  bool operator==(const MediaDownload&) const = default;
};

struct Integrations {
  // Starts the download thread (installs the tools when missing, then
  // downloads); returns at once.
  std::function<void(MediaDownload)> start_video_download;
  // The audio download of the current browser page, with its own checks.
  std::function<void()> start_media_download;
  // The screen colour pick, its colour copied to the clipboard.
  std::function<void()> pick_screen_color_to_clipboard;
};

// The stand-ins: each prints "[builtins] <name> is not available yet" on
// standard error.
Integrations standin_integrations();

}  // namespace builtins
