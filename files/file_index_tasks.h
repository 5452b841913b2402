#pragma once
// The file index's crawls as the rest of the program starts them: the
// re-index command, the re-index task's crawl steps, and the restart when
// file search is switched back on.
//
//   reindex_vantrel   starts the re-index task (items/maintenance_tasks.h)
//                     unless one is running and answers null at once; the
//                     task deletes every file and folder document, crawls
//                     the home folder and the cloud folders again, hides
//                     the hidden items again and extracts the crawled
//                     files' content.
//
// Crawls that run after the start-up extraction extract what they queued
// themselves; the start-up pass takes its lists only once.
#include <filesystem>
#include <functional>

#include "commands/commands.h"
#include "items/items.h"
#include "runtime/services.h"

namespace files {

// The crawl steps of the file index.
struct CrawlSteps {
  // Crawls the home folder into the item index.
  std::function<void()> index_home_folder;
  // Indexes one folder tree into the item index.
  std::function<void(const std::filesystem::path&)> index_folder_tree;
  // Extracts the content of the files the crawls just queued, both scopes.
  std::function<void()> extract_crawled_content;
};
// The program's.
CrawlSteps program_crawl_steps();

// The re-index task's crawl steps (the item index asks them of this folder):
// the home crawl, a folder tree and the content extraction after them.
void bind_crawl_hooks(items::MaintenanceHooks& hooks, const CrawlSteps& steps);

// File search switched back on ("fsMode" left "none"): the home folder, then
// iCloud Drive ("Library/Mobile Documents") and cloud storage
// ("Library/CloudStorage") of the home folder when their settings are on
// and the folders exist, then the content of what was crawled.
void restart_file_indexing(bool icloud, bool cloud_storage, const CrawlSteps& steps);

// Binds "reindex_vantrel": `start` runs on the main thread and starts the
// task (items::start_reindex_unless_running); the answer is null.
void bind_reindex_command(commands::CommandRegistry& registry, std::function<void()> start);

// The program's re-index command.
void install_file_index_tasks(runtime::Services& services);

}  // namespace files
