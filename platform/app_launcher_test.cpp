#include "platform/app_launcher.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(AppLauncher, RefusesAnIdThatWouldBeReadAsAnOption) {
  for (const char* id : {"-x", "--help", ""}) {
    auto launched = launch_application(id);
    ASSERT_FALSE(launched.ok()) << id;
  }
  EXPECT_EQ(launch_application("-x").error(), "refused application id '-x'");
}

// gtk-launch for real: a desktop entry in a data folder of the test's own
// whose program leaves a marker file.
TEST(AppLauncher, StartsTheDesktopEntryOfTheId) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "gtk-launch needs a display";
  const fs::path data = fs::temp_directory_path() / ("app-launcher-" + std::to_string(::getpid()));
  fs::create_directories(data / "applications");
  const fs::path marker = data / "marker";
  std::ofstream(data / "applications" / "vantrel-marker.desktop")
      << "[Desktop Entry]\nType=Application\nName=Marker\nExec=sh -c \"echo launched > " << marker.string() << "\"\n";

  ASSERT_TRUE(launch_application("vantrel-marker", {{"XDG_DATA_HOME", data.string()}}).ok());
  // The shell creates the marker before it writes the line: wait for the line.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line != "launched" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(marker);
    std::getline(in, line);
  }
  EXPECT_EQ(line, "launched");
  fs::remove_all(data);
}

}  // namespace
}  // namespace platform
