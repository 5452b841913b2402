#pragma once
// The "Download Video" action: the front browser's page downloaded into the
// media download folder.
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "builtins/integrations.h"

namespace runtime {
struct Services;
}

namespace builtins {

// What the action reads of the front application and the settings. Each
// reader copies its value and lets go of its lock before it returns, so the
// action never holds two locks at once.
struct VideoDownloadContext {
  // Whether the launcher window exists.
  std::function<bool()> launcher_window_exists;
  // The front application's name, none when its cell is held elsewhere.
  std::function<std::optional<std::string>()> try_front_app;
  // Whether a browser page has been seen since start.
  std::function<bool()> front_url_known;
  // The front browser page's address, none when its cell is held elsewhere.
  std::function<std::optional<std::string>()> try_front_url;
  // The setting mediaDownloadPath, none when unset.
  std::function<std::optional<std::string>()> media_download_path;
  // Sends a renderer action without data to the launcher window.
  std::function<void(const std::string& action)> send_renderer_action;
  Integrations integrations;
};

// `audio_only` downloads the audio alone ("Download Audio"). A missing
// launcher window stops the task (runtime::fatal). A busy cell
// ends the action without effect. A front application that is not a
// supported browser prints "VANTREL_DL_ERR_C2: Not a Vantrel-compatible
// browser" and sends "dl-browser-compat-fail-2"; no page
// seen since start prints "VANTREL_DL_ERR_C: No website found in the
// browser. Please check that the browser is Vantrel-compatible" and sends
// "dl-browser-compat-fail-1"; no download folder prints only
// "VANTREL_DL_ERR_B: No media download path set". All on `err`.
void download_video(const VideoDownloadContext& context, std::ostream& err, bool audio_only = false);

// The program's context: the front application's name (the clipboard's
// state in `services`) and CURRENT_URL tried without waiting,
// mediaDownloadPath read under the settings read lock, renderer actions sent
// to window "main" of `services.app`.
VideoDownloadContext program_video_download_context(runtime::Services& services, Integrations integrations);

}  // namespace builtins
