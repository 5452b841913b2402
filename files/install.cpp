/*
 * Connects the file features to the running program in one call: it binds their commands, adds a
 * startup step and subscribes follow-ups to setting changes. Slow work is handed to the task pool
 * through small lambdas. These hold a reference to services.pool, so the pool must outlive
 * whatever can still call them.
 */
#include "files/files.h"

#include "files/drive_index.h"
#include "files/file_index_tasks.h"
#include "files/file_picture_commands.h"
#include "files/folder_navigation.h"
#include "files/ignore_file_commands.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "settings/settings.h"

namespace files {

void install_files(runtime::Services& services) {
  bind_ignore_file_commands(services.commands);
  bind_file_picture_commands(services.commands, program_file_pictures(services.state.make<PictureCaches>()));
  bind_folder_nav_commands(services.commands, folder_nav_cells(),
                           [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); });
  // The step only queues the opening of the index, so the Ready phase does not wait for it.
  services.lifecycle.add(runtime::Phase::Ready, "folder-navigation index",
                         [&pool = services.pool] { pool.spawn([] { open_folder_nav_index(folder_nav_cells()); }); });
  install_file_index_tasks(services);
  settings::subscribe_file_index(
      services.setting_changes, [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); },
      // File search switched back on ("fsMode" left "none"): crawl again.
      file_index_tasks(program_cloud_folder_context(), [steps = program_crawl_steps()](bool icloud, bool cloud) {
        // The crawl steps were built once, at install, and are reused for each restart.
        restart_file_indexing(icloud, cloud, steps);
      }));
  // Attached drives: the two commands and the setting's follow-ups.
  bind_drive_commands(services.commands, [] { return program_drive_context(); });
  // The drive context, by contrast, is built inside each callback when it runs, so it reflects
  // that moment and not the install.
  settings::subscribe_external_drives(
      services.setting_changes, services.state.make<settings::ExternalDriveRun>(),
      [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); },
      [](std::function<void()> done) {
        add_external_hdd_to_search_index_impl(true, program_drive_context(), std::move(done));
      },
      [] { remove_all_external_hdd_from_search_index_impl(program_drive_context()); });
}

}  // namespace files
