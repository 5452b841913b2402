/*
 * Gathers the crawl steps as callables, so the re-index task's hooks and the restart of file
 * search share one set and tests can pass their own. The hooks only store the steps for later,
 * while the restart runs them at once on the calling thread.
 */
#include "files/file_index_tasks.h"

#include <filesystem>
#include <utility>

#include "files/content_extraction.h"
#include "files/folder_tree.h"
#include "files/home_crawl.h"
#include "platform/paths.h"
#include "runtime/task_pool.h"

namespace fs = std::filesystem;

namespace files {

CrawlSteps program_crawl_steps() {
  return CrawlSteps{
      .index_home_folder = [] { index_home_folder(); },
      .index_folder_tree = [](const fs::path& root) { index_folder_tree(items::utf8_lossy(root.string())); },
      .extract_crawled_content =
          [] {
            extract_after_crawl(Scope::Default);
            extract_after_crawl(Scope::Cloud);
          },
  };
}

void bind_crawl_hooks(items::MaintenanceHooks& hooks, const CrawlSteps& steps) {
  hooks.index_home_folder.bind(steps.index_home_folder);
  hooks.index_folder_tree.bind(steps.index_folder_tree);
  hooks.extract_crawled_content.bind(steps.extract_crawled_content);
}

void restart_file_indexing(bool icloud, bool cloud_storage, const CrawlSteps& steps) {
  steps.index_home_folder();
  if (auto home = platform::paths().home_dir()) {
    std::error_code ec;
    for (const auto& [on, tree] : {std::pair{icloud, *home / "Library/Mobile Documents"},
                                   std::pair{cloud_storage, *home / "Library/CloudStorage"}}) {
      // With an error code given, is_directory answers false instead of throwing, so a missing or
      // unreadable folder is just skipped.
      if (on && fs::is_directory(tree, ec)) steps.index_folder_tree(tree);
    }
  }
  // Has to come last, since it extracts what the crawls above have queued.
  steps.extract_crawled_content();
}

void bind_reindex_command(commands::CommandRegistry& registry, std::function<void()> start) {
  registry.bind<commands::args::ReindexVantrel>([start = std::move(start)] {
    start();
    return commands::Null{};
  });
}

void install_file_index_tasks(runtime::Services& services) {
  // The pool and settings are captured by reference and must outlive the binding.
  bind_reindex_command(services.commands, [&pool = services.pool, &settings = services.settings] {
    (void)items::start_reindex_unless_running(pool, items::program_reindex_task(settings));
  });
}

}  // namespace files
