#pragma once
// The first-run page's commands: complete_onboarding, play_audio_file (the
// page's sounds) and demonstrate_word (a word spoken aloud, which the
// launcher's dictionary view uses as well).
#include <functional>
#include <string>

#include "commands/commands.h"
#include "onboarding/finish_onboarding.h"
#include "platform/sound_player.h"
#include "runtime/hooks.h"

namespace onboarding {

struct OnboardingCommandHooks {
  // finish_onboarding over the program's services.
  std::function<bool()> finish;
  platform::SoundPlayer* player = nullptr;  // null: the system player
  // Speaks one word (the whole text) and waits for the speech to end; run
  // on `pool` (bound by the speech's owner).
  runtime::RequiredHook<std::function<void(std::string)>> say_word_task{"say_word_task"};
  runtime::TaskPool* pool = nullptr;  // null: the blocking pool
};

void bind_onboarding_commands(commands::CommandRegistry& registry, OnboardingCommandHooks& hooks);

// The text of the error reply for a sound name that is not a bare file name.
inline constexpr const char* kBadSoundName = "Failed to start audio playback: not a file name of the resource folder: ";

}  // namespace onboarding
