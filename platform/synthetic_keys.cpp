/*
 * Types a key chord by faking key events over XTEST. modifier_symbols fixes the order in which
 * modifiers are pressed. chord_events, which only builds a list, and send_chord, which sends real
 * events, then follow the same sequence: held modifiers up, chord down, chord up in reverse, held
 * modifiers down again. The sequence is written out in both, so a change of order in one has to be
 * made in the other.
 */
#include "platform/synthetic_keys.h"

#include <algorithm>
#include <memory>

#include "platform/x11_connection.h"

// X11's headers last: they define macros (None, Status, Bool).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform {

std::vector<KeySymbol> modifier_symbols(unsigned modifiers) {
  std::vector<KeySymbol> symbols;
  if (modifiers & kKeyControl) symbols.push_back(XK_Control_L);
  if (modifiers & kKeyShift) symbols.push_back(XK_Shift_L);
  if (modifiers & kKeyAlt) symbols.push_back(XK_Alt_L);
  if (modifiers & kKeySuper) symbols.push_back(XK_Super_L);
  return symbols;
}

// With XK_v, kKeyControl and Shift held, the list is Shift up, Control down, v down, v up, Control
// up, Shift down. Each held symbol and each modifier adds two events, and the key adds two more.
std::vector<SyntheticKeyEvent> chord_events(KeyChord chord, const std::vector<KeySymbol>& held) {
  std::vector<SyntheticKeyEvent> events;
  for (KeySymbol symbol : held) events.push_back({symbol, false});
  const std::vector<KeySymbol> modifiers = modifier_symbols(chord.modifiers);
  for (KeySymbol symbol : modifiers) events.push_back({symbol, true});
  events.push_back({chord.symbol, true});
  events.push_back({chord.symbol, false});
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) events.push_back({*it, false});
  for (KeySymbol symbol : held) events.push_back({symbol, true});
  return events;
}

namespace {

// The modifier keys that are down now. Caps Lock, Shift Lock and Num Lock
// are left alone: pressing them again would toggle their lock.
std::vector<KeyCode> held_modifier_keys(Display* display) {
  // One bit per key code: code 50 is bit 2 of byte 6.
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::vector<KeyCode> held;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return held;
  // The map has eight rows, one per modifier, of max_keypermod codes each; unused slots hold 0.
  for (int i = 0; i < 8 * map->max_keypermod; ++i) {
    const KeyCode code = map->modifiermap[i];
    if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
    const KeySym symbol = XkbKeycodeToKeysym(display, code, 0, 0);
    if (symbol == XK_Caps_Lock || symbol == XK_Shift_Lock || symbol == XK_Num_Lock) continue;
    // A key can stand in several rows, but must be released and pressed again only once.
    if (std::find(held.begin(), held.end(), code) == held.end()) held.push_back(code);
  }
  XFreeModifiermap(map);
  return held;
}

class XTestSyntheticKeys final : public SyntheticKeys {
 public:
  sorvane::Result<void> send_chord(KeyChord chord) override {
    XConnection display = open_x_connection();
    if (!display) return sorvane::err("no X display");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
      return sorvane::err("the X server offers no test extension (XTEST)");
    }
    const KeyCode key = XKeysymToKeycode(display.get(), chord.symbol);
    if (key == 0) return sorvane::err("no key of the keyboard layout carries the chord's key");
    // Every key code is looked up before the first event goes out, so a failed lookup leaves no
    // key half pressed.
    std::vector<KeyCode> modifiers;
    for (KeySymbol symbol : modifier_symbols(chord.modifiers)) {
      const KeyCode code = XKeysymToKeycode(display.get(), symbol);
      if (code == 0) return sorvane::err("no key of the keyboard layout carries the chord's modifier");
      modifiers.push_back(code);
    }
    const std::vector<KeyCode> held = held_modifier_keys(display.get());
    auto send = [&](KeyCode code, bool pressed) {
      XTestFakeKeyEvent(display.get(), code, pressed ? True : False, CurrentTime);
    };
    for (KeyCode code : held) send(code, false);
    for (KeyCode code : modifiers) send(code, true);
    send(key, true);
    send(key, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) send(*it, false);
    for (KeyCode code : held) send(code, true);
    // Xlib buffers requests, so this waits until the server has processed them all before the
    // connection goes away.
    XSync(display.get(), False);
    return sorvane::ok();
  }
};

}  // namespace

SyntheticKeys& synthetic_keys() {
  static XTestSyntheticKeys keys;
  return keys;
}

}  // namespace platform
