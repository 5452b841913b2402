/*
 * Turns a binding's shortcut text into key codes and modifier flags, and refuses text that does
 * not fit its kind. parse_binding picks a reader by kind; the combo reader, which chords reuse for
 * their first step, cuts the text at "+" and tries each part as a modifier and then as a key. The
 * lookups lower-case their input, so the tables need lower-case names only. A failure travels up
 * as an empty optional or Modifier::None until parse_binding turns it into an error text. No state
 * is kept between calls.
 */
#include "shortcut_handler/accelerator.h"

#include <utility>

namespace shortcut_handler {
namespace {

// Only ASCII A to Z change, whatever the locale; other bytes, such as those of a UTF-8 letter,
// pass through as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The parts are views into text, so the caller's buffer must outlive them. There is at least one
// part: empty text gives one empty part, and "cmd++" cut at "+" gives "cmd", "" and "". The
// separator must not be empty, or the loop would find it at 0 and make no progress.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) {
      parts.push_back(text);
      return parts;
    }
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

struct NamedKey {
  std::string_view name;
  std::uint16_t code;
};

// Names must be lower-case to match, since key_code_for_name compares them with lowered text.
// Space can only be written by name, because trimming would eat a literal blank.
constexpr NamedKey kNamedKeys[] = {
    {"up", 126},    {"arrowup", 126},    {"down", 125},  {"arrowdown", 125}, {"left", 123},       {"arrowleft", 123},
    {"right", 124}, {"arrowright", 124}, {"space", 49},  {"enter", 36},      {"return", 36},      {"tab", 48},
    {"esc", 53},    {"escape", 53},      {"delete", 51}, {"backspace", 51},  {"comma", 43},       {"period", 47},
    {"slash", 44},  {"semicolon", 41},   {"quote", 39},  {"backslash", 42},  {"leftbracket", 33}, {"rightbracket", 30},
    {"minus", 27},  {"equal", 24},       {"grave", 50},  {"backquote", 50},
};

// The characters of a US keyboard's unshifted keys and their key codes.
std::optional<std::uint16_t> key_code_for_char(char c) {
  switch (c) {
    // clang-format off
    case 'a': return 0;   case 's': return 1;   case 'd': return 2;   case 'f': return 3;
    case 'h': return 4;   case 'g': return 5;   case 'z': return 6;   case 'x': return 7;
    case 'c': return 8;   case 'v': return 9;   case 'b': return 11;  case 'q': return 12;
    case 'w': return 13;  case 'e': return 14;  case 'r': return 15;  case 'y': return 16;
    case 't': return 17;  case 'o': return 31;  case 'u': return 32;  case 'i': return 34;
    case 'p': return 35;  case 'l': return 37;  case 'j': return 38;  case 'k': return 40;
    case 'n': return 45;  case 'm': return 46;
    case '1': return 18;  case '2': return 19;  case '3': return 20;  case '4': return 21;
    case '6': return 22;  case '5': return 23;  case '9': return 25;  case '7': return 26;
    case '8': return 28;  case '0': return 29;
    case '=': return 24;  case '-': return 27;  case ']': return 30;  case '[': return 33;
    case '\'': return 39; case ';': return 41;  case '\\': return 42; case ',': return 43;
    case '/': return 44;  case '.': return 47;  case '`': return 50;
    // clang-format on
    default: return std::nullopt;
  }
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// None has ordinal 4, one past the end of kModifierKeys, so a caller must rule it out before using
// the result as an index.
Modifier modifier_code(std::string_view text) {
  const std::string name = lower(text);
  if (name == "cmd" || name == "command" || name == "meta") return Modifier::Command;
  if (name == "shift") return Modifier::Shift;
  if (name == "alt" || name == "option") return Modifier::Option;
  if (name == "ctrl" || name == "control") return Modifier::Control;
  return Modifier::None;
}

std::optional<SidedModifier> parse_side_modifier(std::string_view text) {
  const std::string name = lower(text);
  SidedModifier result;
  // One side prefix is taken off and the rest must be a plain modifier name: "l_alt" gives Option
  // on the left, while "l_r_alt" leaves "r_alt", which is no modifier.
  if (starts_with(name, "l_")) {
    result = {modifier_code(std::string_view(name).substr(2)), ModifierSide::Left};
  } else if (starts_with(name, "r_")) {
    result = {modifier_code(std::string_view(name).substr(2)), ModifierSide::Right};
  } else {
    result = {modifier_code(name), ModifierSide::Either};
  }
  if (result.modifier == Modifier::None) return std::nullopt;
  return result;
}

std::optional<std::uint16_t> key_code_for_name(std::string_view name) {
  const std::string key = lower(trim(name));
  for (const auto& named : kNamedKeys) {
    if (named.name == key) return named.code;
  }
  // A single character is looked up as the key it stands on. Empty text and a multi-byte UTF-8
  // character both have a size other than 1 and give no key.
  if (key.size() == 1) return key_code_for_char(key[0]);
  return std::nullopt;
}

std::optional<Combo> parse_combo_accelerator(std::string_view text) {
  Combo combo;
  bool has_key = false;
  for (std::string_view raw : split(text, "+")) {
    const std::string part = lower(trim(raw));
    if (auto modifier = parse_side_modifier(part)) {
      // The index is in range because parse_side_modifier gives nothing rather than None. Repeats
      // add no new flag but do add an entry: "l_cmd+r_cmd+k" has mask 0x100000 and two modifiers.
      combo.mask |= kModifierKeys[static_cast<std::size_t>(modifier->modifier)].flag;
      combo.modifiers.push_back(*modifier);
    } else if (auto key = key_code_for_name(part)) {
      combo.key = *key;
      has_key = true;
    }
  }
  // A flag is needed because key code 0 is a real key, "a", so combo.key alone cannot tell that no
  // key was given.
  if (!has_key) return std::nullopt;
  return combo;
}

std::optional<Chord> parse_chord_accelerator(std::string_view text) {
  // The blanks are part of the separator, so "cmd+k->p" stays one step and is refused.
  const auto steps = split(text, " -> ");
  if (steps.size() != 2) return std::nullopt;
  auto first = parse_combo_accelerator(steps[0]);
  if (!first) return std::nullopt;
  // The second step is a bare key name, not a combo: "p" gives 35, while "shift+p" matches no
  // name.
  auto key = key_code_for_name(trim(steps[1]));
  if (!key) return std::nullopt;
  return Chord{std::move(*first), *key};
}

std::string normalize_accelerator_modifiers(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"l_cmd", "cmd"},    {"r_cmd", "cmd"},         {"l_command", "command"}, {"r_command", "command"},
      {"l_option", "alt"}, {"r_option", "alt"},      {"option", "alt"},        {"l_alt", "alt"},
      {"r_alt", "alt"},    {"l_shift", "shift"},     {"r_shift", "shift"},     {"l_ctrl", "ctrl"},
      {"r_ctrl", "ctrl"},  {"l_control", "control"}, {"r_control", "control"},
  };
  std::string out = lower(text);
  // Replacement works on substrings of the whole text, not on split parts, so "double_tap:l_cmd"
  // becomes "double_tap:cmd" and the style prefix stays.
  for (const auto& [from, to] : kReplacements) replace_all(out, from, to);
  return out;
}

