#pragma once
// Recognising the shortcuts that are not system hot keys, from the stream of
// key events the key tap sees:
//
//   event_tap_filter  runs for every key while the keyboard waits: says
//                     whether a key down belongs to a binding and is
//                     swallowed; reads shared state only (apart from the
//                     held modifier sides) and never waits for anyone
//   shortcut_step     the recognisers, one event at a time on the shortcut
//                     thread: side-specific combos, chords (a combo, then
//                     one key within 5 s with no modifier held), double taps
//                     of a modifier (the second press within 400 ms of the
//                     first) and akimbo presses (the left and the right key
//                     of one modifier, with nothing else held); gives the
//                     names of the bindings that fired
//
// Both take their state and their clock from a RecognitionContext, so tests
// drive them with their own registry, cells and clock.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "shortcut_handler/accelerator.h"
#include "shortcut_handler/shortcut_state.h"

namespace shortcut_handler {

enum class TapKind : std::uint8_t { KeyDown = 0, KeyUp = 1, FlagsChanged = 2 };

// One key event as the tap hands it on: the flag word of the modifiers held
// (kModifierKeys bits), the key's code and the kind. Modifier keys come as
// FlagsChanged, the other keys as KeyDown and KeyUp.
struct TapEvent {
  std::uint64_t flags = 0;
  std::uint16_t key = 0;
  TapKind kind = TapKind::KeyDown;
  bool operator==(const TapEvent&) const = default;
};

// A code that names no key of the grammar: keys outside it still count as
// keys (they cancel pending presses) but match no binding.
inline constexpr std::uint16_t kUnknownKey = 0xffff;

// The modifier a key code belongs to and its side; none for the other keys.
std::optional<SidedModifier> modifier_of_key(std::uint16_t key);

// Turns presses and releases of keys into tap events: a modifier key gives
// FlagsChanged with the flag word of the modifiers held after the change
// (a modifier stays held while either of its keys is down), any other key
// KeyDown or KeyUp with the flag word of the modifiers held.
class TapTranslator {
 public:
  TapEvent translate(std::uint16_t key, bool pressed);

 private:
  std::uint64_t flags() const;
  std::array<bool, 8> held_{};  // by modifier ordinal * 2 + side
};

using HeldSides = std::array<HeldSide, 4>;  // by modifier ordinal

// The side each modifier is held on now, behind a read-write lock.
class ModifierSides {
 public:
  // A FlagsChanged event of a modifier key: the modifier becomes held on
  // that key's side when its flag bit is set, not held otherwise. Other
  // keys change nothing.
  void update(const TapEvent& event);
  HeldSides get() const;
  void reset();

 private:
  mutable std::shared_mutex mutex_;
  HeldSides sides_{HeldSide::NotHeld, HeldSide::NotHeld, HeldSide::NotHeld, HeldSide::NotHeld};
};

// The paste guard is the clipboard's ClipboardState::ignore_next_change: the
// shortcut thread clears it when the user presses the copy modifier.

// Everything the recognisers read and change (the handler's state:
// recognition_context in handler_state.h); the clock and the stream default
// to the steady clock and standard output.
struct RecognitionContext {
  ShortcutRegistry* registry = nullptr;  // only read here
  ModifierSides* sides = nullptr;
  PendingCell<PendingChord>* chord = nullptr;
  PendingCell<PendingDoubleTap>* double_tap = nullptr;
  PendingCell<PendingAkimbo>* akimbo = nullptr;
  const std::atomic<bool>* chords_disengaged = nullptr;  // required
  std::atomic<bool>* paste_guard = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now;  // the steady clock when empty
  std::ostream* out = nullptr;                                 // standard output when null
};

inline constexpr std::chrono::seconds kChordWindow{5};
inline constexpr std::chrono::milliseconds kDoubleTapWindow{400};

// True when every side-specific modifier of the binding is held on its own
// side now; always true for an ambi binding.
bool modifier_sides_match(const ShortcutBinding& binding, const HeldSides& held);

// True to swallow the event.
bool event_tap_filter(const RecognitionContext& context, const TapEvent& event);

// Runs the recognisers over one event; gives the names to fire, in order.
std::vector<std::string> shortcut_step(const RecognitionContext& context, const TapEvent& event);

// A key that may be swallowed and so must be held back until the filter
// has answered: the key code and the modifier mask it comes with.
struct SwallowKey {
  std::uint16_t key = 0;
  std::uint64_t mask = 0;
  bool operator==(const SwallowKey&) const = default;
  auto operator<=>(const SwallowKey&) const = default;
};

// The keys the filter may swallow now, sorted and without repeats: the
// first steps of global non-ambi combos and chords, and while a chord is
// pending and chords are engaged, its second keys (no modifier).
std::vector<SwallowKey> swallow_keys(const RecognitionContext& context);

}  // namespace shortcut_handler
