#include "commands/settings_commands.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "app/app_handle_cell.h"
#include "app/error_reply.h"
#include "app/renderer_action.h"
#include "app/settings_file.h"
#include "app/startup_globals.h"
#include "app/startup_hooks.h"
#include "application_settings/app_settings_cell.h"
#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "commands/update_app_setting.h"
#include "sorvane-common/json.h"

namespace commands {
namespace {

using nlohmann::json;

// Returns without effect during onboarding, before the app handle exists, or when there is no
// "settings" window.
void settings_window_stand_in() {
  if (app::ONBOARDING_IN_PROGRESS.load(std::memory_order_acquire)) return;
  auto* app = app::app_handle();
  if (!app) return;
  if (auto window = app->window("settings")) {
    window->show();
    window->focus();
  }
}

}  // namespace

SettingsV2 SETTINGS_V2;

void read_vantrel_settings_file(CommandRequest request) {
  auto path = app::settings_file_path();
  if (!path) {
    std::cout << "Failed to locate settings file" << std::endl;
    respond_json(std::move(request), app::error_reply("Failed to read settings file"));
    return;
  }
  // A file that cannot be opened leaves this text, so the page gets an empty object; the defaults
  // stand in only for text that does not parse.
  std::string text = "{}";
  if (std::ifstream in(*path, std::ios::binary); in) {
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file passes this test too and replaces "{}" with empty text, which then goes to the
    // parser.
    if (in.good() || in.eof()) text = content.str();
  }
  json current;
  if (auto parsed = sorvane::parse_value(text)) {
    current = std::move(parsed).value();
  } else {
    std::cout << "ERR loading application settings -- " << parsed.error() << std::endl;
    auto defaults = application_settings::settings_to_json(application_settings::default_app_settings());
    if (!defaults) return std::move(request).reject(defaults.error());
    current = std::move(defaults).value();
  }
  respond_json(std::move(request), json{{"current_settings", std::move(current)}, {"success", true}});
}

void load_app_settings(CommandRequest request) {
  auto& cell = application_settings::APP_SETTINGS;
  // Until the cell is set the page gets the defaults, wrapped in the same Result type so that both
  // cases share the code below.
  auto record = cell.is_set() ? cell.snapshot() : sorvane::Result<application_settings::ApplicationSettings,
                                                                  application_settings::SettingsAccessError>(
                                                      application_settings::default_app_settings());
  if (!record) {
    // Unreachable once set: the snapshot waits without limit.
    return std::move(request).reject(std::string(application_settings::describe(record.error())));
  }
  auto text = application_settings::write_settings_compact(*record);
  if (!text) return std::move(request).reject(text.error());
  std::move(request).resolve_json_text(std::move(text).value());
}

void open_settings_interface(CommandRequest request) {
  bool value;
  {
    // The flag is copied out so that the lock is released before the reply is sent.
    std::shared_lock lock(SETTINGS_V2.mutex);
    value = SETTINGS_V2.value;
  }
  respond_json(std::move(request), json{{"settings_v2", value}});
}

void open_settings_v2(CommandRequest request) {
  if (auto* app = app::app_handle()) {
    if (auto main = app->window(app::kMainWindow)) main->hide();
  }
  if (const auto& open = app::startup_hooks().open_settings_window) {
    open();
  } else {
    settings_window_stand_in();
  }
  reply_null(std::move(request));
}

void bind_settings_commands(CommandRegistry& registry) {
  registry.bind("read_vantrel_settings_file", read_vantrel_settings_file);
  registry.bind("load_app_settings", load_app_settings);
  registry.bind("update_app_setting", update_app_setting);
  registry.bind("open_settings_interface", open_settings_interface);
  registry.bind("open_settings_v2", open_settings_v2);
}

}  // namespace commands
