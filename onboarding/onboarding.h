#pragma once
// The first run's end: finish_onboarding and the first-run page's commands.
#include <functional>
#include <string>

#include "onboarding/finish_onboarding.h"
#include "runtime/services.h"

namespace onboarding {

// The speech task demonstrate_word starts (a required hook: its owner binds
// it at setup).
void bind_say_word_task(std::function<void(std::string)> task);

// Binds complete_onboarding, play_audio_file and demonstrate_word; the first
// run's end reaches the launcher through the keybindings file and global
// shortcuts, the launcher panel (window/window.h), and the launcher's toggle
// and placement in the Services.
void install_onboarding(runtime::Services& services);

}  // namespace onboarding
