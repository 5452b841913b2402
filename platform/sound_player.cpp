#include "platform/sound_player.h"

#include <algorithm>
#include <cmath>

#include "platform/process.h"

namespace platform {
namespace {

constexpr const char* kPlayerProgram = "mpg123";

class SystemSoundPlayer final : public SoundPlayer {
 public:
  sorvane::Result<void> play(const std::filesystem::path& file, double volume) override {
    Command command;
    command.program = kPlayerProgram;
    command.args = sound_player_arguments(file, volume);
    // Played from the main thread, so a sound still playing ends with us.
    auto child = start_program(command, StartOptions{.out = Stdio::Null, .err = Stdio::Null, .end_with_starter = true});
    if (!child) return sorvane::err(child.error());
    // Dropped unwaited: reaped in the background when the player ends.
    return sorvane::ok();
  }
};

}  // namespace

std::vector<std::string> sound_player_arguments(const std::filesystem::path& file, double volume) {
  constexpr double kFullScale = 32768.0;
  constexpr double kLargest = 2147483647.0;
  double factor = std::round(volume * kFullScale);
  factor = factor >= 0 ? std::min(factor, kLargest) : 0.0;  // NaN too
  // Only the desktop's outputs: with none of them usable the player ends at
  // once, where its further fallbacks can wait on a missing device forever.
  constexpr const char* kOutputs = "pulse,alsa,oss,jack";
  return {"-q", "-o", kOutputs, "-f", std::to_string(static_cast<long long>(factor)), file.string()};
}

SoundPlayer& system_sound_player() {
  static SystemSoundPlayer player;
  return player;
}

}  // namespace platform
