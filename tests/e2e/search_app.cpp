// The program the launcher-search end-to-end test drives: the GTK shell with
// the launcher page in window "main" (the driver's browsing context), the
// application's dispatcher with the search installed as the program installs
// it (its start-up steps run), the settings record at its defaults, and a
// published item index holding three applications and the text file
// $HOME/notes/groceries.txt (written by the test) as the crawl would index
// it, and the folder $HOME/projects as the crawl would index it (its own
// "dir" document). Folder navigation runs on its own index, opened at
// setup. The calculator worker starts the engine of the application-data
// folder's "ptyworker" (the test puts a launcher of the shipped engine there,
// with an empty bundle folder beside it, so nothing is downloaded).
#include <filesystem>
#include <string>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/dispatcher.h"
#include "files/file_documents.h"
#include "files/folder_navigation.h"
#include "items/app_documents.h"
#include "mdb/databases.h"
#include "platform/paths.h"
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

items::AppRecord application(const std::string& name) {
  const std::string path = "/Applications/" + name + ".app";
  return items::AppRecord{.abbrev = "",
                          .bundle_id = "com.example." + name,
                          .name = name,
                          .display_name = name,
                          .location = path,
                          .path = path,
                          .label = "Installed app"};
}

// The fixture index, built with the program's own recipes and published as
// the program's item index.
sorvane::Result<void> publish_fixture_index() {
  return vantrel::e2e::publish_item_index([](const sorvane::Index& index, sorvane::IndexWriter& writer,
                                             const auto& fields) -> sorvane::Result<void> {
    items::index_scanned_applications({application("Safari"), application("Slack"), application("Calendar")}, writer,
                                      fields);
    auto home = platform::paths().home_dir();
    if (!home) return sorvane::err(home.error());
    const auto notes = (*home / "notes" / "groceries.txt").string();
    for (auto& doc : files::build_file_document(notes, index.schema(), files::program_file_doc_context())) {
      if (auto added = writer.add_document(std::move(doc)); !added) return sorvane::err(added.error().display());
    }
    // The folder's own document only: its entries are found by navigating.
    auto folder =
        files::build_file_document((*home / "projects").string(), index.schema(), files::program_file_doc_context());
    if (folder.empty()) return sorvane::err("no document for the projects folder");
    if (auto added = writer.add_document(std::move(folder.front())); !added) {
      return sorvane::err(added.error().display());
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

  // File rows get the snippets of their matched lines and the calculator
  // answers, as with the stored defaults (a record made empty has both off).
  application_settings::ApplicationSettings stored{};
  stored.fileContentSearch = true;
  stored.fileContentPreviews = true;
  stored.calcEnabled = true;
  application_settings::APP_SETTINGS.set(std::move(stored));
  auto& registry = commands::command_registry();
  registry.bind("load_app_settings", [](commands::CommandRequest request) {
    settings::load_app_settings(std::move(request), application_settings::APP_SETTINGS);
  });
  builder.setup_routine([&registry](AppHandle& app) -> sorvane::Result<void> {
    runtime::APP_HANDLE.set(&app);
    if (auto published = publish_fixture_index(); !published) return published;
    // The search's own install, with the parts of the program it needs.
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
    files::open_folder_nav_index(files::folder_nav_cells());
    files::bind_folder_nav_commands(registry, files::folder_nav_cells(),
                                    [](std::function<void()> task) { runtime::run_on_blocking_pool(std::move(task)); });
    lifecycle.run(runtime::Phase::AfterSetup);
    return sorvane::ok();
  });
  vantrel::e2e::refuse_the_rest_of_the_commands(registry);
  builder.invoke_handler(commands::invoke_handler);

  return vantrel::e2e::run(std::move(builder));
}
