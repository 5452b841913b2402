#include "builtins/download_video.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace builtins {
namespace {

struct Front {
  std::optional<std::string> app = "Arc";
  bool url_known = true;
  std::optional<std::string> url = "https://v.example/1";
  std::optional<std::string> folder = "/home/a/Videos";
  std::vector<std::string> actions;
  std::vector<MediaDownload> downloads;
  std::ostringstream err;

  void run() {
    VideoDownloadContext c;
    c.try_front_app = [this] { return app; };
    c.front_url_known = [this] { return url_known; };
    c.try_front_url = [this] { return url; };
    c.media_download_path = [this] { return folder; };
    c.send_renderer_action = [this](const std::string& a) { actions.push_back(a); };
    c.integrations.browser_key = [](const std::string& name) { return std::optional<std::string>("key:" + name); };
    c.integrations.cookie_browser_key = [](const std::string& key) { return std::optional<std::string>("c-" + key); };
    c.integrations.start_video_download = [this](MediaDownload d) { downloads.push_back(d); };
    download_video(c, err);
  }
};

TEST(DownloadVideo, ABrowserPageWithAFolderStartsTheDownload) {
  Front f;
  f.run();
  EXPECT_EQ(f.downloads,
            (std::vector<MediaDownload>{{"https://v.example/1", "/home/a/Videos", "c-key:Arc", false}}));
  EXPECT_EQ(f.err.str(), "");
  EXPECT_TRUE(f.actions.empty());
}

TEST(DownloadVideo, EachCheckReportsItsFailure) {
  {
    Front f;
    f.app = "Terminal";
    f.run();
    EXPECT_EQ(f.err.str(), "VANTREL_DL_ERR_C2: Not a Vantrel-compatible browser\n");
    EXPECT_EQ(f.actions, std::vector<std::string>{"dl-browser-compat-fail-2"});
  }
  {
    Front f;
    f.url_known = false;
    f.run();
    EXPECT_EQ(f.err.str(),
              "VANTREL_DL_ERR_C: No website found in the browser. Please check that the browser is "
              "Vantrel-compatible\n");
    EXPECT_EQ(f.actions, std::vector<std::string>{"dl-browser-compat-fail-1"});
  }
  {
    Front f;
    f.folder.reset();
    f.run();
    EXPECT_EQ(f.err.str(), "VANTREL_DL_ERR_B: No media download path set\n");
    EXPECT_TRUE(f.actions.empty());
    EXPECT_TRUE(f.downloads.empty());
  }
  for (int busy = 0; busy < 2; ++busy) {
    Front f;
    (busy == 0 ? f.app : f.url).reset();
    f.run();
    EXPECT_EQ(f.err.str(), "");
    EXPECT_TRUE(f.actions.empty());
    EXPECT_TRUE(f.downloads.empty());
  }
}

}  // namespace
}  // namespace builtins
