#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/active_window_notices.h"
#include "platform/temp_tree_test_support.h"
#include "platform/x11_test_support.h"

#include <X11/Xatom.h>

namespace platform {
namespace {

using testing_support::TempTree;

// Reads one line from `fd`, waiting at most 10 s; empty at the end of the
// stream or on time-out.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 10'000) <= 0) return line;
    if (::read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

// Waits at most 10 s until no thread of this process has the OS name
// `name`; whether none has.
bool thread_ends(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool found = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      std::getline(comm, line);
      found = found || line == name;
    }
    if (!found) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(ActiveWindowNotices, FindsTheDesktopEntryByItsWindowClassElseByItsDesktopId) {
  TempTree first, second;
  const std::string app = "[Desktop Entry]\nType=Application\nExec=true\n";
  first.file("org.example.Editor.desktop",
             app + "Name=Fixture Editor\nStartupWMClass=FixtureEd\n[Desktop Action x]\nName=Other\n");
  first.file("sub/viewer.desktop", app + "Name=Fixture Viewer\n");
  second.file("fixtureed.desktop", app + "Name=Shadowed\n");
  std::vector<std::filesystem::path> dirs{first.root(), second.root(), "/nonexistent"};
  struct Case {
    std::string instance, app_class;
    std::optional<std::string> name;
  } cases[] = {
      {"fixtureed", "FixtureEd", "Fixture Editor"},  // StartupWMClass beats the second folder's desktop id
      {"sub-viewer", "Viewer", "Fixture Viewer"},    // a subfolder's entry: its id joins the folder with "-"
      {"viewer", "SUB-VIEWER", "Fixture Viewer"},    // the class names the id, any case
      {"nothing", "Nothing", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry_name(c.instance, c.app_class, dirs), c.name) << c.app_class;
  }
}

using testing_x11::ClientWindow;

TEST(ActiveWindowNotices, WritesALinePerChangeOfTheFrontApplicationOnARealXServer) {
  testing_x11::PrivateXServer server;
  testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  TempTree entries;
  entries.file("fixture-editor.desktop",
               "[Desktop Entry]\nType=Application\nExec=true\nName=Fixture \"Editor\"\nStartupWMClass=FixtureEd\n");

  ClientWindow editor("fixture", "FixtureEd");
  editor.make_active();
  auto fd = start_active_window_notices({entries.root()});
  ASSERT_TRUE(fd) << fd.error();
  // The front application at start, with its quotes made blanks.
  EXPECT_EQ(read_line(fd->get()), "affectedASN=\"Fixture  Editor \"");

  ClientWindow other("other", "Other Tool");
  ClientWindow other_again("other", "Other Tool");
  // Each change is read after the last line arrived: the watcher reports
  // the front application as it is when it hears of a change.
  other.make_active();
  EXPECT_EQ(read_line(fd->get()), "affectedASN=\"Other Tool\"");
  other_again.make_active();  // same application: no line
  editor.make_active();
  EXPECT_EQ(read_line(fd->get()), "affectedASN=\"Fixture  Editor \"");

  // Without its reader the watcher ends and closes its connection, here
  // before the server goes (a connection lost in Xlib's hands ends the
  // process).
  fd->reset();
  EXPECT_TRUE(thread_ends("front-app"));
}

}  // namespace
}  // namespace platform
