// "Quit <app>" and "Hide all apps except focused app" on a real X server
// with a real window manager, the applications' windows in processes of
// their own.
#include <gtest/gtest.h>

#include <sstream>

#include "builtins/os_tasks.h"
#include "builtins/system_commands.h"
#include "platform/front_window.h"
#include "platform/temp_tree_test_support.h"
#include "platform/x11_test_support.h"

namespace builtins {
namespace {

namespace x11 = platform::testing_x11;
using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;

// Hides the other windows first and quits the fixture second, so the same three processes serve
// both actions and the last checks can tell the closed application from those left running.
TEST(WindowActions, QuitClosesTheApplicationsWindowAndHideOthersIconifiesTheRest) {
  TempTree data;
  // StartupWMClass ties windows of class FixtureApp to the id org.example.Fixture, which the
  // checks below and the quit task use.
  data.file("applications/org.example.Fixture.desktop",
            "[Desktop Entry]\nType=Application\nName=Fixture\nExec=true\nStartupWMClass=FixtureApp\n");
  // XDG_DATA_DIRS points at a folder the test does not create, so installed applications stay out
  // of the lookup.
  ScopedEnv home("XDG_DATA_HOME", data.root().c_str()), dirs("XDG_DATA_DIRS", (data / "none").c_str());
  x11::PrivateXServer server;
  x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  x11::WindowManager wm;
  ASSERT_TRUE(wm.ok()) << "openbox did not start";

  x11::WindowProcess other(X11_APP_WINDOW, {"other", "OtherTool"});
  x11::WindowProcess editor(X11_APP_WINDOW, {"editor", "Editor"});
  x11::WindowProcess fixture(X11_APP_WINDOW, {"fixture", "FixtureApp"});
  // Windows become managed some time after their processes start, so wait before asking for one to
  // be activated.
  for (Window window : {other.window(), editor.window(), fixture.window()}) {
    ASSERT_TRUE(x11::eventually([&] { return x11::managed(window); })) << window;
  }
  auto& windows = platform::desktop_front_windows();
  windows.activate(platform::FrontApp{fixture.window()});
  // Hiding depends on which application is focused, so the command must not run until the fixture
  // is in front.
  ASSERT_TRUE(x11::eventually([&] {
    auto front = windows.front();
    return front && front->desktop_id == "org.example.Fixture";
  }));

  std::ostringstream out;
  SystemCommandContext system;
  system.home_folder = [] { return sorvane::Result<std::string>("/tmp"); };
  system.out = &out;
  run_builtin_system_command({{"name", "Hide all apps except focused app"}, {"origin", "vantrel"}}, system);
  EXPECT_TRUE(x11::eventually([&] { return x11::iconified(other.window()) && x11::iconified(editor.window()); }));
  EXPECT_FALSE(x11::iconified(fixture.window()));

  OsTaskContext tasks;
  tasks.out = &out;
  quit_application_task({{"bundleID", "org.example.Fixture"}}, tasks);
  // Starting from -1 keeps the check for 0 from passing when no status was written.
  int status = -1;
  EXPECT_TRUE(fixture.ends_within(std::chrono::seconds(5), &status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(other.ends_within(std::chrono::milliseconds(0)));
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace builtins
