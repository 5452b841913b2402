#include "platform/screen_recording.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using testing_support::ScopedEnv;

TEST(ScreenRecording, RecordsTheDisplayIntoTheVideosFolderUntilTheSecondToggle) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the tests run on a display (Xvfb)";
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg here";
  char name[] = "/tmp/vantrel-videos-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path videos = fs::path(name) / "Videos";  // made by the first toggle
  ScopedEnv folder("XDG_VIDEOS_DIR", videos.c_str());

  auto started = toggle_screen_recording();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->started);
  EXPECT_EQ(started->file.parent_path(), videos);
  EXPECT_TRUE(started->file.filename().string().starts_with("Screen recording ")) << started->file;
  // ffmpeg makes the file once it has set up the grab and the encoder.
  for (int i = 0; i < 600 && !fs::exists(started->file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stopped = toggle_screen_recording();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(stopped->started);
  EXPECT_EQ(stopped->file, started->file);
  ASSERT_TRUE(fs::exists(stopped->file));
  EXPECT_GT(fs::file_size(stopped->file), 1000u);

  // The program's end stops a running recording, as the second toggle
  // does, and is a no-op with none running.
  auto again = toggle_screen_recording();
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(again->started);
  EXPECT_NE(again->file, started->file);  // the first one is kept, even within the same second
  for (int i = 0; i < 600 && !fs::exists(again->file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stop_screen_recording(), again->file);
  EXPECT_EQ(stop_screen_recording(), std::nullopt);
  auto next = toggle_screen_recording();
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->started) << "nothing was left running";
  EXPECT_EQ(stop_screen_recording(), next->file);
  fs::remove_all(name);
}

// Two recordings started in the same second get two files: the second name
// gets " (2)", as a file manager's copy does.
TEST(ScreenRecording, ANameTakenInTheFolderGetsTheNextFreeNumber) {
  const std::string stem = "Screen recording 2026-12-17 05-55-01";
  struct Case {
    std::vector<std::string> taken;
    std::string expected;
  } cases[] = {
      {{}, stem + ".mkv"},
      {{stem + ".mkv"}, stem + " (2).mkv"},
      {{stem + ".mkv", stem + " (2).mkv"}, stem + " (3).mkv"},
      {{stem + " (2).mkv"}, stem + ".mkv"},                     // a gap before it is not filled after it
      {{stem + ".mkv", stem + " (3).mkv"}, stem + " (2).mkv"},  // the first free one
      {{stem + ".mp4", "Screen recording 2026-12-17 05-55-02.mkv"}, stem + ".mkv"},
      {{"folder:" + stem + ".mkv"}, stem + " (2).mkv"},    // a folder of that name
      {{"dangling:" + stem + ".mkv"}, stem + " (2).mkv"},  // a link to nothing
  };
  for (const Case& c : cases) {
    char name[] = "/tmp/vantrel-videos-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const fs::path folder = name;
    for (const std::string& taken : c.taken) {
      if (taken.starts_with("folder:")) {
        fs::create_directory(folder / taken.substr(7));
      } else if (taken.starts_with("dangling:")) {
        fs::create_symlink(folder / "nothing", folder / taken.substr(9));
      } else {
        std::ofstream(folder / taken) << "video";
      }
    }
    EXPECT_EQ(unused_recording_file(folder, stem), folder / c.expected) << ::testing::PrintToString(c.taken);
    fs::remove_all(folder);
  }
}

TEST(ScreenRecording, WithoutFfmpegOrADisplayItSaysWhy) {
  {
    ScopedEnv path("PATH", "/nonexistent");
    auto toggled = toggle_screen_recording();
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error(), "ffmpeg is not installed");
  }
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
  ScopedEnv display("DISPLAY", nullptr);
  auto toggled = toggle_screen_recording();
  ASSERT_FALSE(toggled);
  EXPECT_EQ(toggled.error(), "there is no X display");
}

}  // namespace
}  // namespace platform
