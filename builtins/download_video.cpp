/*
 * Runs the download action as a chain of checks that ends at the first one to fail, then hands the
 * page address, folder, cookie key and audio flag to start_download. Everything it reads from
 * outside comes through the functions of VideoDownloadContext. program_video_download_context ties
 * those functions to the launcher window, the cells and the settings, while a caller may supply
 * others.
 */
#include "builtins/download_video.h"

#include "application_settings/application_settings.h"
#include "clipboard/clipboard.h"
#include "integrations/integrations.h"
#include "runtime/cells.h"
#include "runtime/fatal.h"
#include "runtime/renderer_action.h"
#include "runtime/services.h"

namespace builtins {

void download_video(const VideoDownloadContext& c, std::ostream& err, bool audio_only) {
  if (!c.launcher_window_exists()) runtime::fatal("the launcher window does not exist");
  const auto app = c.try_front_app();
  if (!app) return;
  if (!integrations::browser_app_names(*app)) {
    err << "VANTREL_DL_ERR_C2: Not a Vantrel-compatible browser" << std::endl;
    c.send_renderer_action("dl-browser-compat-fail-2");
    return;
  }
  std::optional<std::string> cookie;
  // A browser without a key still downloads: the cookie stays empty and is passed on so.
  if (auto key = integrations::browser_key_from_app_name(*app)) cookie = integrations::cookie_browser_key(*key);
  // Asked before the address is tried, because try_front_url gives none for a held cell as well.
  // This order keeps a page never seen, which is reported, apart from a busy cell, which ends in
  // silence.
  if (!c.front_url_known()) {
    err << "VANTREL_DL_ERR_C: No website found in the browser. Please check that the browser is Vantrel-compatible"
        << std::endl;
    c.send_renderer_action("dl-browser-compat-fail-1");
    return;
  }
  // The address is a copy: the cell is free again before the settings are
  // read, so a writer of either never waits behind this action.
  const auto url = c.try_front_url();
  if (!url) return;
  const auto folder = c.media_download_path();
  if (!folder) {
    err << "VANTREL_DL_ERR_B: No media download path set" << std::endl;
    return;
  }
  c.integrations.start_download(MediaDownload{*url, *folder, cookie, audio_only});
}

VideoDownloadContext program_video_download_context(runtime::Services& services, Integrations integrations) {
  VideoDownloadContext c;
  // The context keeps references into `services`, so it must not outlive them.
  c.launcher_window_exists = [&app = services.app] { return app.window(runtime::kMainWindow) != nullptr; };
  c.try_front_app = [&services] { return clipboard::clipboard_state(services).front_app.try_get(); };
  c.front_url_known = [] { return runtime::CURRENT_URL.created(); };
  c.try_front_url = [] { return runtime::CURRENT_URL.try_get(); };
  c.media_download_path = [&settings = services.settings]() -> std::optional<std::string> {
    // The guard lives until the lambda returns, so the path is copied while the settings are still
    // locked.
    auto read = settings.read();
    if (!read) return std::nullopt;
    return (*read)->mediaDownloadPath;
  };
  c.send_renderer_action = [&app = services.app](const std::string& act) {
    (void)runtime::serialize_renderer_action(app, act);
  };
  c.integrations = std::move(integrations);
  return c;
}

}  // namespace builtins
