/*
 * Fills the two integration hooks with calls into the integrations module.
 */
#include "builtins/integrations.h"

#include <utility>

#include "integrations/integrations.h"
#include "runtime/services.h"

namespace builtins {

Integrations program_integrations(runtime::Services& services) {
  Integrations i;
  i.start_download = [&services](MediaDownload d) {
    // The download state is looked up at each download, not when the hook is made, so it need not
    // exist until the first one starts.
    integrations::start_media_download(
        integrations::MediaDownloadJob{std::move(d.url), std::move(d.folder), std::move(d.cookie_browser),
                                       d.audio_only},
        integrations::program_media_env(services.app, services.state.get<integrations::MediaDownloads>()));
  };
  i.pick_screen_color_to_clipboard = [] { integrations::pick_screen_color_to_clipboard(); };
  return i;
}

}  // namespace builtins
