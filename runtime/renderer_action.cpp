/*
 * Sends events to the main window alone, with an action turned into JSON as the payload.
 * serialize_renderer_action wraps its arguments and passes them to emit_to_main_window under a
 * fixed event name.
 */
#include "runtime/renderer_action.h"

namespace runtime {

nlohmann::json to_json(const RendererAction& action) {
  // Absent data becomes null, so the key "data" is present either way.
  return nlohmann::json{{"act", action.act}, {"data", action.data ? *action.data : nlohmann::json()}};
}

sorvane::Result<void> emit_to_main_window(platform::shell::AppHandle& app, std::string_view event,
                                          const RendererAction& action) {
  if (!platform::shell::AppHandle::valid_event_name(event)) {
    return sorvane::err("invalid event name `" + std::string(event) + "`");
  }
  // A missing window counts as success and the event is dropped. The name is checked earlier, so
  // an invalid one is an error even without a window.
  if (!app.window(kMainWindow)) return sorvane::ok();
  app.emit_to(kMainWindow, event, to_json(action));
  return sorvane::ok();
}

sorvane::Result<void> serialize_renderer_action(platform::shell::AppHandle& app, std::string act,
                                                std::optional<nlohmann::json> data) {
  return emit_to_main_window(app, kRendererActionEvent, RendererAction{std::move(act), std::move(data)});
}

}  // namespace runtime
