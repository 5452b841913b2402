/*
 * Decides what each key event means, in two places that share the same matching functions.
 * event_tap_filter says at once whether a key is swallowed; it updates the modifier sides but
 * leaves pending presses alone. shortcut_step moves the pending chord, double tap and akimbo press
 * forward and gives the names to fire. swallow_keys lists the keys that may need holding back, and
 * TapTranslator turns raw key changes into the events the others take. A change to a matching rule
 * must suit both the filter and the step, or a key could be swallowed without firing.
 */
#include "shortcut_handler/key_recognition.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "runtime/context_streams.h"
#include "runtime/required.h"

namespace shortcut_handler {

namespace {

using Clock = std::chrono::steady_clock;
using Bindings = std::unordered_map<std::string, ShortcutBinding>;

// A context may bring its own clock; otherwise the steady clock is used, so changes to the wall
// time do not stretch or cut the windows.
Clock::time_point now_of(const RecognitionContext& context) { return context.now ? context.now() : Clock::now(); }

bool chords_disengaged(const RecognitionContext& context) {
  return runtime::required(context.chords_disengaged, "chords_disengaged").load(std::memory_order_acquire);
}

// The table is indexed by the modifier's number here, and modifier_of_key casts the index back, so
// the table and the enum must keep the same order.
std::uint64_t flag_of(Modifier modifier) { return kModifierKeys[static_cast<std::size_t>(modifier)].flag; }

// Ambi combos are left out, so neither the filter nor key_down acts on them. The final test of
// combo is what lets callers dereference it afterwards.
bool is_non_ambi_combo(const ShortcutBinding& binding) {
  return binding.global && !binding.ambi && binding.kind == BindingKind::Combo && binding.combo;
}

bool is_chord(const ShortcutBinding& binding) {
  return binding.global && binding.kind == BindingKind::Chord && binding.combo && binding.chord_key;
}

// Needs a binding that has a combo, so the kind is tested first. The modifiers must be equal, not
// merely included: with Shift also down, a Command+J binding does not match.
bool first_step_matches(const ShortcutBinding& binding, std::uint16_t key, std::uint64_t mods, const HeldSides& held) {
  return binding.combo->key == key && binding.combo->mask == mods && modifier_sides_match(binding, held);
}

// A global chord whose first step is the pending chord's and, when it is
// not ambi, whose sides are the ones held when the chord began.
bool completes_chord(const ShortcutBinding& binding, const PendingChord& pending, std::uint16_t key) {
  return is_chord(binding) && binding.combo->mask == pending.mask && binding.combo->key == pending.key &&
         *binding.chord_key == key && modifier_sides_match(binding, pending.sides);
}

ModifierSide side_of(const SidedModifier& key) { return key.side; }

std::vector<std::string> key_down(const RecognitionContext& context, const TapEvent& event, Clock::time_point now) {
  // An ordinary key between two modifier presses breaks both gestures, so Command, J, Command is
  // not a double tap.
  context.double_tap->clear();
  context.akimbo->clear();
  const std::uint64_t mods = event.flags & kModifierMask;
  const bool disengaged = chords_disengaged(context);

  if (!disengaged) {
    if (auto pending = context.chord->get()) {
      // Cleared before the window is checked: a key that comes too late drops the old chord and
      // goes on below, where it may fire a combo or begin a new chord.
      context.chord->clear();
      if (now - pending->start <= kChordWindow) {
        // Within the window the key ends the chord whatever it is: it fires
        // the chord it completes, or nothing.
        if (mods != 0) return {};
        std::optional<std::string> fired;
        context.registry->read([&](const Bindings& bindings) {
          for (const auto& [name, binding] : bindings) {
            if (completes_chord(binding, *pending, event.key)) {
              fired = name;
              break;
            }
          }
        });
        if (fired) return {*fired};
        return {};
      }
    }
  }

  const HeldSides held = context.sides->get();
  std::optional<std::string> fired;
  std::optional<PendingChord> started;
  // The search ends at the first match, so a key either fires a combo or starts a chord, never
  // both.
  context.registry->read([&](const Bindings& bindings) {
    for (const auto& [name, binding] : bindings) {
      if (is_non_ambi_combo(binding) && first_step_matches(binding, event.key, mods, held)) {
        fired = name;
        return;
      }
      if (!disengaged && is_chord(binding) && first_step_matches(binding, event.key, mods, held)) {
        // The held sides are stored because the chord's second key must come without modifiers; by
        // then the current sides no longer tell which ones began it.
        started = PendingChord{now, binding.combo->mask, held, binding.combo->key};
        return;
      }
    }
  });
  if (started) context.chord->set(*started);
  if (fired) return {*fired};
  return {};
}

// Akimbo: gives true when it fired (the double tap is then skipped).
bool akimbo_step(const RecognitionContext& context, const SidedModifier& key, bool pressed, std::uint64_t mods,
                 std::vector<std::string>& fired) {
  // Without a global akimbo binding for this modifier nothing is touched and the double tap gets
  // its turn.
  std::optional<std::string> binding_name;
  context.registry->read([&](const Bindings& bindings) {
    for (const auto& [name, binding] : bindings) {
      if (binding.global && binding.kind == BindingKind::Akimbo && binding.akimbo == key.modifier) {
        binding_name = name;
        return;
      }
    }
  });
  if (!binding_name) return false;

  // Another modifier held at the same time makes this an ordinary combination, so the half-done
  // gesture is dropped.
  if ((mods & ~flag_of(key.modifier)) != 0) {
    context.akimbo->clear();
    return false;
  }
  const bool left = key.side == ModifierSide::Left;
  const PendingAkimbo fresh{left, !left, key.modifier};
  auto pending = context.akimbo->get();
  if (!pending) {
    if (pressed) context.akimbo->set(fresh);
    return false;
  }
  // A press of a different modifier starts over with that one, while a release just drops what was
  // pending.
  if (pending->modifier != key.modifier) {
    if (pressed) {
      context.akimbo->set(fresh);
    } else {
      context.akimbo->clear();
    }
    return false;
  }
  // The modifier is fully up, so a later press of the other side must begin again; the two presses
  // have to overlap.
  if (!pressed) {
    context.akimbo->clear();
    return false;
  }
  // Asks whether the opposite side was seen. Left down stores left_seen; right down then finds it
  // set and fires. Pressing the same side again only stores the same state.
  if (left ? pending->right_seen : pending->left_seen) {
    context.akimbo->clear();
    fired.push_back(*binding_name);
    return true;
  }
  (left ? pending->left_seen : pending->right_seen) = true;
  context.akimbo->set(*pending);
  return false;
}

// Follows press, release, press of one modifier. The first press stores the binding's name with
// down set, the release unsets down, and the second press fires. Each of the later events must
// come within the window, counted from the first press.
void double_tap_step(const RecognitionContext& context, const SidedModifier& key, bool pressed, std::uint64_t mods,
                     Clock::time_point now, std::vector<std::string>& fired) {
  if ((mods & ~flag_of(key.modifier)) != 0) {
    context.double_tap->clear();
    return;
  }
  auto pending = context.double_tap->get();
  // An expired tap counts as none, so a late second press becomes the first press of a new double
  // tap.
  if (!pending || now - pending->start > kDoubleTapWindow) {
    if (!pressed) {
      context.double_tap->clear();
      return;
    }
    std::optional<PendingDoubleTap> first;
    context.registry->read([&](const Bindings& bindings) {
      for (const auto& [name, binding] : bindings) {
        if (!binding.global || binding.kind != BindingKind::DoubleTap || !binding.double_tap) continue;
        if (binding.double_tap->modifier != key.modifier) continue;
        // A binding without a side counts as the left key's.
        const ModifierSide own =
            binding.double_tap->side == ModifierSide::Right ? ModifierSide::Right : ModifierSide::Left;
        if (!binding.ambi && own != key.side) continue;
        // The side is fixed only for bindings that are not ambi; for an ambi one the second press
        // may come from either key.
        first = PendingDoubleTap{name, now, key.side, !binding.ambi, true, key.modifier};
        return;
      }
    });
    if (first) {
      context.double_tap->set(std::move(*first));
    } else {
      context.double_tap->clear();
    }
    return;
  }
  if (pending->modifier != key.modifier) {
    context.double_tap->clear();
    return;
  }
  if (pending->down) {
    if (!pressed) {
      // The start time is kept, so the release does not lengthen the window.
      pending->down = false;
      context.double_tap->set(std::move(*pending));
    }
    return;
  }
  // Cleared whether or not it fires, so a third quick press starts a new double tap instead of
  // firing again.
  context.double_tap->clear();
  if (pressed && (!pending->side_specific || side_of(key) == pending->first_side)) fired.push_back(pending->name);
}

// Handles modifier keys only. The sides are brought up to date first, then akimbo is tried before
// the double tap, because two overlapping presses of one modifier could otherwise be taken for
// both.
std::vector<std::string> flags_changed(const RecognitionContext& context, const TapEvent& event,
                                       Clock::time_point now) {
  context.sides->update(event);
  auto key = modifier_of_key(event.key);
  if (!key) return {};
  const std::uint64_t mods = event.flags & kModifierMask;
  // The flag stands for both keys of the modifier, so with the translator's events this turns
  // false only when neither is down.
  const bool pressed = (event.flags & flag_of(key->modifier)) != 0;

  std::vector<std::string> fired;
  if (!akimbo_step(context, *key, pressed, mods, fired)) double_tap_step(context, *key, pressed, mods, now, fired);

  // The copy modifier here is Control: the program's own copy is Control+C
  // too, so a press of it means the user copies and the guard is stale.
  if (key->modifier == Modifier::Control && pressed && context.paste_guard->exchange(false)) {
    runtime::out_of(context) << "[vantrel]: prevented false guard!" << std::endl;
  }
  return fired;
}

}  // namespace

std::optional<SidedModifier> modifier_of_key(std::uint16_t key) {
  for (std::size_t i = 0; i < kModifierKeys.size(); ++i) {
    if (key == kModifierKeys[i].left_key) return SidedModifier{static_cast<Modifier>(i), ModifierSide::Left};
    if (key == kModifierKeys[i].right_key) return SidedModifier{static_cast<Modifier>(i), ModifierSide::Right};
  }
  return std::nullopt;
}

// The held state changes before flags() is read, so a modifier's event carries the flags as they
// are after it: a press already includes its own flag. Other keys leave the held state alone.
TapEvent TapTranslator::translate(std::uint16_t key, bool pressed) {
  auto modifier = modifier_of_key(key);
  if (!modifier) return TapEvent{flags(), key, pressed ? TapKind::KeyDown : TapKind::KeyUp};
  held_[static_cast<std::size_t>(modifier->modifier) * 2 + static_cast<std::size_t>(modifier->side)] = pressed;
  return TapEvent{flags(), key, TapKind::FlagsChanged};
}

std::uint64_t TapTranslator::flags() const {
  std::uint64_t flags = 0;
  // Each modifier has two neighbouring slots, so index 2 uses slots 4 and 5, and either one keeps
  // the flag up. translate computes the same slots.
  for (std::size_t i = 0; i < kModifierKeys.size(); ++i) {
    if (held_[i * 2] || held_[i * 2 + 1]) flags |= kModifierKeys[i].flag;
  }
  return flags;
}

void ModifierSides::update(const TapEvent& event) {
  if (event.kind != TapKind::FlagsChanged) return;
  auto key = modifier_of_key(event.key);
  if (!key) return;
  const bool pressed = (event.flags & flag_of(key->modifier)) != 0;
  std::unique_lock lock(mutex_);
  // One value per modifier: the latest press decides. Left and then right Command gives Right.
  sides_[static_cast<std::size_t>(key->modifier)] =
      !pressed ? HeldSide::NotHeld : (key->side == ModifierSide::Left ? HeldSide::Left : HeldSide::Right);
}

// Gives a copy taken under the lock, so a caller compares all modifiers at one moment even while
// the other thread updates them.
HeldSides ModifierSides::get() const {
  std::shared_lock lock(mutex_);
  return sides_;
}

void ModifierSides::reset() {
  std::unique_lock lock(mutex_);
  sides_.fill(HeldSide::NotHeld);
}

// Compares only modifiers that name a side. For left Command+J the Command entry must be Left;
// Right and NotHeld both fail. A binding that is ambi or has no combo matches whatever is held.
bool modifier_sides_match(const ShortcutBinding& binding, const HeldSides& held) {
  if (binding.ambi) return true;
  if (!binding.combo) return true;
  for (const SidedModifier& modifier : binding.combo->modifiers) {
    // None is passed over before it could be used as an index into the held sides.
    if (modifier.side == ModifierSide::Either || modifier.modifier == Modifier::None) continue;
    const HeldSide want = modifier.side == ModifierSide::Left ? HeldSide::Left : HeldSide::Right;
    if (held[static_cast<std::size_t>(modifier.modifier)] != want) return false;
  }
  return true;
}

bool event_tap_filter(const RecognitionContext& context, const TapEvent& event) {
  if (event.kind == TapKind::FlagsChanged) {
    // Done here at once, because the answer for the next key depends on the sides and cannot wait
    // for the shortcut thread.
    context.sides->update(event);
    return false;
  }
  if (event.kind != TapKind::KeyDown) return false;

  const std::uint64_t mods = event.flags & kModifierMask;
  const bool disengaged = chords_disengaged(context);
  bool swallow = false;
  if (!disengaged && mods == 0) {
    // The same conditions as in key_down: no modifiers and within the window. The pending chord is
    // only looked at, since clearing it here would keep key_down from completing it.
    if (auto pending = context.chord->get(); pending && now_of(context) - pending->start <= kChordWindow) {
      context.registry->read([&](const Bindings& bindings) {
        swallow = std::any_of(bindings.begin(), bindings.end(),
                              [&](const auto& entry) { return completes_chord(entry.second, *pending, event.key); });
      });
      if (swallow) return true;
    }
  }
  const HeldSides held = context.sides->get();
  context.registry->read([&](const Bindings& bindings) {
    swallow = std::any_of(bindings.begin(), bindings.end(), [&](const auto& entry) {
      const ShortcutBinding& binding = entry.second;
      // While chords are disengaged their first keys pass through, but combos are still swallowed.
      const bool candidate = is_non_ambi_combo(binding) || (!disengaged && is_chord(binding));
      return candidate && first_step_matches(binding, event.key, mods, held);
    });
  });
  return swallow;
}

// Key releases fire nothing and change no state; the time is read when the event is handled.
std::vector<std::string> shortcut_step(const RecognitionContext& context, const TapEvent& event) {
  switch (event.kind) {
    case TapKind::KeyDown: return key_down(context, event, now_of(context));
    case TapKind::FlagsChanged: return flags_changed(context, event, now_of(context));
    case TapKind::KeyUp: break;
  }
  return {};
}

// Lists candidates only: the held sides, the chord window and the disengaged flag are not looked
// at, and the filter decides for each key when it comes.
std::vector<SwallowKey> swallow_keys(const RecognitionContext& context) {
  std::vector<SwallowKey> keys;
  const auto pending = context.chord->get();
  context.registry->read([&](const Bindings& bindings) {
    for (const auto& [name, binding] : bindings) {
      if (is_non_ambi_combo(binding) || is_chord(binding)) keys.push_back({binding.combo->key, binding.combo->mask});
      if (pending && is_chord(binding) && binding.combo->mask == pending->mask && binding.combo->key == pending->key) {
        // The second key is listed only while its chord's first step is pending, with mask 0
        // because it must come without modifiers. For Command+K then C, a plain C stays free until
        // Command+K was pressed.
        keys.push_back({*binding.chord_key, 0});
      }
    }
  });
  // unique removes only neighbours, so the list is sorted first; two chords that share a first
  // step then give one entry.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace shortcut_handler
