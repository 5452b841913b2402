#pragma once
// Keystrokes the program types itself into whatever window has the keyboard
// focus (the copy and paste chords), through the X server's test extension.
//
// send_chord presses the chord's modifiers (Control, Shift, Alt, Super, in
// that order), then the key; it releases the key and the modifiers in the
// reverse order. Modifier keys the user holds at that moment are released
// first and pressed again afterwards, so that they neither mix into the
// chord nor stay lost for the user.
//
// Each call opens its own connection to the display and closes it again, so
// it may be called from any thread.
#include <vector>

#include "platform/global_keys.h"
#include "sorvane-common/result.h"

namespace platform {

// The keys of the copy and paste chords (X key symbols of "c" and "v").
inline constexpr KeySymbol kKeyC = 0x0063;
inline constexpr KeySymbol kKeyV = 0x0076;

// One synthetic key event, as the fake records them.
struct SyntheticKeyEvent {
  KeySymbol symbol = 0;
  bool pressed = false;
  bool operator==(const SyntheticKeyEvent&) const = default;
};

class SyntheticKeys {
 public:
  virtual ~SyntheticKeys() = default;
  // Fails without a display, without the test extension, or when no key of
  // the keyboard layout carries the chord's key.
  virtual sorvane::Result<void> send_chord(KeyChord chord) = 0;
};

// The key symbols of the modifier bits, in the order they are pressed.
std::vector<KeySymbol> modifier_symbols(unsigned modifiers);

// The events of `chord` when the user holds `held` (modifier key symbols):
// the held ones up, the chord down and up, the held ones down again.
std::vector<SyntheticKeyEvent> chord_events(KeyChord chord, const std::vector<KeySymbol>& held);

// The desktop's synthetic keys (XTest on the default display).
SyntheticKeys& synthetic_keys();

}  // namespace platform
