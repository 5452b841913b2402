#pragma once
// Keys of the whole desktop, whichever window has the focus:
//
//   hot keys      a key with exact modifiers, reported to this program only
//                 (with or without Caps Lock and Num Lock)
//   raw keys      every press and release of every key, seen beside the
//                 window that gets it
//   held keys     keys with exact modifiers that are held back until the
//                 program answers: swallowed, or passed on to the window
//                 with the focus. The keyboard waits for that answer, so the
//                 answer must come at once.
//
// Keys are named by their key symbol (the X keysym of the key's unshifted
// symbol in the current keyboard layout); modifiers by the bits below.
// A change of the keyboard layout is followed: grabs are placed again on the
// keys that now carry the symbols.
//
// run() reads all of these on the calling thread, in arrival order, until
// stop(); the other members may be called from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

using KeySymbol = std::uint32_t;

// Modifier bits of a key grab.
inline constexpr unsigned kKeyShift = 1u << 0;
inline constexpr unsigned kKeyControl = 1u << 2;
inline constexpr unsigned kKeyAlt = 1u << 3;    // Mod1
inline constexpr unsigned kKeySuper = 1u << 6;  // Mod4

struct KeyChord {
  KeySymbol symbol = 0;
  unsigned modifiers = 0;
  bool operator==(const KeyChord&) const = default;
};

enum class GrabStatus {
  Ok,
  Taken,      // another program holds this combination
  NoKey,      // no key of the current layout carries the symbol
  NoDisplay,  // no desktop to grab on
};
// "BadAccess (another client holds it)" and the like, for reports.
std::string grab_status_text(GrabStatus status);

struct KeyInput {
  KeySymbol symbol = 0;
  bool pressed = false;
};

struct GlobalKeyHandlers {
  // A hot key was pressed; empty: the handler set_hot_key_handler installed.
  std::function<void(std::uint32_t id)> hot_key;
  // Every press and release, once each. Answers true to swallow: only a
  // held key is then withheld from the window with the focus.
  std::function<bool(const KeyInput&)> key;
};

class GlobalKeys {
 public:
  virtual ~GlobalKeys() = default;

  // Connects to the desktop when not connected yet; false without one.
  virtual bool connect() = 0;
  // Grabs `chord` as the hot key `id` (an id already in use is replaced).
  virtual GrabStatus grab_hot_key(std::uint32_t id, KeyChord chord) = 0;
  virtual void ungrab_hot_key(std::uint32_t id) = 0;
  // The handler of hot-key presses for run(); false without a desktop.
  virtual bool set_hot_key_handler(std::function<void(std::uint32_t id)> handler) = 0;
  // Replaces the set of held keys.
  virtual void set_held_keys(std::vector<KeyChord> keys) = 0;
  // Starts reporting raw keys to run()'s handler; fails without a desktop
  // or without raw key events (the reason is the error).
  virtual sorvane::Result<void> select_raw_keys() = 0;
  // Reads events until stop(); fails at once without a desktop.
  virtual sorvane::Result<void> run(const GlobalKeyHandlers& handlers) = 0;
  virtual void stop() = 0;
};

// The desktop's keys: X11 (XGrabKey on the root window, XInput2 raw events).
GlobalKeys& global_keys();

}  // namespace platform
