#include "platform/preferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using testing_support::ScopedEnv;

TEST(UserLocale, FromTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE"},  // LC_ALL wins
      {nullptr, "fr_FR.UTF-8", "en_US.UTF-8", "fr_FR"},
      {"", "", "en_GB.ISO-8859-1", "en_GB"},  // empty counts as unset
      {nullptr, nullptr, "sr_RS@latin", "sr_RS"},
      {nullptr, nullptr, "ca_ES.UTF-8@valencia", "ca_ES"},
      {nullptr, nullptr, "zh-Hans_CN", "zh-Hans_CN"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {"POSIX", nullptr, "en_US.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv all("LC_ALL", c.lc_all);
    ScopedEnv messages("LC_MESSAGES", c.lc_messages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(user_locale(), c.expected) << (c.lang ? c.lang : "(no LANG)");
  }
}

// A fake gsettings first on PATH prints what the case asks and exits with its
// status.
class InterfaceStyleTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vantrel-prefs-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    const char* old = std::getenv("PATH");
    path_.emplace("PATH", (dir_.string() + ":" + (old ? old : "/usr/bin:/bin")).c_str());
  }
  void TearDown() override {
    path_.reset();
    fs::remove_all(dir_);
  }
  void fake_gsettings(const std::string& script) {
    const fs::path program = dir_ / "gsettings";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(program, fs::perms::owner_all);
  }

  fs::path dir_;
  std::optional<ScopedEnv> path_;
};

TEST_F(InterfaceStyleTest, ColourSchemeGivesTheStyle) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"echo \"'prefer-dark'\"", "Dark"},
      {"echo \"'prefer-light'\"", "Light"},
      {"echo \"'default'\"", "Light"},
      {"printf ''", "Light"},
      // Only the asked key answers dark: the arguments reach the program as given.
      {"[ \"$1 $2 $3\" = 'get org.gnome.desktop.interface color-scheme' ] && echo \"'prefer-dark'\"", "Dark"},
  };
  for (const auto& c : cases) {
    fake_gsettings(c.script);
    auto style = interface_style();
    ASSERT_TRUE(style.ok()) << c.script << ": " << style.error();
    EXPECT_EQ(*style, c.expected) << c.script;
  }
}

TEST_F(InterfaceStyleTest, FailuresAreErrors) {
  fake_gsettings("echo \"No such schema\" >&2; exit 1");
  auto failed = interface_style();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "gsettings ended with exit status 1");

  ScopedEnv no_path("PATH", dir_.c_str());
  fs::remove(dir_ / "gsettings");
  EXPECT_FALSE(interface_style().ok());  // the program cannot be started
}

// The desktop's own tool, when this machine has it: whatever its scheme, the
// answer is one of the two styles.
TEST(InterfaceStyle, RealDesktopTool) {
  if (::system("command -v gsettings >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gsettings here";
  auto style = interface_style();
  ASSERT_TRUE(style.ok()) << style.error();
  EXPECT_TRUE(*style == "Dark" || *style == "Light") << *style;
}

// The real gsettings, writing to a key file in a folder of the test's own so
// the user's settings stay as they are: each toggle flips the scheme that the
// next reading sees, also from another program.
TEST(InterfaceStyle, ToggleSwitchesTheDesktopsSchemeBackAndForth) {
  if (::system("command -v gsettings >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gsettings here";
  char name[] = "/tmp/vantrel-scheme-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
  ScopedEnv config("XDG_CONFIG_HOME", name);
  ASSERT_EQ(interface_style().value_or("error"), "Light");
  EXPECT_EQ(toggle_interface_style().value_or("error"), "Dark");
  EXPECT_EQ(interface_style().value_or("error"), "Dark");
  std::ifstream keyfile(fs::path(name) / "glib-2.0" / "settings" / "keyfile");
  const std::string stored{std::istreambuf_iterator<char>(keyfile), {}};
  EXPECT_NE(stored.find("color-scheme='prefer-dark'"), std::string::npos) << stored;
  EXPECT_EQ(toggle_interface_style().value_or("error"), "Light");
  EXPECT_EQ(interface_style().value_or("error"), "Light");
  fs::remove_all(name);
}

TEST_F(InterfaceStyleTest, AToggleThatCannotSetIsAnError) {
  fake_gsettings("[ \"$1\" = get ] && echo \"'default'\" && exit 0; exit 1");
  auto toggled = toggle_interface_style();
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error(), "gsettings ended with exit status 1");
}

}  // namespace
}  // namespace platform
