#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/version.h"

namespace app {
namespace {

TEST(CommandLine, OptionsAndWhatIsHandedOver) {
  struct Case {
    std::vector<const char*> args;
    bool help, version, verbose, automation;
    std::string unknown;
  } cases[] = {
      {{}, false, false, false, false, ""},
      {{"--help"}, true, false, false, false, ""},
      {{"-h"}, true, false, false, false, ""},
      {{"--version"}, false, true, false, false, ""},
      {{"-v", "--toggle"}, false, false, true, false, ""},
      {{"--verbose", "vantrel://open/notes"}, false, false, true, false, ""},
      {{"--autostart"}, false, false, false, false, ""},
      {{"--automation"}, false, false, false, true, ""},
      {{"--bogus", "-x"}, false, false, false, false, "--bogus"},
      {{"vantrel://x", "--help"}, true, false, false, false, ""},
  };
  for (const auto& c : cases) {
    const auto line = parse_command_line(c.args);
    const std::string described = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.help, c.help) << described;
    EXPECT_EQ(line.version, c.version) << described;
    EXPECT_EQ(line.verbose, c.verbose) << described;
    EXPECT_EQ(line.automation, c.automation) << described;
    EXPECT_EQ(line.unknown, c.unknown) << described;
  }
  EXPECT_EQ(version_text(), "vantrel " + std::string(config::app_version()) + "\n");
  EXPECT_FALSE(config::app_version().empty());
  EXPECT_NE(usage_text().find("vantrel --toggle"), std::string::npos);
}

}  // namespace
}  // namespace app
