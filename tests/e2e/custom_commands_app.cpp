// The program the custom-command end-to-end test drives: the GTK shell with
// the launcher page in window "main" (the driver's browsing context), the
// application's dispatcher with the search and the custom commands installed
// as the program installs them, the settings record at its defaults, and a
// published item index holding the built-in catalogue, indexed as the
// program's start-up indexes it. Commands are kept in the application-data
// folder that the test's environment names.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "builtins/catalog.h"
#include "commands/dispatcher.h"
#include "config/app_context.h"
#include "config/page_server.h"
#include "custom_commands/custom_commands.h"
#include "items/item_index_cells.h"
#include "items/item_schema.h"
#include "mdb/databases.h"
#include "platform/paths.h"
#include "platform/shell/gtk_shell.h"
#include "runtime/app_handle_cell.h"
#include "runtime/lifecycle.h"
#include "runtime/services.h"
#include "runtime/task_pool.h"
#include "search/search.h"
#include "settings/settings_commands.h"

namespace {

using namespace platform::shell;

sorvane::Result<void> publish_catalogue_index(const config::SemVer& version) {
  auto index = items::open_item_index();
  if (!index) return sorvane::err(index.error());
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
  if (!writer) return sorvane::err(writer.error().display());
  const auto fields = items::resolve_search_fields(index->schema());
  for (const auto& record : builtins::builtin_catalog(version)) {
    if (auto added = writer->add_document(builtins::builtin_record_to_document(record, fields)); !added) {
      return sorvane::err(added.error().display());
    }
  }
  if (auto committed = writer->commit(); !committed) return sorvane::err(committed.error().display());
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) return sorvane::err(reader.error().display());
  auto& cells = items::item_index_cells();
  cells.set_search_fields(fields);
  cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
  return sorvane::ok();
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation |= std::string_view(argv[i]) == "--automation";
  // Driven by a test: end with the driver that started us.
  if (automation) ::prctl(PR_SET_PDEATHSIG, SIGTERM);

  auto context = config::generate_app_context();
  AppBuilder builder;
  builder.identity = context.identity;
  auto& paths = platform::paths();
  auto folder = [](sorvane::Result<std::filesystem::path> path) { return path ? path->string() : std::string(); };
  builder.paths = {folder(paths.app_data_dir()), folder(paths.resource_dir()), folder(paths.home_dir()),
                   paths.temp_dir().string()};
  builder.pages = config::page_resolver(context.pages, context.security.csp);
  auto table = std::make_shared<const config::PermissionTable>(std::move(context.permissions));
  builder.capability_check = [table](const CallOrigin& caller, std::string_view key) {
    return config::admits(*table, caller, key);
  };
  builder.automation = automation;
  WindowConfig launcher;
  launcher.label = "main";
  launcher.page = "index.html";
  launcher.title = "Vantrel";
  launcher.size = {750, 440};
  builder.windows.push_back(launcher);

  application_settings::APP_SETTINGS.set(application_settings::ApplicationSettings{});
  auto& registry = commands::command_registry();
  registry.bind("load_app_settings", settings::load_app_settings);
  const config::SemVer version = context.package.version;
  builder.setup_routine([&registry, version](AppHandle& app) -> sorvane::Result<void> {
    runtime::APP_HANDLE.set(&app);
    if (auto published = publish_catalogue_index(version); !published) return published;
    static mdb::Databases databases;
    static application_settings::SettingChanges changes;
    static runtime::Lifecycle lifecycle;
    static runtime::Services services{app,      databases, application_settings::APP_SETTINGS, changes,
                                      registry, runtime::blocking_pool(), lifecycle,          [] {}};
    search::install_search(services);
    custom_commands::install_custom_commands(services);
    lifecycle.run(runtime::Phase::AfterSetup);
    return sorvane::ok();
  });
  builder.invoke_handler(commands::invoke_handler);

  auto code = run_gtk_application(std::move(builder), [](AppHandle&, const RunEvent&) {});
  if (!code) {
    std::fprintf(stderr, "ERR: Vantrel app failed to run: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