BindingKind binding_kind(std::string_view style) {
  if (style == "chord") return BindingKind::Chord;
  if (style == "double_tap") return BindingKind::DoubleTap;
  if (style == "akimbo") return BindingKind::Akimbo;
  // An unknown style is not an error by itself, but its text must then read as a combo.
  return BindingKind::Combo;
}

sorvane::Result<ShortcutBinding> parse_binding(BindingSpec spec) {
  ShortcutBinding binding;
  binding.name = std::move(spec.name);
  binding.accel = std::move(spec.accel);
  binding.display_name = std::move(spec.display_name);
  binding.global = spec.global;
  binding.ambi = spec.ambi;
  binding.kind = spec.kind;
  // The view is taken from binding.accel because spec.accel has already been moved from;
  // binding.accel must not change while the view is in use.
  const std::string_view accel = binding.accel;
  switch (spec.kind) {
    case BindingKind::DoubleTap: {
      constexpr std::string_view prefix = "double_tap:";
      std::optional<SidedModifier> modifier;
      // The prefix is compared as written, with no lowering or trimming, so "Double_tap:cmd" is
      // refused while "double_tap:CMD" is accepted.
      if (starts_with(accel, prefix) && accel.size() > prefix.size()) {
        modifier = parse_side_modifier(accel.substr(prefix.size()));
      }
      if (!modifier) return sorvane::err("Invalid double_tap accelerator: " + binding.accel);
      binding.double_tap = *modifier;
      break;
    }
    case BindingKind::Akimbo: {
      constexpr std::string_view prefix = "akimbo:";
      Modifier modifier = Modifier::None;
      if (starts_with(accel, prefix) && accel.size() > prefix.size())
        modifier = modifier_code(accel.substr(prefix.size()));
      // modifier_code does not strip a side, which is why "akimbo:l_cmd" ends here.
      if (modifier == Modifier::None) return sorvane::err("Invalid akimbo accelerator: " + binding.accel);
      binding.akimbo = modifier;
      break;
    }
    case BindingKind::Chord: {
      auto chord = parse_chord_accelerator(accel);
      if (!chord) return sorvane::err("Invalid chord accelerator: " + binding.accel);
      binding.combo = std::move(chord->first);
      binding.chord_key = chord->key;
      break;
    }
    case BindingKind::Combo: {
      auto combo = parse_combo_accelerator(accel);
      if (!combo) return sorvane::err("Invalid combo accelerator: " + binding.accel);
      binding.combo = std::move(*combo);
      break;
    }
  }
  return binding;
}

}  // namespace shortcut_handler
