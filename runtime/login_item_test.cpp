/*
 * Checks sync_login_item against real files below the test's own root. The fixture points
 * XDG_CONFIG_HOME there, so the Autostart object reads and writes its desktop entry in that
 * folder, and the tests judge the outcome by the file's presence and content.
 */
#include "runtime/login_item.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/test_environment.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;
using platform::shell::plugins::Autostart;

class LoginItemTest : public application_settings::SettingsEnvTest {
 protected:
  void SetUp() override {
    SettingsEnvTest::SetUp();
    config.emplace("XDG_CONFIG_HOME", (root / "config").c_str());
  }
  // Undoes SetUp in reverse: the variable's override ends before the base fixture takes its
  // environment down.
  void TearDown() override {
    config.reset();
    SettingsEnvTest::TearDown();
  }
  fs::path entry() const { return root / "config" / "autostart" / "Vantrel.desktop"; }

  std::optional<application_settings::ScopedEnv> config;
  Autostart login_item{"Vantrel", "/usr/bin/vantrel", {kLoginItemArgument}};
};

TEST_F(LoginItemTest, FollowsAutorun) {
  struct Case {
    bool autorun;
    bool enabled_before;
    bool enabled_after;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, true}, {false, false, false}};
  // All four combinations of setting and prior state. For {false, true, false} the entry is
  // written beforehand, the sync disables it, and the file must be gone.
  for (const auto& c : cases) {
    // Each case starts without an entry; otherwise the file left by the first case would still be
    // there for the later ones that expect none.
    fs::remove_all(root / "config");
    // An entry of someone's own making stays as it is when it agrees.
    if (c.enabled_before) write_file(entry(), "[Desktop Entry]\nExec=kept\n");
    std::ostringstream err;
    sync_login_item(login_item, c.autorun, err);
    EXPECT_EQ(fs::exists(entry()), c.enabled_after) << c.autorun << c.enabled_before;
    if (c.enabled_before && c.enabled_after) {
      EXPECT_EQ(read_file(entry()), "[Desktop Entry]\nExec=kept\n");
    }
    if (!c.enabled_before && c.enabled_after) {
      EXPECT_NE(read_file(entry()).find("Exec=\"/usr/bin/vantrel\" \"--autostart\""), std::string::npos)
          << read_file(entry());
    }
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(LoginItemTest, UnreadableStateChangesNothing) {
  // A regular file at the folder's path makes the state unreadable, which differs from an entry
  // that is merely absent and counts as disabled.
  write_file(root / "config" / "autostart", "a file where the folder belongs");
  std::ostringstream err;
  sync_login_item(login_item, true, err);
  // rfind with position 0 can match only at the very start, so a result of 0 means the message has
  // this prefix.
  EXPECT_EQ(err.str().rfind("[start] could not read autostart state: ", 0), 0u) << err.str();
  EXPECT_TRUE(fs::is_regular_file(root / "config" / "autostart"));
}

}  // namespace
}  // namespace runtime
