#include "files/file_index_tasks.h"

#include <filesystem>
#include <utility>

#include "files/content_extraction.h"
#include "files/home_crawl.h"
#include "platform/paths.h"
#include "runtime/task_pool.h"

namespace fs = std::filesystem;

namespace files {

void bind_crawl_hooks(items::MaintenanceHooks& hooks) {
  hooks.index_home_folder.bind([] { index_home_folder(); });
  hooks.extract_crawled_content.bind([] {
    extract_after_crawl(Scope::Default);
    extract_after_crawl(Scope::Cloud);
  });
}

void restart_file_indexing(bool icloud, bool cloud_storage, items::MaintenanceHooks& hooks) {
  hooks.index_home_folder.get()();
  if (auto home = platform::paths().home_dir()) {
    std::error_code ec;
    for (const auto& [on, tree] : {std::pair{icloud, *home / "Library/Mobile Documents"},
                                   std::pair{cloud_storage, *home / "Library/CloudStorage"}}) {
      if (on && fs::is_directory(tree, ec)) hooks.index_folder_tree.get()(tree);
    }
  }
  hooks.extract_crawled_content.get()();
}

void bind_reindex_command(commands::CommandRegistry& registry, std::function<void()> start) {
  registry.bind("reindex_vantrel", [start = std::move(start)](commands::CommandRequest request) {
    start();
    commands::reply_null(std::move(request));
  });
}

void install_file_index_tasks(runtime::Services& services) {
  bind_crawl_hooks(items::maintenance_hooks());
  bind_reindex_command(services.commands, [&pool = services.pool, &settings = services.settings] {
    (void)items::start_reindex_unless_running(pool, items::program_reindex_task(settings));
  });
}

}  // namespace files
