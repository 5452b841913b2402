/*
 * Checks how the settings records are read from JSON and written back, down to the exact error
 * messages and the exact text. The reading tests parse a literal and pass the value to the record
 * reader through one small helper, so a failure comes back as a Result to compare. The writer
 * tests compare the text byte by byte, and for the AI settings and the window positions they also
 * read that text again and expect an equal record.
 */
#include "application_settings/settings_records.h"

#include <gtest/gtest.h>

namespace application_settings {
namespace {

template <class T>
sorvane::Result<T> read(const char* text) {
  // json::parse throws on malformed text, so a typo in a case ends the test with an exception
  // instead of passing for a reader's refusal.
  return sorvane::read_json_value<T>(nlohmann::json::parse(text));
}

TEST(SettingsRecords, CoordsForms) {
  const Coords expected{10.0, 20.5};
  EXPECT_EQ(read<Coords>(R"({"x": 10, "y": 20.5})").value(), expected);
  EXPECT_EQ(read<Coords>(R"([10, 20.5])").value(), expected);
  // Neither key order nor an unknown key matters in the object form.
  EXPECT_EQ(read<Coords>(R"({"y": 20.5, "z": "skipped", "x": 10})").value(), expected);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"x": 10})", "missing field `y`"},
      {R"([10])", "invalid length 1, expected struct Coords with 2 elements"},
      {R"([10, 20, 30])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"x": "10", "y": 1})", "invalid type: string \"10\", expected f64"},
      {R"(5)", "invalid type: integer `5`, expected struct Coords"},
  };
  // The two array cases have different wording: one value too few names the struct, one too many
  // speaks of the sequence.
  for (const auto& c : cases) {
    auto coords = read<Coords>(c.text);
    // Leaves the test at the first case that reads, so error() is asked of a failed result.
    ASSERT_FALSE(coords.ok()) << c.text;
    EXPECT_EQ(coords.error(), c.error) << c.text;
  }
}

TEST(SettingsRecords, AiSettingsAndPresets) {
  // The ids sit on both sides of the limit: 4294967295 is 2^32 - 1 and reads, 4294967296 is one
  // past it and is refused like -1.
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  } presets[] = {
      {R"({"id": 4294967295, "prompt": "p", "model": "m"})", nullptr},
      {R"([0, "p", "m"])", nullptr},
      {R"({"id": -1, "prompt": "p", "model": "m"})", "invalid value: integer `-1`, expected u32"},
      {R"({"id": 4294967296, "prompt": "p", "model": "m"})", "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : presets) {
    auto preset = read<AIChatPreset>(c.text);
    EXPECT_EQ(preset.ok(), c.error == nullptr) << c.text;
    // A preset that fails against expectation has no text to compare with; the check above has
    // already reported it.
    if (!preset.ok() && c.error) {
      EXPECT_EQ(preset.error(), c.error);
    }
  }

  const char* without_web = R"({"currentModel": "", "defaultModel": "", "fallbackModel1": "",
      "fallbackModel2": "", "fallbackModel3": "", "provider": "", "currentChatID": "",
      "currentChatScrollPos": 3, "enabledPresets": []})";
  // The scroll position 3 is a whole number and still reads as a float, so the absent key is what
  // fails.
  EXPECT_EQ(read<AISettings>(without_web).error(), "missing field `webEnabledChat`");

  // Ten values in declared order. The preset inside is an object, so the two forms can be mixed
  // between levels.
  auto ai = read<AISettings>(R"(["a", "b", "c", "d", "e", "f", "g", 1.5, true,
      [{"id": 7, "prompt": "hi", "model": "m"}]])");
  ASSERT_TRUE(ai.ok()) << ai.error();
  EXPECT_EQ(ai->currentChatScrollPos, 1.5);
  ASSERT_EQ(ai->enabledPresets.size(), 1u);
  EXPECT_EQ(ai->enabledPresets[0], (AIChatPreset{7, "hi", "m"}));
}

TEST(SettingsRecords, ModeOrder) {
  EXPECT_TRUE(read<std::vector<VantrelMode>>("[]").value().empty());
  // The page adds "position" to every entry: it is skipped.
  EXPECT_EQ(read<std::vector<VantrelMode>>(R"([{"mode": "a", "enabled": true, "position": 1}])").value(),
            (std::vector<VantrelMode>{{"a", true}}));
  // One bad entry refuses the whole list, even after a good one.
  EXPECT_EQ(read<std::vector<VantrelMode>>(R"([{"mode": "a", "enabled": true}, {"mode": "b"}])").error(),
            "missing field `enabled`");

  const std::vector<VantrelMode> expected = {
      {"clipboard_history", true}, {"note_capture", true}, {"color_picker", true},
      {"audio_devices", true},     {"vantrel_ai", false},
  };
  EXPECT_EQ(default_mode_order(), expected);
}

TEST(SettingsRecords, Writers) {
  sorvane::JsonWriter pretty(sorvane::JsonStyle::Pretty);
  write_window_size(pretty, WindowSize{});
  EXPECT_EQ(pretty.text(), "{\n  \"width\": 0.0,\n  \"height\": 0.0\n}");

  AISettings ai;
  // A whole number must still be written in float form, as 800.0.
  ai.currentChatScrollPos = 800;
  ai.enabledPresets = {{4294967295u, "p", "m"}};
  // A writer made without a style is compact.
  sorvane::JsonWriter compact;
  write_ai_settings(compact, ai);
  EXPECT_EQ(compact.text(), R"({"currentModel":"","defaultModel":"","fallbackModel1":"","fallbackModel2":"",)"
                            R"("fallbackModel3":"","provider":"","currentChatID":"","currentChatScrollPos":800.0,)"
                            R"("webEnabledChat":false,"enabledPresets":[{"id":4294967295,"prompt":"p","model":"m"}]})");
  EXPECT_EQ(sorvane::read_json_text<AISettings>(compact.text()).value(), ai);

  ApplicationPosition position;
  // Values in the last member alone would show up under the wrong key if two members were swapped.
  position.ai = {1.5, -2};
  sorvane::JsonWriter positions;
  write_window_positions(positions, position);
  EXPECT_EQ(positions.text(),
            R"({"base":{"x":0.0,"y":0.0},"web":{"x":0.0,"y":0.0},"clipboardHistory":{"x":0.0,"y":0.0},)"
            R"("noteCapture":{"x":0.0,"y":0.0},"colorPicker":{"x":0.0,"y":0.0},"ai":{"x":1.5,"y":-2.0}})");
  EXPECT_EQ(sorvane::read_json_text<ApplicationPosition>(positions.text()).value(), position);

  sorvane::JsonWriter modes;
  write_mode_order(modes, {{"a", true}});
  EXPECT_EQ(modes.text(), R"([{"mode":"a","enabled":true}])");
}

}  // namespace
}  // namespace application_settings
