#pragma once
// What the built-in actions use of the integrations that are started from
// here (media download, colour pick). The browser lookups are the
// integrations' own (integrations/integrations.h).
#include <functional>
#include <optional>
#include <string>

namespace runtime {
struct Services;
}

namespace builtins {

// One media download: the page's address, the download folder, the key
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
  std::function<void(MediaDownload)> start_download;
  // The screen colour pick, its colour copied to the clipboard; blocks until
  // the sampler ends.
  std::function<void()> pick_screen_color_to_clipboard;
};

// The program's: the media download of integrations/media_download.h,
// reporting to the pages of the Services' application and kept in the
// integrations' state, and the screen colour pick of
// integrations/colors_picker.h.
Integrations program_integrations(runtime::Services& services);

}  // namespace builtins
