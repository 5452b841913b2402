/*
 * Answers the page's settings calls from two sources: settings.json, read afresh on each call, and
 * the record in the settings cell, which can hold changes that no save has written yet. The two
 * may therefore differ until the next save. bind_settings_commands ties the handlers to the
 * registry and gives them the parts of Services they work on. The menu item and the
 * open_settings_v2 command end in the same open_settings_window call.
 */
#include "settings/settings_commands.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "runtime/app_handle_cell.h"
#include "runtime/error_reply.h"
#include "runtime/renderer_action.h"
#include "settings/settings_file.h"
#include "runtime/cells.h"
#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "settings/quit_commands.h"
#include "settings/update_app_setting.h"
#include "sorvane-common/json.h"

namespace settings {

using commands::CommandRequest;
namespace {

using nlohmann::json;

}  // namespace

commands::Outcome<commands::args::ReadVantrelSettingsFile::Reply> read_vantrel_settings_file() {
  auto path = settings::settings_file_path();
  if (!path) {
    std::cout << "Failed to locate settings file" << std::endl;
    return commands::error_reply("Failed to read settings file");
  }
  // The text starts as an empty object, so a file that cannot be opened goes through the parser
  // like any other and yields {} instead of an error.
  std::string text = "{}";
  if (std::ifstream in(*path, std::ios::binary); in) {
    std::ostringstream content;
    content << in.rdbuf();
    // The state tested is that of `in`, not of `content`. A file of zero bytes therefore replaces
    // "{}" with an empty text, which the parser then has to judge.
    if (in.good() || in.eof()) text = content.str();
  }
  json current;
  if (auto parsed = sorvane::parse_value(text)) {
    current = std::move(parsed).value();
  } else {
    std::cout << "ERR loading application settings -- " << parsed.error() << std::endl;
    auto defaults = application_settings::settings_to_json(application_settings::default_app_settings());
    // Besides a path that cannot be located, this is the other failing reply: the default record
    // itself could not be turned into JSON.
    if (!defaults) return sorvane::err(json(defaults.error()));
    current = std::move(defaults).value();
  }
  return commands::replies::ReadVantrelSettingsFileReply{.current_settings = std::move(current)};
}

void load_app_settings(CommandRequest request, application_settings::SettingsCell& cell) {
  // The defaults are wrapped in the snapshot's own result type so that one check serves both
  // cases. They are not stored, so the cell stays unset.
  auto record =
      cell.is_set()
          ? cell.snapshot()
          : sorvane::Result<application_settings::ApplicationSettings, application_settings::SettingsAccessError>(
                application_settings::default_app_settings());
  if (!record) {
    // Unreachable once set: the snapshot waits without limit.
    return std::move(request).reject(std::string(application_settings::describe(record.error())));
  }
  auto text = application_settings::write_settings_compact(*record);
  if (!text) return std::move(request).reject(text.error());
  // The text is sent as already serialised. Going through nlohmann::json would sort the keys and
  // lose the record's order.
  std::move(request).resolve_json_text(std::move(text).value());
}

commands::replies::OpenSettingsInterfaceReply open_settings_interface() { return {.settings_v2 = kSettingsV2}; }

void open_settings_window(const runtime::Services& services) { services.open_settings_window.get()(); }

void on_app_menu_event(const runtime::Services& services, std::string_view item_id) {
  if (item_id == "settings") open_settings_window(services);
}

commands::Null open_settings_v2(const runtime::Services& services) {
  if (auto* app = runtime::app_handle()) {
    if (auto main = app->window(runtime::kMainWindow)) main->hide();
  }
  open_settings_window(services);
  return {};
}

// Several handlers capture `services` or its settings cell by reference, and the update holds the
// address of services.app, so the Services object must outlive the use of these bindings.
void bind_settings_commands(runtime::Services& services) {
  auto& registry = services.commands;
  registry.bind<commands::args::ReadVantrelSettingsFile>(read_vantrel_settings_file);
  registry.bind<commands::args::LoadAppSettings>(
      [&settings = services.settings](CommandRequest request) { load_app_settings(std::move(request), settings); });
  const SettingUpdate update{services.setting_changes, &services.app, services.settings};
  registry.bind<commands::args::UpdateAppSetting>(
      [update](CommandRequest request, const commands::args::UpdateAppSetting& args) {
        update_app_setting(std::move(request), args, update);
      });
  registry.bind<commands::args::OpenSettingsInterface>(open_settings_interface);
  registry.bind<commands::args::OpenSettingsV2>([&services] { return open_settings_v2(services); });
  registry.bind<commands::args::QuitFromOnboarding>(
      [quit = services.quit, &settings = services.settings](CommandRequest request) {
        quit_from_onboarding(std::move(request), settings, quit);
      });
}

}  // namespace settings
