#include "builtins/download_video.h"

namespace builtins {

void download_video(const VideoDownloadContext& c, std::ostream& err) {
  const auto app = c.try_front_app();
  if (!app) return;
  if (!is_supported_browser(*app)) {
    err << "VANTREL_DL_ERR_C2: Not a Vantrel-compatible browser" << std::endl;
    c.send_renderer_action("dl-browser-compat-fail-2");
    return;
  }
  std::optional<std::string> cookie;
  if (auto key = c.integrations.browser_key(*app)) cookie = c.integrations.cookie_browser_key(*key);
  if (!c.front_url_known()) {
    err << "VANTREL_DL_ERR_C: No website found in the browser. Please check that the browser is Vantrel-compatible"
        << std::endl;
    c.send_renderer_action("dl-browser-compat-fail-1");
    return;
  }
  const auto url = c.try_front_url();
  if (!url) return;
  const auto folder = c.media_download_path();
  if (!folder) {
    err << "VANTREL_DL_ERR_B: No media download path set" << std::endl;
    return;
  }
  c.integrations.start_video_download(MediaDownload{*url, *folder, cookie, false});
}

}  // namespace builtins
