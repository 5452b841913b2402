#pragma once
// The records some settings hold: the launcher's mode order, the AI settings,
// the remembered window positions and the window sizes.
//
// Reading (each record): an object by key (exact keys, unknown ones skipped,
// every key required: "missing field `k`" names the first one absent in
// declared order), or an array of exactly as many values as the record has
// members, in declared order. Floats take any JSON number; AIChatPreset.id a
// non-negative integer below 2^32.
//
// Writing: an object with every key in declared order, floats in float form
// (0.0), in the writer's style: pretty inside settings.json, compact in the
// compact settings text.

#include <cstdint>
#include <string>
#include <vector>

#include "sorvane-common/json.h"

namespace application_settings {

struct VantrelMode {
  std::string mode;
  bool enabled = false;
  bool operator==(const VantrelMode&) const = default;
};

struct AIChatPreset {
  std::uint32_t id = 0;
  std::string prompt;
  std::string model;
  bool operator==(const AIChatPreset&) const = default;
};

struct AISettings {
  std::string currentModel;
  std::string defaultModel;
  std::string fallbackModel1;
  std::string fallbackModel2;
  std::string fallbackModel3;
  std::string provider;
  std::string currentChatID;
  double currentChatScrollPos = 0.0;
  bool webEnabledChat = false;
  std::vector<AIChatPreset> enabledPresets;
  bool operator==(const AISettings&) const = default;
};

// A window position in points.
struct Coords {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Coords&) const = default;
};

// The remembered window position of each launcher mode.
struct ApplicationPosition {
  Coords base;
  Coords web;
  Coords clipboardHistory;
  Coords noteCapture;
  Coords colorPicker;
  Coords ai;
  bool operator==(const ApplicationPosition&) const = default;
};

// A window size in logical points; 0 by 0 means not set.
struct WindowSize {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const WindowSize&) const = default;
};

// The five modes in their default order; the AI mode is off.
std::vector<VantrelMode> default_mode_order();

sorvane::Result<void> read_json(sorvane::JsonReader& r, VantrelMode& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, AIChatPreset& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, AISettings& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, Coords& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, ApplicationPosition& out);
sorvane::Result<void> read_json(sorvane::JsonReader& r, WindowSize& out);

void write_mode_order(sorvane::JsonWriter& w, const std::vector<VantrelMode>& modes);
void write_ai_settings(sorvane::JsonWriter& w, const AISettings& ai);
void write_window_positions(sorvane::JsonWriter& w, const ApplicationPosition& position);
void write_window_size(sorvane::JsonWriter& w, const WindowSize& size);

}  // namespace application_settings
