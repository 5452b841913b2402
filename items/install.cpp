/*
 * Connects item indexing to the program's commands, settings changes, focus events and lifecycle
 * phases. install_items passes the shared cells and no hooks to bind_item_index, which fills the
 * empty hook, registers the handlers and leaves the startup indexing to a pool task after
 * mounting. startup_indexing and dynamic_items only bundle stores and callbacks for the passes
 * that run later. The callbacks refer to the services and cells, so both must outlive them.
 */
#include <string_view>
#include <utility>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "items/application_list_commands.h"
#include "items/contact_items.h"
#include "items/companion_programs.h"
#include "items/items.h"
#include "mdb/mdb.h"
#include "permissions/permissions.h"
#include "platform/paths.h"
#include "runtime/error_reply.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/thread_start.h"
#include "settings/settings.h"

namespace items {
namespace {

// An empty hook reaches the program's own through `services`, read when it
// runs: the integrations bind it after this install.
ItemIndexHooks with_services(runtime::Services& services, ItemIndexHooks hooks) {
  if (!hooks.reindex_browsers) hooks.reindex_browsers = [&services] { services.reindex_browsers.get()(); };
  return hooks;
}

}  // namespace

// The hook is allocated once and never deleted, so threads still running at exit can reach it
// without meeting a destroyed static.
runtime::RequiredHook<CustomCommandSource>& custom_command_source() {
  static auto* hook = new runtime::RequiredHook<CustomCommandSource>("custom_command_source");
  return *hook;
}

// The custom command source is looked up inside the lambdas, so it may be bound after this call
// but must be there before indexing uses them.
StartupIndexing startup_indexing(runtime::Services& services, const ItemIndexCells& cells, ItemIndexHooks hooks) {
  hooks = with_services(services, std::move(hooks));
  return StartupIndexing{
      .cells = cells,
      .main_db = services.databases.main,
      .settings = services.settings,
      .all_custom_commands = [] { return custom_command_source().get().all_custom_commands(); },
      .serialize_command_execution =
          [](const CustomCommand& command) {
            return custom_command_source().get().serialize_command_execution(command);
          },
      .commands_dir = []() -> std::optional<std::filesystem::path> {
        // Reduces a failed lookup to an empty optional; the error itself is dropped.
        auto dir = platform::paths().resolve(platform::Folder::AppData, "commands");
        return dir ? std::optional(*dir) : std::nullopt;
      },
      .reindex_browsers = std::move(hooks.reindex_browsers),
      .index_contacts = [&cells] { index_contacts(cells); },
  };
}

// Stores plain pointers to the cells, settings and database, so the result must not outlive them.
// The two service hooks are fetched at each call and may be bound later.
DynamicItems dynamic_items(runtime::Services& services, ItemIndexCells& cells) {
  DynamicItems pass;
  pass.cells = &cells;
  pass.settings = &services.settings;
  pass.main_db = &services.databases.main;
  pass.load_search_mods = [&services] { services.load_search_mods.get()(); };
  pass.load_reminders = [&services] { services.load_reminders_in_background_impl.get()(); };
  pass.run_clickmenu = [] { return run_companion("clickmenu"); };
  pass.home = [] { return platform::paths().home_dir(); };
  return pass;
}

// The hooks are completed first because the browser hook is used twice: the settings subscription
// gets it by name, and the startup task takes it over by move at the end. Code that needs the
// hooks must stay above that move.
void bind_item_index(runtime::Services& services, ItemIndexCells& cells, ItemIndexHooks hooks) {
  hooks = with_services(services, std::move(hooks));
  bind_application_list_commands(services.commands, cells);
  bind_apple_id_command(services.commands);
  auto notes = program_apple_notes_commands();
  notes.main_db = &services.databases.main;
  bind_apple_notes_commands(services.commands, std::move(notes));
  settings::subscribe_browsers(
      services.setting_changes, [&cells](std::string_view kind) { return delete_item_docs_of_kind(kind, cells); },
      hooks.reindex_browsers);
  // A failed reload is still answered, with the error as the reply, so the request does not go
  // without a response.
  services.commands.bind<commands::args::ReloadAppleShortcuts>(
      [&store = services.databases.shortcuts, &cells](commands::CommandRequest request) {
        auto reloaded = reload_apple_shortcuts(store, cells);
        commands::respond_json(std::move(request),
                               reloaded ? nlohmann::json({{"success", true}}) : runtime::error_reply(reloaded.error()));
      });
  services.launcher_focus_lost.add("clear chords and notes",
                                   [&cells] { clear_chords_and_notes_task(cells, maintenance_hooks()); });
  // The task is built now but run later. The spawned closure holds its own copy, so it does not
  // depend on the lifecycle callback staying alive.
  services.lifecycle.add(runtime::Phase::AfterMount, "index superlinks and commands",
                         [&pool = services.pool, task = startup_indexing(services, cells, std::move(hooks))] {
                           pool.spawn([task] { index_superlinks_and_commands(task); });
                         });
}

void install_items(runtime::Services& services) {
  bind_item_index(services, item_index_cells(), {});
  // The Applications watcher starts once the program is ready. The
  // Downloads folder is watched only after the first run, with full disk
  // access as the start's report has it.
  services.lifecycle.add(runtime::Phase::Ready, "applications watcher", [&settings = services.settings] {
    // The settings read and the permission check happen on the new thread, so the Ready phase does
    // not wait for them.
    runtime::spawn_thread({}, [&settings] {
      // Stays false when the settings cannot be read, which leaves Downloads out but still starts
      // the watcher. The permission status is asked for only once onboarding is complete.
      bool include_downloads = false;
      if (auto read = settings.read()) include_downloads = (*read)->onboardingComplete;
      if (include_downloads) {
        include_downloads = permissions::start_permission_status().full_disk_access;
      }
      // The choice is made once, before the watcher begins; completing onboarding later does not
      // change the value passed here.
      applications_watcher_thread_entry(include_downloads);
    });
  });
}

}  // namespace items
