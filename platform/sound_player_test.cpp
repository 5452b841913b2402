/*
 * Checks the player's whole argument list over a table of volumes, clamped ones included.
 */
#include "platform/sound_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(SoundPlayer, ArgumentsCarryTheScaleFactorOfTheVolume) {
  struct Case {
    double volume;
    std::string factor;
  };
  // 1.3 × 32768 is 42598.4, rounded to 42598. 1e300 is held to 2^31-1; NaN fails the >= 0
  // comparison and becomes 0.
  for (const auto& c :
       {Case{1, "32768"}, Case{3, "98304"}, Case{1.3, "42598"}, Case{0.25, "8192"}, Case{0, "0"}, Case{-1, "0"},
        Case{1e300, "2147483647"}, Case{std::numeric_limits<double>::quiet_NaN(), "0"}}) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(sound_player_arguments("/res/t4.mp3", c.volume),
              (std::vector<std::string>{"-q", "-o", "pulse,alsa,oss,jack", "-f", c.factor, "/res/t4.mp3"}));
  }
}

}  // namespace
}  // namespace platform
