/*
 * Tests the mapping of lines to commands apart from running them. The first test only inspects
 * what system_action_equivalent returns, so no case suspends or powers off the machine; the second
 * runs harmless lines through a real shell to see how their ends are reported.
 */
#include "platform/system_actions.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SystemActions, LinesWithAMeaningHereRunTheirEquivalent) {
  struct Case {
    std::string line;
    std::string program;
    std::vector<std::string> args;
  };
  // Covers each row of the fixed table, both mute values, and a volume in the middle and at the
  // upper limit of 100.
  const Case cases[] = {
      {"pmset sleepnow", "systemctl", {"suspend"}},
      {"osascript -e 'tell application \"System Events\" to restart'", "systemctl", {"reboot"}},
      {"osascript -e 'tell application \"System Events\" to shut down'", "systemctl", {"poweroff"}},
      {"osascript -e 'tell application \"System Events\" to keystroke \"q\" using {control down, command down}'",
       "loginctl",
       {"lock-session"}},
      {"osascript -e 'tell application \"ScreenSaverEngine\" to activate'", "xdg-screensaver", {"activate"}},
      {"osascript -e 'tell application \"Finder\" to empty trash'", "gio", {"trash", "--empty"}},
      {"osascript -e 'set volume output muted true'", "pactl", {"set-sink-mute", "@DEFAULT_SINK@", "1"}},
      {"osascript -e 'set volume output muted false'", "pactl", {"set-sink-mute", "@DEFAULT_SINK@", "0"}},
      {"osascript -e 'set volume output volume 50'", "pactl", {"set-sink-volume", "@DEFAULT_SINK@", "50%"}},
      {"osascript -e 'set volume output volume 100'", "pactl", {"set-sink-volume", "@DEFAULT_SINK@", "100%"}},
  };
  for (const auto& c : cases) {
    auto command = system_action_equivalent(c.line);
    ASSERT_TRUE(command) << c.line;
    EXPECT_EQ(command->program, c.program) << c.line;
    EXPECT_EQ(command->args, c.args) << c.line;
  }
  // Near misses that must have no equivalent: text after the number, a volume above 100, a
  // trailing space, and a line that is not in the table.
  for (std::string other : {"osascript -e 'set volume output volume 50; rm x'",
                            "osascript -e 'set volume output volume 500'", "pmset sleepnow ", "open -a \"Airdrop\""})
    EXPECT_FALSE(system_action_equivalent(other)) << other;
}

TEST(SystemActions, OtherLinesRunThroughTheShellAndAMissingProgramEndsWith127) {
  auto& actions = desktop_system_actions();
  auto failed = actions.run_line("exit 3");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, 3);
  auto missing = actions.run_line("no-such-program-of-vantrel -e 'x'");
  // The shell itself starts, so a missing program shows up as exit code 127 and not as a start
  // error.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, 127);
  // $$ is the shell's own process id, so the shell ends by a signal and there is no exit code to
  // report.
  auto killed = actions.run_line("kill -TERM $$");
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->code);
}

}  // namespace
}  // namespace platform
