#pragma once
// The accelerator grammar: how a binding's "accel" text is read, by its
// "style", into a parsed binding. Pure functions; nothing here fails loudly:
// an accelerator that does not parse gives no binding and the caller decides.
//
//   combo       modifiers and one key joined by "+" ("cmd+shift+c"); parts
//               are trimmed and lower-cased; unknown parts are ignored; a
//               later key replaces an earlier one; at least one key
//   chord       a combo, " -> ", one key name ("cmd+k -> p")
//   double_tap  "double_tap:" and one modifier, optionally "l_" or "r_"
//   akimbo      "akimbo:" and one modifier name, without a side
//
// Key codes and modifier flag bits are the program's internal codes (a US
// keyboard's virtual key codes and the modifier bits of a key event's flag
// word); the platform layer maps them to its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/result.h"

namespace shortcut_handler {

// The four modifiers by ordinal; None is "not a modifier".
enum class Modifier : std::uint8_t { Command = 0, Shift = 1, Option = 2, Control = 3, None = 4 };
enum class ModifierSide : std::uint8_t { Left = 0, Right = 1, Either = 2 };
enum class BindingKind : std::uint8_t { Combo = 0, Chord = 1, DoubleTap = 2, Akimbo = 3 };

struct ModifierKeys {
  std::uint64_t flag;
  std::uint16_t left_key;
  std::uint16_t right_key;
};
// By ordinal (command, shift, option, control).
inline constexpr std::array<ModifierKeys, 4> kModifierKeys = {{
    {0x100000, 55, 54},
    {0x20000, 56, 60},
    {0x80000, 58, 61},
    {0x40000, 59, 62},
}};
// The modifier part of a flag word.
inline constexpr std::uint64_t kModifierMask = 0x1e0000;

struct SidedModifier {
  Modifier modifier = Modifier::None;
  ModifierSide side = ModifierSide::Either;
  bool operator==(const SidedModifier&) const = default;
};

// The combo part of combo and chord bindings.
struct Combo {
  std::uint64_t mask = 0;  // OR of the named modifiers' flag bits
  std::uint16_t key = 0;
  std::vector<SidedModifier> modifiers;  // in the order written
  bool operator==(const Combo&) const = default;
};

struct Chord {
  Combo first;
  std::uint16_t key = 0;  // the second step
};

struct ShortcutBinding {
  std::string name;
  std::string accel;
  std::string display_name;
  bool global = true;
  bool ambi = true;
  BindingKind kind = BindingKind::Combo;
  std::optional<Combo> combo;               // combo and chord
  std::optional<std::uint16_t> chord_key;   // chord
  std::optional<SidedModifier> double_tap;  // double_tap
  std::optional<Modifier> akimbo;           // akimbo
};

Modifier modifier_code(std::string_view text);
// None when the text (after an optional "l_"/"r_") is not a modifier.
std::optional<SidedModifier> parse_side_modifier(std::string_view text);
std::optional<std::uint16_t> key_code_for_name(std::string_view name);
std::optional<Combo> parse_combo_accelerator(std::string_view text);
std::optional<Chord> parse_chord_accelerator(std::string_view text);
// Side-specific modifier names replaced by plain ones, lower-cased, for
// showing an accelerator ("R_Option+Space" -> "alt+space").
std::string normalize_accelerator_modifiers(std::string_view text);

// The kind a style names: "chord", "double_tap", "akimbo" exactly; anything
// else (a non-text style is passed as "") is a combo.
BindingKind binding_kind(std::string_view style);

// What a binding is made of before parsing.
struct BindingSpec {
  std::string name;
  std::string accel;
  std::string display_name;
  bool global = true;
  bool ambi = true;
  BindingKind kind = BindingKind::Combo;
};

// Parses `spec.accel` by its kind. The error is the page's text:
// "Invalid combo accelerator: <accel>" (chord, double_tap, akimbo alike).
sorvane::Result<ShortcutBinding> parse_binding(BindingSpec spec);

}  // namespace shortcut_handler
