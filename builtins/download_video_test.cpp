/*
 * Checks download_video in two ways. Most tests run it over Front, whose plain fields stand in for
 * the window, the cells and the settings, and compare the downloads, renderer actions and error
 * text it gathers. The last test builds the program's own context over a fake shell, a settings
 * cell and CURRENT_URL, to show that the wiring reaches the same results.
 */
#include "builtins/download_video.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "application_settings/app_settings_cell.h"
#include "application_settings/settings_record.h"
#include "clipboard/clipboard.h"
#include "commands/test_services.h"
#include "platform/shell/fake_shell.h"
#include "runtime/cells.h"
#include "runtime/test_shell.h"
#include "runtime/thread_stop_test_support.h"

namespace builtins {
namespace {

// The defaults pass every check, so a test changes only the field whose effect it wants to see.
// The three collectors at the end are not cleared between runs: a second run on the same Front
// adds to what the first left.
struct Front {
  bool window = true;
  std::optional<std::string> app = "Arc";
  bool url_known = true;
  std::optional<std::string> url = "https://v.example/1";
  std::optional<std::string> folder = "/home/a/Videos";
  std::vector<std::string> actions;
  std::vector<MediaDownload> downloads;
  std::ostringstream err;

  void run(bool audio = false) {
    // The context is built anew for each run, and its lambdas read the fields through `this`, so a
    // field changed between two runs counts in the second.
    VideoDownloadContext c;
    c.launcher_window_exists = [this] { return window; };
    c.try_front_app = [this] { return app; };
    c.front_url_known = [this] { return url_known; };
    c.try_front_url = [this] { return url; };
    c.media_download_path = [this] { return folder; };
    c.send_renderer_action = [this](const std::string& a) { actions.push_back(a); };
    c.integrations.start_download = [this](MediaDownload d) { downloads.push_back(d); };
    download_video(c, err, audio);
  }
};

TEST(DownloadVideo, ABrowserPageWithAFolderStartsTheDownload) {
  Front f;
  f.run();
  f.app = "Microsoft Edge";
  f.run();
  // Arc has no cookie key; Edge's cookies are read under "edge".
  EXPECT_EQ(f.downloads, (std::vector<MediaDownload>{{"https://v.example/1", "/home/a/Videos", std::nullopt, false},
                                                     {"https://v.example/1", "/home/a/Videos", "edge", false}}));
  EXPECT_EQ(f.err.str(), "");
  EXPECT_TRUE(f.actions.empty());
}

TEST(DownloadVideo, TheAudioItemRunsTheSameChecksForTheAudioAlone) {
  Front f;
  f.run(true);
  // The second run stops at the missing folder, so the one download expected below is from the
  // first run and the one error line from the second.
  f.folder.reset();
  f.run(true);
  EXPECT_EQ(f.downloads, (std::vector<MediaDownload>{{"https://v.example/1", "/home/a/Videos", std::nullopt, true}}));
  EXPECT_EQ(f.err.str(), "VANTREL_DL_ERR_B: No media download path set\n");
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
    // Unlike the two browser failures above, a missing folder is told on `err` alone; no renderer
    // action goes out.
    Front f;
    f.folder.reset();
    f.run();
    EXPECT_EQ(f.err.str(), "VANTREL_DL_ERR_B: No media download path set\n");
    EXPECT_TRUE(f.actions.empty());
    EXPECT_TRUE(f.downloads.empty());
  }
  // An empty optional is what a held cell looks like to the action. Pass 0 empties the name and
  // pass 1 the address while url_known stays true, so neither may be reported as a failure.
  for (int busy = 0; busy < 2; ++busy) {
    Front f;
    (busy == 0 ? f.app : f.url).reset();
    f.run();
    EXPECT_EQ(f.err.str(), "");
    EXPECT_TRUE(f.actions.empty());
    EXPECT_TRUE(f.downloads.empty());
  }
}

TEST(DownloadVideo, WithoutTheLauncherWindowTheTaskStops) {
  Front f;
  f.window = false;
  // A missing window ends in runtime::fatal instead of a return, so the run is wrapped in
  // stops_thread.
  EXPECT_TRUE(runtime::testing::stops_thread([&] { f.run(); }));
  EXPECT_TRUE(f.downloads.empty());
}

// The program's context over the process's cells, a settings record and a
// shell with the launcher window.
TEST(DownloadVideo, TheProgramContextReadsTheCellsTheSettingsAndTellsTheLauncher) {
  platform::shell::FakeShell shell(runtime::testing::builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  application_settings::SettingsCell settings;
  auto record = application_settings::default_app_settings();
  record.mediaDownloadPath = "/home/a/Videos";
  settings.set(record);
  commands::testing::TestServices installed(shell, settings);
  // The context looks this state up in the services on each call, so the names set below reach it
  // although they change after it was built.
  auto& front_app = installed.services.state.make<clipboard::ClipboardState>().front_app;
  std::vector<MediaDownload> downloads;
  Integrations integrations;
  integrations.start_download = [&](MediaDownload d) { downloads.push_back(d); };
  const auto context = program_video_download_context(installed.services, integrations);
  std::ostringstream err;

  // Terminal fails the browser check before the address is looked at, so this step does not depend
  // on whether CURRENT_URL already exists in the process.
  front_app.set("Terminal");
  download_video(context, err);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].target, "main");
  EXPECT_EQ(shell.emitted()[0].payload, (nlohmann::json{{"act", "dl-browser-compat-fail-2"}, {"data", nullptr}}));

  front_app.set("Arc");
  // This cell belongs to the whole process and is not put back, so the value stays after the test.
  runtime::CURRENT_URL.set("https://v.example/2");
  download_video(context, err);
  {
    // A held address cell ends the action without effect.
    std::lock_guard held(runtime::CURRENT_URL.mutex_for_tests());
    download_video(context, err);
  }
  // Of the three calls only the second downloads: the first stopped at the browser check and the
  // third at the held cell.
  EXPECT_EQ(downloads, (std::vector<MediaDownload>{{"https://v.example/2", "/home/a/Videos", std::nullopt, false}}));
  EXPECT_EQ(err.str(), "VANTREL_DL_ERR_C2: Not a Vantrel-compatible browser\n");
  EXPECT_EQ(shell.emitted().size(), 1u);
}

}  // namespace
}  // namespace builtins
