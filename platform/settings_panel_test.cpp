/*
 * Checks how a session's desktop list maps to a family, and when a program or a topic yields a
 * command. The second test searches the real PATH, so it needs `sh` there and no program under the
 * made-up name.
 */
#include "platform/settings_panel.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SettingsPanel, TheFirstKnownDesktopOfTheSessionDecides) {
  // Matching is case-sensitive and by whole component: "GNOMEish" and "kde" both fail, while empty
  // components are passed over.
  const std::pair<const char*, DesktopFamily> cases[] = {
      {"GNOME", DesktopFamily::Gnome},
      {"ubuntu:GNOME", DesktopFamily::Gnome},
      {"GNOME-Flashback:GNOME", DesktopFamily::Gnome},
      {"GNOME-Classic", DesktopFamily::Gnome},
      {"Unity", DesktopFamily::Gnome},
      {"Budgie:GNOME", DesktopFamily::Gnome},
      {"KDE", DesktopFamily::Kde},
      {"KDE:GNOME", DesktopFamily::Kde},
      {"XFCE", DesktopFamily::Other},
      {"X-Cinnamon", DesktopFamily::Other},
      {"", DesktopFamily::Other},
      {"GNOMEish:kde", DesktopFamily::Other},
      {"::GNOME", DesktopFamily::Gnome},
  };
  for (const auto& [desktops, family] : cases) EXPECT_EQ(desktop_family(desktops), family) << desktops;
}

TEST(SettingsPanel, AProgramRunsOnlyWhenItIsOnPath) {
  EXPECT_TRUE(program_on_path("sh"));
  EXPECT_FALSE(program_on_path("no-such-program-of-vantrel"));
  EXPECT_FALSE(program_on_path("/bin/sh"));  // a bare name only
  EXPECT_FALSE(program_on_path(""));
  const SettingsPanel shell{PanelOpener{.program = "sh"}, PanelOpener{.program = "no-such-program-of-vantrel"}};
  auto gnome = settings_panel_command(shell, DesktopFamily::Gnome);
  ASSERT_TRUE(gnome);
  EXPECT_EQ(gnome->program, "sh");
  EXPECT_TRUE(gnome->args.empty());
  // The same topic gives nothing on KDE, where its program is missing, nor on Other, which is
  // turned down before any lookup.
  EXPECT_FALSE(settings_panel_command(shell, DesktopFamily::Kde));
  EXPECT_FALSE(settings_panel_command(shell, DesktopFamily::Other));
  EXPECT_FALSE(settings_panel_command(SettingsPanel{}, DesktopFamily::Gnome));
}

}  // namespace
}  // namespace platform
