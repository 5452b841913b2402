#pragma once
// The first run's end: finish_onboarding and the first-run page's commands.
#include <functional>
#include <string>

#include "onboarding/finish_onboarding.h"
#include "runtime/services.h"

namespace onboarding {

// The program's window services. install_onboarding binds the keybindings
// file and the global shortcuts, the launcher's toggle and placement
// (through the Services), and the launcher panel (window/window.h).
WindowServices& window_services();

// The speech task demonstrate_word starts; bound by its owner at setup.
void bind_say_word_task(std::function<void(std::string)> task);

// Binds complete_onboarding, play_audio_file and demonstrate_word.
void install_onboarding(runtime::Services& services);

}  // namespace onboarding
