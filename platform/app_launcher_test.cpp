#include "platform/app_launcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(AppLauncher, RefusesAnIdThatWouldBeReadAsAnOption) {
  for (const char* id : {"-x", "--help", "", "a/b"}) {
    auto launched = launch_application(id);
    ASSERT_FALSE(launched.ok()) << id;
  }
  EXPECT_EQ(launch_application("-x").error(), "refused application id '-x'");
  EXPECT_EQ(launch_application_with("org.example.App", {"-x"}).error(), "refused address '-x'");
}

std::string line_of(const fs::path& file) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::getline(in, line);
  }
  return line;
}

// GIO for real, on entries of the test's own data folder (GIO reads
// XDG_DATA_HOME once per process; each test runs in a process of its own).
TEST(AppLauncher, StartsTheEntryOfTheIdWithItsAddressesAndEnvironment) {
  testing_support::TempTree tree;
  ::setenv("XDG_DATA_HOME", (tree / "share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (tree / "none").c_str(), 1);
  const fs::path marker = tree / "marker";
  // The line is written whole and then renamed into place.
  const fs::path program = tree.file("bin/mark", "#!/bin/sh\nprintf '%s %s\\n' \"$VANTREL_MARK\" \"$1\" > " +
                                                    marker.string() + ".part && mv " + marker.string() + ".part " +
                                                    marker.string() + "\n");
  fs::permissions(program, fs::perms::owner_all);
  tree.file("share/applications/vantrel-marker.desktop",
            "[Desktop Entry]\nType=Application\nName=Marker\nExec=" + program.string() + " %f\n");
  tree.file("share/applications/vantrel-nowhere.desktop",
            "[Desktop Entry]\nType=Application\nName=Nowhere\nExec=true\nPath=" + (tree / "no-such-folder").string() +
                "\n");

  const fs::path opened = tree.file("a file.txt", "x");
  ASSERT_TRUE(launch_application_with("vantrel-marker", {opened.string()}, {{"VANTREL_MARK", "started"}}).ok());
  EXPECT_EQ(line_of(marker), "started " + opened.string());

  // GIO's own reasons come back.
  const auto failed = launch_application("vantrel-nowhere.desktop");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("no-such-folder"), std::string::npos) << failed.error();
  EXPECT_EQ(launch_application("vantrel-missing").error(), "no application with the desktop id 'vantrel-missing'");
}

}  // namespace
}  // namespace platform
