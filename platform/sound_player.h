#pragma once
// Playing a sound file without waiting for it.
//
// The system player is the program "mpg123", found on PATH and started with
//   -q -o pulse,alsa,oss,jack -f <round(volume × 32768)> <file>
// (quiet, the sound outputs to try, the output scale factor, the file): a
// volume of 1 keeps the file's own level, 0 is silent. Without a usable sound
// output the player ends at once. Its printed output goes to /dev/null and nobody
// waits for it; it is reaped in the background when it ends, and is killed
// when the thread that started it ends (the main thread: when we end). A player that
// cannot be started (not installed, not executable) is the error.
#include <filesystem>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual sorvane::Result<void> play(const std::filesystem::path& file, double volume) = 0;
};

// The player's arguments for `file` at `volume`. The scale factor is held to
// 0 .. 2^31-1 so that any number the page sends converts (negative volumes
// play silent).
std::vector<std::string> sound_player_arguments(const std::filesystem::path& file, double volume);

// The system player (process-wide, any thread).
SoundPlayer& system_sound_player();

// For tests: records what it was asked to play; fails while `failure` is set.
class RecordingSoundPlayer final : public SoundPlayer {
 public:
  struct Played {
    std::filesystem::path file;
    double volume = 0;
  };
  sorvane::Result<void> play(const std::filesystem::path& file, double volume) override {
    if (!failure.empty()) return sorvane::err(failure);
    played.push_back({file, volume});
    return sorvane::ok();
  }
  std::string failure;
  std::vector<Played> played;
};

}  // namespace platform
