#include "platform/app_opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// GIO reads the desktop entries of XDG_DATA_HOME and XDG_DATA_DIRS once per
// process; each test runs in a process of its own, so setting them first
// counts.
TEST(DesktopAppOpener, StartsTheApplicationOfTheNameWithTheAddress) {
  testing_support::TempTree tree;
  const fs::path received = tree / "received";
  const fs::path program = tree.file("bin/record", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + received.string() +
                                                       ".part\n"
                                                       "mv " +
                                                       received.string() + ".part " + received.string() + "\n");
  ::chmod(program.c_str(), 0755);
  tree.file("share/applications/vantrel-test-chrome.desktop",
            "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" + program.string() + " %U\n");
  ::setenv("XDG_DATA_HOME", (tree / "share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (tree / "none").c_str(), 1);

  ASSERT_TRUE(desktop_app_opener().open_named("Google Chrome", "https://example.com/a?b=c").ok());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(received) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(received);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "https://example.com/a?b=c\n");
}

TEST(DesktopAppOpener, RefusesWhatWouldBeReadAsAnOptionAndNamesWithoutEntries) {
  testing_support::TempTree tree;
  ::setenv("XDG_DATA_HOME", (tree / "share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (tree / "none").c_str(), 1);
  auto& opener = desktop_app_opener();
  // No entry of that name: the address would go to the system's opener,
  // which must not read it as an option.
  EXPECT_FALSE(opener.open_named("No Such Browser", "--help").ok());
  EXPECT_FALSE(opener.open_named("No Such Browser", "javascript:alert(1)").ok());
  EXPECT_EQ(opener.open_named("No Such Browser", std::nullopt).error(), "no application named 'No Such Browser'");
  EXPECT_FALSE(opener.open_path("-x").ok());
  EXPECT_FALSE(opener.open_id("org.example.App", {"-x"}).ok());
}

}  // namespace
}  // namespace platform
