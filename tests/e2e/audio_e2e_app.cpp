// The program the audio end-to-end test drives: the GTK shell with the
// launcher page in window "main" (the driver's browsing context), the
// settings record at its defaults, vantrel.db in the application-data folder
// that the test's environment names, and the integrations installed as the
// program installs them, their audio programs taken from the build's
// resource folder (they talk to whatever sound server PULSE_SERVER names).
// One test command, "e2e_open_audio_devices", sends the launcher the
// keyboard-shortcut act that opens the audio devices view.
#include <filesystem>
#include <memory>
#include <string>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/dispatcher.h"
#include "integrations/integrations.h"
#include "mdb/databases.h"
#include "mdb/main_db.h"
#include "platform/paths.h"
#include "platform/shell/gtk_shell.h"
#include "runtime/app_handle_cell.h"
#include "runtime/lifecycle.h"
#include "runtime/renderer_action.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "settings/settings_commands.h"
#include "tests/e2e/e2e_app.h"
#include "tests/e2e/rest_of_commands.h"

namespace {

using namespace platform::shell;

bool handle_command(InvokeRequest request) {
  if (request.command != "e2e_open_audio_devices") return commands::invoke_handler(std::move(request));
  auto* app = runtime::app_handle();
  if (app == nullptr) {
    request.reply->reject("no application yet");
    return true;
  }
  auto sent = runtime::serialize_renderer_action(*app, "keyboard-shortcut-activated",
                                                 nlohmann::json{{"action", "audio_devices"}});
  if (sent) {
    request.reply->resolve(nullptr);
  } else {
    request.reply->reject(sent.error());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  AppBuilder builder;
  builder.automation = vantrel::e2e::started_by_driver(argc, argv);
  vantrel::e2e::serve_application_pages(builder);
  auto& paths = platform::paths();
  paths.set_override(platform::Folder::Resources, std::filesystem::path(AUDIO_PROGRAMS_DIR));
  auto folder = [](sorvane::Result<std::filesystem::path> path) { return path ? path->string() : std::string(); };
  builder.paths = {folder(paths.app_data_dir()), folder(paths.resource_dir()), folder(paths.home_dir()),
                   paths.temp_dir().string()};
  builder.windows.push_back(vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));

  application_settings::APP_SETTINGS.set(application_settings::ApplicationSettings{});
  auto& registry = commands::command_registry();
  registry.bind("load_app_settings", [](commands::CommandRequest request) {
    settings::load_app_settings(std::move(request), application_settings::APP_SETTINGS);
  });
  builder.setup_routine([&registry](AppHandle& app) -> sorvane::Result<void> {
    runtime::APP_HANDLE.set(&app);
    auto data = platform::paths().app_data_dir();
    if (!data) return sorvane::err(data.error());
    auto db = mdb::init_main_db(*data);
    if (!db) return sorvane::err(db.error());
    mdb::MAIN_DB.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    static mdb::Databases databases;
    static application_settings::SettingChanges changes;
    static runtime::Lifecycle lifecycle;
    static runtime::Services services{app,       databases, application_settings::APP_SETTINGS,
                                      changes,   registry,  runtime::blocking_pool(),
                                      lifecycle, [] {}};
    integrations::install_integrations(services);
    return sorvane::ok();
  });
  vantrel::e2e::refuse_the_rest_of_the_commands(registry);
  builder.invoke_handler(handle_command);

  return vantrel::e2e::run(std::move(builder));
}
