#include "realms/startup_probe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mdb/test_support.h"
#include "platform/x11_test_support.h"

namespace realms {
namespace {

// A window made active on a private X server names the front application:
// an unset app cell takes its desktop entry's name, a set one stays; a
// browser's tab address goes to an unset CURRENT_URL.
TEST(StartupProbe, NamesTheActiveWindowsApplicationOnARealXServer) {
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  mdb::testing::TempDir entries;
  std::ofstream(entries.path() / "org.gnome.gedit.desktop")
      << "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\nStartupWMClass=Gedit\n";

  StartupProbe probe;
  probe.entry_dirs = {entries.path()};
  std::vector<std::string> asked;
  probe.is_browser = [](const std::string& name) { return name == "Firefox"; };
  probe.active_tab_url = [&asked](const std::string& name) -> std::optional<std::string> {
    asked.push_back(name);
    return std::nullopt;
  };
  runtime::TextCell app, url;
  probe.app = &app;
  probe.url = &url;

  platform::testing_x11::ClientWindow editor("gedit", "Gedit");
  editor.make_active();
  probe_startup_front_app(probe);
  EXPECT_EQ(app.get(), "Text Editor");
  EXPECT_FALSE(url.created());

  // Once written, the app cell is the watcher's to change.
  platform::testing_x11::ClientWindow browser("Navigator", "Firefox");
  browser.make_active();
  probe_startup_front_app(probe);
  EXPECT_EQ(app.get(), "Text Editor");
  EXPECT_EQ(url.get(), "unknown");
  EXPECT_EQ(asked, std::vector<std::string>{"Firefox"});

  runtime::TextCell fresh;
  probe.app = &fresh;
  probe_startup_front_app(probe);
  EXPECT_EQ(fresh.get(), "Firefox");
  EXPECT_EQ(asked.size(), 1u);  // CURRENT_URL already had a value
}

}  // namespace
}  // namespace realms
