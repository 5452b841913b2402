/*
 * Reads and writes the records nested inside the settings as JSON. Each reader hands a list of its
 * required members to read_into, which runs sorvane::read_record on a fresh value and passes it on
 * only when complete. The writers spell out the same keys in the same order, so a member added,
 * renamed or moved has to change in both its reader and its writer. Otherwise a saved file may
 * fail to load that record.
 */
#include "application_settings/settings_records.h"

#include <array>
#include <utility>

namespace application_settings {

using sorvane::JsonReader;
using sorvane::JsonWriter;
using sorvane::required_field;
using sorvane::Result;

// The sequence is itself part of the setting, as the default of modeSelectOrder. Only vantrel_ai
// starts switched off.
std::vector<VantrelMode> default_mode_order() {
  return {
      {"clipboard_history", true}, {"note_capture", true}, {"color_picker", true},
      {"audio_devices", true},     {"vantrel_ai", false},
  };
}

// Each reader reads into a fresh record, so a failed read leaves `out` as it
// was.
template <class T, class Fields>
static Result<void> read_into(JsonReader& r, std::string_view name, T& out, Fields fields) {
  // T must be default-constructible. The list made by fields(value) refers to the members of this
  // local, so it must not outlive the call below.
  T value;
  if (auto s = sorvane::read_record(r, name, fields(value)); !s) return s;
  // Reached only after a successful read, so the caller's record is replaced whole or not at all.
  out = std::move(value);
  return sorvane::ok();
}

Result<void> read_json(JsonReader& r, VantrelMode& out) {
  return read_into(r, "VantrelMode", out, [](VantrelMode& v) {
    // std::array deduces its length from the list but needs one element type, so required_field
    // has to return the same type for a string and a bool member.
    return std::array{required_field("mode", v.mode), required_field("enabled", v.enabled)};
  });
}

Result<void> read_json(JsonReader& r, AIChatPreset& out) {
  return read_into(r, "AIChatPreset", out, [](AIChatPreset& v) {
    return std::array{required_field("id", v.id), required_field("prompt", v.prompt), required_field("model", v.model)};
  });
}

// One absent member fails the whole record: an object with only currentModel ends in "missing
// field `defaultModel`". The start-up load then puts all of ai back to its default.
Result<void> read_json(JsonReader& r, AISettings& out) {
  return read_into(r, "AISettings", out, [](AISettings& v) {
    return std::array{
        required_field("currentModel", v.currentModel),
        required_field("defaultModel", v.defaultModel),
        required_field("fallbackModel1", v.fallbackModel1),
        required_field("fallbackModel2", v.fallbackModel2),
        required_field("fallbackModel3", v.fallbackModel3),
        required_field("provider", v.provider),
        required_field("currentChatID", v.currentChatID),
        required_field("currentChatScrollPos", v.currentChatScrollPos),
        required_field("webEnabledChat", v.webEnabledChat),
        required_field("enabledPresets", v.enabledPresets),
    };
  });
}

Result<void> read_json(JsonReader& r, Coords& out) {
  return read_into(r, "Coords", out, [](Coords& v) {
    return std::array{required_field("x", v.x), required_field("y", v.y)};
  });
}

// All six windows are required, so an object that lacks just one of them is refused.
Result<void> read_json(JsonReader& r, ApplicationPosition& out) {
  return read_into(r, "ApplicationPosition", out, [](ApplicationPosition& v) {
    return std::array{required_field("base", v.base),
                      required_field("web", v.web),
                      required_field("clipboardHistory", v.clipboardHistory),
                      required_field("noteCapture", v.noteCapture),
                      required_field("colorPicker", v.colorPicker),
                      required_field("ai", v.ai)};
  });
}

Result<void> read_json(JsonReader& r, WindowSize& out) {
  return read_into(r, "WindowSize", out, [](WindowSize& v) {
    return std::array{required_field("width", v.width), required_field("height", v.height)};
  });
}

// The array follows the vector's order, which carries the user's order of modes; sorting here
// would lose it. No modes give an empty array.
void write_mode_order(JsonWriter& w, const std::vector<VantrelMode>& modes) {
  w.begin_array();
  for (const auto& m : modes) {
    w.begin_object();
    w.key("mode");
    w.value(m.mode);
    w.key("enabled");
    w.value(m.enabled);
    w.end_object();
  }
  w.end_array();
}

void write_ai_settings(JsonWriter& w, const AISettings& ai) {
  w.begin_object();
  w.key("currentModel");
  w.value(ai.currentModel);
  w.key("defaultModel");
  w.value(ai.defaultModel);
  w.key("fallbackModel1");
  w.value(ai.fallbackModel1);
  w.key("fallbackModel2");
  w.value(ai.fallbackModel2);
  w.key("fallbackModel3");
  w.value(ai.fallbackModel3);
  w.key("provider");
  w.value(ai.provider);
  w.key("currentChatID");
  w.value(ai.currentChatID);
  w.key("currentChatScrollPos");
  w.value(ai.currentChatScrollPos);
  w.key("webEnabledChat");
  w.value(ai.webEnabledChat);
  w.key("enabledPresets");
  // The array is the value of the key just written, so it must be opened even without presets; a
  // key with nothing after it would not be valid JSON.
  w.begin_array();
  for (const auto& p : ai.enabledPresets) {
    w.begin_object();
    w.key("id");
    w.value(p.id);
    w.key("prompt");
    w.value(p.prompt);
    w.key("model");
    w.value(p.model);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

static void write_coords(JsonWriter& w, const Coords& c) {
  w.begin_object();
  w.key("x");
  w.value(c.x);
  w.key("y");
  w.value(c.y);
  w.end_object();
}

void write_window_positions(JsonWriter& w, const ApplicationPosition& position) {
  w.begin_object();
  // The order of this table is the key order in the text. It holds pointers into the caller's
  // position, so no coordinates are copied and the table is good only during this call.
  const std::pair<const char*, const Coords*> members[] = {
      {"base", &position.base},
      {"web", &position.web},
      {"clipboardHistory", &position.clipboardHistory},
      {"noteCapture", &position.noteCapture},
      {"colorPicker", &position.colorPicker},
      {"ai", &position.ai},
  };
  for (const auto& [key, coords] : members) {
    w.key(key);
    write_coords(w, *coords);
  }
  w.end_object();
}

// Writes the braces too, so a caller writes the key of the size first and then calls this for its
// value.
void write_window_size(JsonWriter& w, const WindowSize& size) {
  w.begin_object();
  w.key("width");
  w.value(size.width);
  w.key("height");
  w.value(size.height);
  w.end_object();
}

}  // namespace application_settings
