#pragma once
// The launcher's own key, the binding "openVantrel": whether the desktop lets
// this program have its combination, and a free one to use instead when
// another program holds it (a window manager that binds Alt+Space to its
// window menu; X answers the grab with BadAccess).
//
//   probing     a combination is free when a grab of it succeeds; the grab
//               is let go at once. A combination this program holds is never
//               probed (letting go of the probe would let go of the
//               program's own grab): the launcher's key is probed before the
//               hot keys are grabbed, and a candidate that a binding uses is
//               skipped.
//   candidates  "ctrl+space", then "cmd+space" (Super+Space).
//   at start    settle_launcher_key runs once the bindings are loaded and
//               before the hot keys are grabbed: a taken launcher key is
//               replaced by the first free candidate, in the registry and in
//               keybindings.json, and a notice names both keys ("Alt+Space
//               is taken: Vantrel now opens with Ctrl+Space"); with no free
//               candidate the notice says to choose a key in the settings.
//   first run   (no hot key grabbed yet) the commands below tell the
//               first-run page the key, whether it is free and a proposal,
//               and make the proposal the launcher's key in one step:
//
//   check_launcher_shortcut {}          {accel, free, label, proposal,
//                                       proposalLabel}: the launcher's key
//                                       (keybindings.json's, else the
//                                       default; "" when cleared), its
//                                       words, whether it is free (once the
//                                       shortcuts run: whether it was at
//                                       start), and the first free candidate
//                                       when it is not (else null)
//   set_launcher_shortcut {accel}       a combo accelerator becomes the
//                                       launcher's key in keybindings.json
//                                       (the defaults written first when the
//                                       file is missing) and, once the
//                                       shortcuts run, in the registry, the
//                                       hot keys and the tray; answers as
//                                       check_launcher_shortcut then does.
//                                       Refused: "Invalid combo accelerator:
//                                       <accel>"
#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/global_keys.h"
#include "platform/paths.h"
#include "shortcut_handler/shortcut_commands.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {

struct ShortcutHandlerState;

inline constexpr const char* kLauncherBinding = "openVantrel";
inline constexpr const char* kLauncherKeyCandidates[] = {"ctrl+space", "cmd+space"};

// An accelerator in the words of this desktop's keys: "alt+space" gives
// "Alt+Space", "cmd+shift+c" "Super+Shift+C", "r_option+space" "Alt+Space".
std::string accelerator_label(std::string_view accel);

// The combination X grabs for a combo accelerator; none when it does not
// parse or names a key the grammar has no key symbol for.
std::optional<platform::KeyChord> accelerator_chord(std::string_view accel);

// Grabs `chord` for a moment and lets it go: Ok when it is free.
platform::GrabStatus probe_chord(platform::GlobalKeys& keys, platform::KeyChord chord);

// The first candidate that is free and that no binding of `bindings` uses.
std::optional<std::string> propose_launcher_key(platform::GlobalKeys& keys,
                                                const std::vector<ShortcutBinding>& bindings);

// What settling works with; tests give their own.
struct LauncherKeySetup {
  ShortcutRegistry* registry = nullptr;  // required
  // Records whether the key was free: 0 no, 1 yes. Required.
  std::atomic<int>* free = nullptr;
  platform::GlobalKeys* keys = nullptr;  // platform::global_keys() when null
  const platform::Paths* paths = &platform::paths();
  // Shows a notice to the user; the toast's queue when empty.
  std::function<void(std::string)> notify;
  // Brings the tray's launcher item up to date; not called when empty.
  std::function<void()> update_tray;
  std::ostream* err = nullptr;  // standard error when null
};

// At start, before the hot keys are grabbed: see the opening comment.
void settle_launcher_key(const LauncherKeySetup& setup);

// Binds check_launcher_shortcut and set_launcher_shortcut over the
// handler's bindings and its settled answer; the handlers keep references to
// `hooks` and `state`.
void bind_launcher_key_commands(commands::CommandRegistry& registry, ShortcutHooks& hooks, ShortcutHandlerState& state);

}  // namespace shortcut_handler
