#include "items/maintenance_tasks.h"

#include <chrono>
#include <string>

#include "application_settings/application_settings.h"
#include "items/item_lookup.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace items {
namespace {

// How long the re-index waits for the settings lock before it counts both
// cloud settings as off.
constexpr std::chrono::milliseconds kMaintenanceSettingsWait{1000};

// Clears the flag on every way out of the task, a stop included.
class ClearOnExit {
 public:
  explicit ClearOnExit(std::atomic<bool>& flag) : flag_(flag) {}
  ~ClearOnExit() { flag_.store(false, std::memory_order_release); }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// Whether the folder exists; a check that fails says so and counts as no.
bool folder_exists(const fs::path& folder, std::ostream& err) {
  std::error_code ec;
  const bool exists = fs::exists(folder, ec);
  if (ec) {
    err << kNoCloudFolder << '\n';
    return false;
  }
  return exists;
}

}  // namespace

MaintenanceHooks& maintenance_hooks() {
  static auto* hooks = new MaintenanceHooks();
  return *hooks;
}

void reindex_items_task(const ReindexTask& task) {
  ClearOnExit clear(task.in_progress);

  bool icloud = false, cloud = false;
  if (auto settings = task.settings.read(kMaintenanceSettingsWait)) {
    icloud = (*settings)->icloudDriveIndexed;
    cloud = (*settings)->cloudStorageIndexed;
  }

  for (const char* kind : {"File", "dir"}) {
    auto deleted = delete_item_docs_of_kind(kind, task.cells);
    // Without the writer nothing was deleted: crawling now would add every
    // file a second time. Other failures are dropped.
    if (!deleted && deleted.error() == kKindWriterTimeout) return;
  }
  task.hooks.remove_all_external_hdd_from_search_index_impl.get()();

  auto home = task.home_dir();
  if (!home) {
    *task.err << "[items] re-index: " << home.error() << '\n';
    return;
  }
  const fs::path icloud_dir = *home / "Library/Mobile Documents";
  const fs::path cloud_dir = *home / "Library/CloudStorage";
  icloud = icloud && folder_exists(icloud_dir, *task.err);
  cloud = cloud && folder_exists(cloud_dir, *task.err);

  task.hooks.index_home_folder.get()();
  if (icloud) task.hooks.index_folder_tree.get()(icloud_dir);
  if (cloud) task.hooks.index_folder_tree.get()(cloud_dir);
  task.hooks.load_hidden_items.get()();
  task.hooks.extract_crawled_content.get()();
}

void spawn_reindex_items_task(runtime::TaskPool& pool, ReindexTask task) {
  pool.spawn([task = std::move(task)] { reindex_items_task(task); });
}

bool start_reindex_unless_running(runtime::TaskPool& pool, ReindexTask task) {
  if (task.in_progress.exchange(true, std::memory_order_acq_rel)) {
    *task.out << kReindexSkipping << std::endl;
    return false;
  }
  spawn_reindex_items_task(pool, std::move(task));
  return true;
}

ReindexTask program_reindex_task(application_settings::SettingsCell& settings) {
  auto& cells = item_index_cells();
  return ReindexTask{
      .cells = cells,
      .settings = settings,
      .hooks = maintenance_hooks(),
      .in_progress = cells.reindex_in_progress,
      .home_dir = [] { return platform::paths().home_dir(); },
  };
}

void clear_chords_and_notes_task(const ItemIndexCells& cells, MaintenanceHooks& hooks) {
  hooks.clear_pending_chords.get()();
  (void)delete_item_docs_of_kind("Note", cells);
}

}  // namespace items
