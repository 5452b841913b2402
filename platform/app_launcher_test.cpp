#include "platform/app_launcher.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/gobject_ptr.h"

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
  const fs::path program =
      tree.file("bin/mark", "#!/bin/sh\nprintf '%s %s\\n' \"$VANTREL_MARK\" \"$1\" > " + marker.string() +
                                ".part && mv " + marker.string() + ".part " + marker.string() + "\n");
  fs::permissions(program, fs::perms::owner_all);
  tree.file("share/applications/vantrel-marker.desktop",
            "[Desktop Entry]\nType=Application\nName=Marker\nExec=" + program.string() + " %f\n");
  tree.file(
      "share/applications/vantrel-nowhere.desktop",
      "[Desktop Entry]\nType=Application\nName=Nowhere\nExec=true\nPath=" + (tree / "no-such-folder").string() + "\n");

  const fs::path opened = tree.file("a file.txt", "x");
  ASSERT_TRUE(launch_application_with("vantrel-marker", {opened.string()}, {{"VANTREL_MARK", "started"}}).ok());
  EXPECT_EQ(line_of(marker), "started " + opened.string());

  // GIO's own reasons come back.
  const auto failed = launch_application("vantrel-nowhere.desktop");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("no-such-folder"), std::string::npos) << failed.error();
  EXPECT_EQ(launch_application("vantrel-missing").error(), "no application with the desktop id 'vantrel-missing'");
}

// The started program is told its startup notification by the display's
// launch context, whichever thread asks for the launch; a main loop that
// does not answer (here: blocked on the asking thread) does not stop it.
TEST(AppLauncher, TheStartedProgramGetsItsStartupNotification) {
  ASSERT_TRUE(std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr)) << "the tests run on a display (Xvfb)";
  testing_support::TempTree tree;
  ::setenv("XDG_DATA_HOME", (tree / "share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (tree / "none").c_str(), 1);
  ::unsetenv("DESKTOP_STARTUP_ID");
  // Writes what it was told into the file it is given, whole.
  const fs::path program = tree.file("bin/record",
                                     "#!/bin/sh\nprintf '[%s%s]\\n' \"$DESKTOP_STARTUP_ID\" \"$XDG_ACTIVATION_TOKEN\" "
                                     "> \"$1.part\" && mv \"$1.part\" \"$1\"\n");
  fs::permissions(program, fs::perms::owner_all);
  tree.file("share/applications/vantrel-record.desktop",
            "[Desktop Entry]\nType=Application\nName=Record\nStartupNotify=true\nExec=" + program.string() + " %f\n");
  auto launch = [&](const fs::path& record) {
    auto launched = launch_application_with("vantrel-record", {record.string()});
    EXPECT_TRUE(launched.ok()) << launched.error();
  };

  // No loop running: the asking thread uses the display itself.
  launch(tree / "alone");
  // A loop running on this thread, the launch asked for on another.
  GMainLoop* loop = g_main_loop_new(nullptr, false);
  std::thread asking([&] {
    launch(tree / "from-a-thread");
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  asking.join();
  g_main_loop_unref(loop);
  const std::string alone = line_of(tree / "alone");
  const std::string threaded = line_of(tree / "from-a-thread");
  EXPECT_TRUE(alone.size() > 2 && alone.find("_TIME") != std::string::npos) << alone;
  EXPECT_TRUE(threaded.size() > 2 && threaded.find("_TIME") != std::string::npos) << threaded;
  EXPECT_NE(alone, threaded);

  // The loop's thread is busy waiting for the asking one: the program still
  // starts, without the display's context.
  GMainContext* main = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(main));
  std::thread blocked([&] { launch(tree / "loop-busy"); });
  blocked.join();
  g_main_context_iteration(main, false);  // the loop's late turn finds it done
  g_main_context_release(main);
  EXPECT_EQ(line_of(tree / "loop-busy"), "[]");
}

}  // namespace
}  // namespace platform
