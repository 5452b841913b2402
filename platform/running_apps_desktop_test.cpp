/*
 * Runs the merged list over a temporary entry folder, fake windows and fake bundles, and checks
 * which applications come out, in which order and with which details. It then makes the bundle
 * source fail and expects that error as the result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fake_front_windows.h"
#include "platform/running_apps.h"
#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

TEST(DesktopRunningApplications, ListsTheInstalledApplicationsWithAWindowThenTheBundles) {
  testing_support::TempTree entries;
  const std::string app = "[Desktop Entry]\nType=Application\nExec=true\n";
  entries.file("org.example.Notes.desktop", app + "Name=Notes\n");
  entries.file("org.example.Vantrel.desktop", app + "Name=Vantrel\n");
  FakeFrontWindows windows;
  // The parent is a real process other than this one, so its windows are not dropped as our own
  // and its start time can be read.
  const pid_t parent = ::getppid();
  windows.set_running({
      {1, "Notes", parent, "org.example.Notes"},
      {2, "XTerm", parent, ""},                           // no entry names it
      {3, "Vantrel", ::getpid(), "org.example.Vantrel"},  // this process
      {4, "Gone", std::nullopt, "org.example.Gone"},      // its entry is gone meanwhile
  });
  FakeRunningApplications bundles;
  bundles.apps = {{"Safari", "com.apple.Safari", "/Applications/Safari.app"},
                  {"Notes bundle", "org.example.Notes", "/Applications/Notes.app"}};
  DesktopRunningApplications running(windows, bundles, {entries.root()});

  auto apps = running.list();
  ASSERT_TRUE(apps) << apps.error();
  // Four windows and two bundles leave two applications, since the second bundle repeats the id
  // that the Notes window already listed.
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[0].name, "Notes");
  EXPECT_EQ((*apps)[0].bundle_id, "org.example.Notes");
  EXPECT_EQ((*apps)[0].bundle_path, (entries / "org.example.Notes.desktop").string());
  ASSERT_TRUE((*apps)[0].launched);
  EXPECT_LE(*(*apps)[0].launched, std::chrono::system_clock::now());
  EXPECT_EQ((*apps)[1].bundle_id, "com.apple.Safari");

  bundles.fail = "broke off";
  EXPECT_EQ(running.list().error(), "broke off");
}

}  // namespace
}  // namespace platform
