// The program the custom-command end-to-end test drives: the GTK shell with
// the launcher page in window "main" (the driver's browsing context), the
// application's dispatcher with the search and the custom commands installed
// as the program installs them, the settings record at its defaults, and a
// published item index holding the built-in catalogue, indexed as the
// program's start-up indexes it. Commands are kept in the application-data
// folder that the test's environment names. `activate` runs the chosen rows
// as the program binds it; launches are counted without reading files.
#include <filesystem>
#include <string>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "builtins/activate.h"
#include "builtins/catalog.h"
#include "commands/dispatcher.h"
#include "config/app_context.h"
#include "custom_commands/custom_commands.h"
#include "items/items.h"
#include "mdb/databases.h"
#include "platform/paths.h"
#include "platform/shell/gtk_shell.h"
#include "runtime/app_handle_cell.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "search/search.h"
#include "settings/settings_commands.h"
#include "tests/e2e/e2e_app.h"
#include "tests/e2e/e2e_item_index.h"
#include "tests/e2e/rest_of_commands.h"

namespace {

using namespace platform::shell;

sorvane::Result<void> publish_catalogue_index(const config::SemVer& version) {
  return vantrel::e2e::publish_item_index(
      [&version](const sorvane::Index&, sorvane::IndexWriter& writer, const auto& fields) -> sorvane::Result<void> {
        for (const auto& record : builtins::builtin_catalog(version)) {
          if (auto added = writer.add_document(builtins::builtin_record_to_document(record, fields)); !added) {
            return sorvane::err(added.error().display());
          }
        }
        return sorvane::ok();
      });
}

}  // namespace

int main(int argc, char** argv) {
  AppBuilder builder;
  builder.automation = vantrel::e2e::started_by_driver(argc, argv);
  vantrel::e2e::serve_application_pages(builder);
  auto& paths = platform::paths();
  auto folder = [](sorvane::Result<std::filesystem::path> path) { return path ? path->string() : std::string(); };
  builder.paths = {folder(paths.app_data_dir()), folder(paths.resource_dir()), folder(paths.home_dir()),
                   paths.temp_dir().string()};
  builder.windows.push_back(vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));

  application_settings::APP_SETTINGS.set(application_settings::ApplicationSettings{});
  auto& registry = commands::command_registry();
  registry.bind("load_app_settings", [](commands::CommandRequest request) {
    settings::load_app_settings(std::move(request), application_settings::APP_SETTINGS);
  });
  const config::SemVer version = config::generate_app_context().package.version;
  builder.setup_routine([&registry, version](AppHandle& app) -> sorvane::Result<void> {
    runtime::APP_HANDLE.set(&app);
    if (auto published = publish_catalogue_index(version); !published) return published;
    static mdb::Databases databases;
    static application_settings::SettingChanges changes;
    static runtime::Lifecycle lifecycle;
    static runtime::Services services{app,       databases, application_settings::APP_SETTINGS,
                                      changes,   registry,  runtime::blocking_pool(),
                                      lifecycle, [] {}};
    search::install_search(services);
    // No launcher panel here: no preview, no in-app browser, no revert block.
    auto& hooks = search::search_hooks();
    hooks.launcher_preview_open.bind([] { return false; });
    hooks.launcher_browser_open.bind([] { return false; });
    hooks.launcher_revert_blocked.bind([] { return false; });
    custom_commands::install_custom_commands(services);
    items::usage_extractors().bind({});
    builtins::bind_activate_command(registry, builtins::program_activate_context(services));
    lifecycle.run(runtime::Phase::AfterSetup);
    return sorvane::ok();
  });
  vantrel::e2e::refuse_the_rest_of_the_commands(registry);
  builder.invoke_handler(commands::invoke_handler);

  return vantrel::e2e::run(std::move(builder));
}
