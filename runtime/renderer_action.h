#pragma once
// RendererAction: what the back end asks the launcher page to do, sent on
// the event "renderer-action" (the clipboard search sends the same shape on
// "clipboard-action") to window "main".
//
// Payload: {"act": <text>, "data": <JSON value, or null when absent>}. The
// member is always there, null when the act has no data.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/app_handle.h"
#include "sorvane-common/result.h"

namespace runtime {

inline constexpr std::string_view kRendererActionEvent = "renderer-action";
inline constexpr std::string_view kMainWindow = "main";

struct RendererAction {
  std::string act;
  std::optional<nlohmann::json> data;
};

// {"act": ..., "data": ...}. A DOM object keeps keys in byte order, which is
// also the record's order (act before data).
nlohmann::json to_json(const RendererAction& action);

// Emits `action` on `event` to window "main". When there is no window "main"
// nothing is sent and the result is success: the emitter carries on. An
// event name the shell cannot carry is an error for the caller to log or
// ignore.
sorvane::Result<void> emit_to_main_window(platform::shell::AppHandle& app, std::string_view event,
                                          const RendererAction& action);

// The usual case: `act` with optional `data` on "renderer-action".
sorvane::Result<void> serialize_renderer_action(platform::shell::AppHandle& app, std::string act,
                                                std::optional<nlohmann::json> data = std::nullopt);

}  // namespace runtime
