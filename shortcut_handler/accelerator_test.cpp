/*
 * Checks the accelerator grammar from style and text through to the finished binding or its
 * refusal text. Each table row goes through binding_kind and parse_binding, and describe flattens
 * the outcome into one line that is compared with the expected string. A second test covers the
 * display form of accelerators separately.
 */
#include "shortcut_handler/accelerator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace shortcut_handler {
namespace {

const char* side_name(ModifierSide side) {
  switch (side) {
    case ModifierSide::Left: return "left";
    case ModifierSide::Right: return "right";
    case ModifierSide::Either: return "either";
  }
  return "?";
}

const char* modifier_name(Modifier modifier) {
  // Indexed by ordinal, so the order must follow the Modifier enum, with "none" at 4.
  static const char* names[] = {"command", "shift", "option", "control", "none"};
  return names[static_cast<int>(modifier)];
}

// A parsed binding as one line, so each table row reads as what it expects.
std::string describe(const ShortcutBinding& b) {
  // The order must follow the BindingKind enum.
  static const char* kinds[] = {"combo", "chord", "double_tap", "akimbo"};
  std::string out = kinds[static_cast<int>(b.kind)];
  // Optional fields are printed whenever they are set, not by kind, so a field filled in for the
  // wrong kind shows up in the line and fails the row.
  if (b.combo) {
    char mask[32];
    // The "#" flag adds "0x" to non-zero values only, so a combo without modifiers prints
    // "mask=0". The cast makes the argument match %llx where uint64_t is a different type.
    std::snprintf(mask, sizeof mask, "%#llx", static_cast<unsigned long long>(b.combo->mask));
    out += std::string(" mask=") + mask + " key=" + std::to_string(b.combo->key) + " [";
    for (std::size_t i = 0; i < b.combo->modifiers.size(); ++i) {
      if (i > 0) out += ", ";
      out += std::string(side_name(b.combo->modifiers[i].side)) + " " + modifier_name(b.combo->modifiers[i].modifier);
    }
    out += "]";
  }
  if (b.chord_key) out += " then=" + std::to_string(*b.chord_key);
  if (b.double_tap)
    out += std::string(" ") + modifier_name(b.double_tap->modifier) + " " + side_name(b.double_tap->side);
  if (b.akimbo) out += std::string(" ") + modifier_name(*b.akimbo);
  return out;
}

TEST(Accelerator, ParsesEachStyleOrRefusesWithItsText) {
  struct Case {
    const char* style;
    const char* accel;
    std::string expected;  // describe() of the binding, or the refusal text
  };
  // Masks are the OR of the flags: command 0x100000 and shift 0x20000 give 0x120000, control
  // 0x40000 and option 0x80000 give 0xc0000. "a+b" shows the later key winning, with 11 for "b".
  // "cmd++" is refused because its two extra parts are empty and name no key.
  const Case cases[] = {
      {"combo", "Cmd+Shift+C", "combo mask=0x120000 key=8 [either command, either shift]"},
      {"combo", "cmd+shift+c", "combo mask=0x120000 key=8 [either command, either shift]"},
      {"combo", " cmd + k ", "combo mask=0x100000 key=40 [either command]"},
      {"combo", "l_cmd+k", "combo mask=0x100000 key=40 [left command]"},
      {"combo", "R_Ctrl+alt+Space", "combo mask=0xc0000 key=49 [right control, either option]"},
      {"combo", "meta+arrowup", "combo mask=0x100000 key=126 [either command]"},
      {"combo", "a+b", "combo mask=0 key=11 []"},
      {"combo", "cmd+foo+k", "combo mask=0x100000 key=40 [either command]"},
      {"combo", "ctrl+;", "combo mask=0x40000 key=41 [either control]"},
      {"combo", "cmd+shift", "Invalid combo accelerator: cmd+shift"},
      {"combo", "", "Invalid combo accelerator: "},
      {"combo", "cmd++", "Invalid combo accelerator: cmd++"},
      {"combo", "cmd+f1", "Invalid combo accelerator: cmd+f1"},
      {"combo", "akimbo:cmd", "Invalid combo accelerator: akimbo:cmd"},
      {"chord", "cmd+k -> p", "chord mask=0x100000 key=40 [either command] then=35"},
      {"chord", "cmd+k -> p -> q", "Invalid chord accelerator: cmd+k -> p -> q"},
      {"chord", "cmd+k", "Invalid chord accelerator: cmd+k"},
      {"chord", "cmd+k -> shift+p", "Invalid chord accelerator: cmd+k -> shift+p"},
      {"chord", "cmd -> p", "Invalid chord accelerator: cmd -> p"},
      {"double_tap", "double_tap:cmd", "double_tap command either"},
      {"double_tap", "double_tap:l_alt", "double_tap option left"},
      {"double_tap", "double_tap:r_shift", "double_tap shift right"},
      {"double_tap", "double_tap:caps", "Invalid double_tap accelerator: double_tap:caps"},
      {"double_tap", "Double_tap:cmd", "Invalid double_tap accelerator: Double_tap:cmd"},
      {"double_tap", "double_tap:", "Invalid double_tap accelerator: double_tap:"},
      {"double_tap", "cmd", "Invalid double_tap accelerator: cmd"},
      {"akimbo", "akimbo:cmd", "akimbo command"},
      {"akimbo", "akimbo:Control", "akimbo control"},
      {"akimbo", "akimbo:l_cmd", "Invalid akimbo accelerator: akimbo:l_cmd"},
      {"akimbo", "akimbo:", "Invalid akimbo accelerator: akimbo:"},
      // The style is compared exactly; anything else reads a combo.
      {"Chord", "cmd+k", "combo mask=0x100000 key=40 [either command]"},
      {"", "cmd+k", "combo mask=0x100000 key=40 [either command]"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(std::string(c.style) + " | " + c.accel);
    auto parsed = parse_binding({"b", c.accel, "B", true, true, binding_kind(c.style)});
    // A refused row compares the error text instead, so one expected column serves both outcomes.
    EXPECT_EQ(parsed ? describe(*parsed) : parsed.error(), c.expected);
    if (parsed) {
      // The binding keeps the text as written: "Cmd+Shift+C" is lowered for lookup only.
      EXPECT_EQ(parsed->accel, c.accel);
    }
  }
}

TEST(Accelerator, NormalisesSideSpecificModifiersForDisplay) {
  EXPECT_EQ(normalize_accelerator_modifiers("R_Option+Space"), "alt+space");
  // "l_control" loses its side but keeps its long name, whereas "option" becomes "alt" even
  // without a side.
  EXPECT_EQ(normalize_accelerator_modifiers("l_cmd+r_shift+l_control+option+k"), "cmd+shift+control+alt+k");
  EXPECT_EQ(normalize_accelerator_modifiers("alt+space"), "alt+space");
}

}  // namespace
}  // namespace shortcut_handler
