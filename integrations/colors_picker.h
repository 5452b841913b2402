#pragma once
// Taking a colour from the screen with the colour sampler "huepick" of the
// resource folder, started with the one argument "--key=<key>" (the program
// ignores it; it protects nothing). It prints "#RRGGBB" and a line feed with
// exit status 0 when the user picks, nothing and status 1 on Escape.
//
//   pick_using_color_picker {side}   page command (async: it runs on the
//       pool and waits for the sampler there). Replies null once the sampler
//       has ended; the outcome goes to window "main" as the event
//       "color-picker": {"act": "pick", "selected_color": <output with its
//       line feed>, "side": side} or {"act": "cancel"}. A sampler that
//       cannot be started sends nothing.
//   pick_screen_color_to_clipboard   the built-in "Pick Color": only with the
//       screen-recording permission; the picked text, trimmed, goes to the
//       pasteboard. Blocks its caller until the sampler ends.
//
// A failed or cancelled pick ends nothing else: the run waited for and
// reaped its own sampler, and a sampler of a concurrent pick keeps running.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "permissions/permissions.h"
#include "platform/pasteboard.h"
#include "platform/process.h"
#include "sorvane-common/result.h"

namespace platform::shell {
class AppHandle;
}

namespace integrations {

inline constexpr std::string_view kColorPickerEvent = "color-picker";
inline constexpr std::string_view kColorSampler = "huepick";

struct ColorPickerContext {
  // The sampler program (default: "huepick" in the resource folder).
  std::function<sorvane::Result<std::filesystem::path>()> sampler = {};
  // The permission states (default: accessprobe without its two slow probes).
  std::function<permissions::CorePermissions()> permissions = {};
  // Where the built-in way copies to (default: the general pasteboard).
  platform::Pasteboard* pasteboard = nullptr;
};

// Starts the sampler with the key argument and waits for it, capturing both
// outputs; the error when it cannot be found or started.
sorvane::Result<platform::Output> run_color_sampler(const ColorPickerContext& context = {});

// The event's payload for a finished sampler run.
nlohmann::json color_picker_payload(const platform::Output& run, const std::string& side);

// Emits "color-picker" with `payload` to window "main"; nothing when there
// is no such window.
void emit_color_picker_event(platform::shell::AppHandle& app, const nlohmann::json& payload);

void pick_screen_color_to_clipboard(const ColorPickerContext& context = {});

void bind_color_picker_command(commands::CommandRegistry& registry, platform::shell::AppHandle& app,
                               ColorPickerContext context = {});

}  // namespace integrations
