/*
 * Carries out the start-up work that follows the launcher page's mount, and the file index's later
 * start when the first run is completed in the same session. Both thread bodies reach the program
 * only through PostMountSteps and share the same path: probe the cloud folders, read the settings,
 * then start_file_index. The atomic flag file_index_started lets only one of them crawl.
 * install_post_mount gives both the same steps object, so they see the same flag, and starts each
 * on a thread of its own.
 */
#include "app/post_mount.h"

#include <memory>
#include <system_error>
#include <utility>

#include "application_settings/application_settings.h"
#include "files/files.h"
#include "items/items.h"
#include "onboarding/onboarding.h"
#include "permissions/permissions.h"
#include "platform/paths.h"
#include "realms/realms.h"
#include "runtime/fatal.h"
#include "runtime/lifecycle.h"
#include "runtime/thread_start.h"
#include "sorvane-common/idle_memory.h"
#include "window/window.h"

namespace fs = std::filesystem;

namespace app {

platform::shell::WindowConfig toast_window_config() {
  platform::shell::WindowConfig config;
  config.label = kToastWindowLabel;
  config.page = "notification.html";
  config.size = {360, 100};
  config.position = platform::shell::Position{0, 0};
  config.resizable = false;
  // The window exists before the posted make_floating_panel has run; if visible, it could show as
  // an ordinary window in between.
  config.visible = false;
  config.transparent = true;
  config.background_color = platform::shell::Rgba{0, 0, 0, 0};
  config.decorations = false;
  config.shadow = false;
  config.always_on_top = true;
  config.visible_on_all_workspaces = true;
  config.focus = false;
  config.accept_first_mouse = true;
  return config;
}

void ensure_toast_window(
    platform::shell::AppHandle& app,
    std::function<void(platform::shell::AppHandle&, const platform::shell::Window&)> make_floating_panel,
    std::ostream& out) {
  if (app.window(kToastWindowLabel)) return;
  auto built = app.create_window(toast_window_config());
  if (!built) {
    out << "notification window failed to build: " << built.error() << std::endl;
    return;
  }
  // The closure owns the new window's handle until the main thread has run it. `app` is captured
  // by reference and must outlive the posted work.
  app.post_to_main(
      [&app, window = std::move(built).value(), make = std::move(make_floating_panel)] { make(app, *window); });
}

// Uses the error_code form of exists, so a file system error becomes Unknown instead of an
// exception.
FolderPresence probe_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that is not there clears `ec`; only an undecidable answer sets it.
  const bool exists = fs::exists(folder, ec);
  if (ec) return FolderPresence::Unknown;
  return exists ? FolderPresence::Present : FolderPresence::Absent;
}

namespace {

// Presence is decided once, by the probe; start_file_index relies on it and does not look at the
// disk again.
struct CloudFolders {
  std::string icloud_drive, cloud_storage;
  bool icloud_present = false, cloud_storage_present = false;
};

// Step 2.
CloudFolders probe_cloud_folders(const PostMountSteps& steps) {
  const auto home = steps.home_folder();
  if (!home) runtime::fatal("home folder not found");
  CloudFolders folders;
  // The converted string is both what gets probed and what is later crawled, so the two cannot
  // name different folders.
  folders.icloud_drive = items::utf8_lossy((*home / files::kICloudDriveFolder).string());
  folders.cloud_storage = items::utf8_lossy((*home / files::kCloudStorageFolder).string());
  // Unknown prints the line and is then treated as absent. If neither folder can be determined,
  // the line appears twice.
  const auto present = [&](const std::string& folder) {
    const auto presence = steps.probe(folder);
    if (presence == FolderPresence::Unknown) *steps.err << items::kNoCloudFolder << std::endl;
    return presence == FolderPresence::Present;
  };
  folders.icloud_present = present(folders.icloud_drive);
  folders.cloud_storage_present = present(folders.cloud_storage);
  return folders;
}

struct FileIndexSettings {
  bool files_wanted = false, onboarded = false, icloud_on = false, cloud_storage_on = false;
};

// Step 3.
FileIndexSettings read_file_index_settings(const PostMountSteps& steps) {
  FileIndexSettings wanted;
  {
    // All four settings are read under one guard, so they belong to the same state. The guard ends
    // with this block, so the crawls that follow do not hold the settings lock.
    auto settings = steps.settings->read();
    if (!settings) runtime::fatal(application_settings::describe(settings.error()));
    wanted.files_wanted = (*settings)->fsMode != "none";
    wanted.onboarded = (*settings)->onboardingComplete;
    wanted.icloud_on = (*settings)->icloudDriveIndexed;
    wanted.cloud_storage_on = (*settings)->cloudStorageIndexed;
  }
  // Both flags are stored before start_file_index is called, so they are already set when a crawl
  // or the watcher starts. A setting that is off leaves its flag as it was.
  if (wanted.icloud_on) application_settings::ICLOUD_INDEXING.store(true, std::memory_order_release);
  if (wanted.cloud_storage_on) application_settings::CLOUD_STORAGE_INDEXING.store(true, std::memory_order_release);
  return wanted;
}

// Steps 4 and 5; whether this call crawled.
bool start_file_index(const PostMountSteps& steps, const CloudFolders& folders, const FileIndexSettings& wanted,
                      const std::function<bool()>& full_disk_access_query) {
  const bool full_disk_access = full_disk_access_query();
  // This must come before the exchange below. During the first run onboarding is incomplete, so
  // the post-mount thread returns here with the flag still false, and the run after onboarding can
  // claim it. Setting the flag first would use up the only start without a crawl.
  if (!wanted.files_wanted || !wanted.onboarded || !full_disk_access) return false;
  // The exchange is atomic: if both threads get here, one reads false and crawls, the other reads
  // true and returns.
  if (steps.file_index_started->exchange(true, std::memory_order_acq_rel)) return false;
  steps.index_home_folder();
  // The watcher starts once the home crawl has returned, and before the cloud folders are crawled.
  steps.start_file_watcher();
  if (folders.icloud_present && wanted.icloud_on) steps.index_folder_tree(folders.icloud_drive);
  if (wanted.cloud_storage_on && folders.cloud_storage_present) steps.index_folder_tree(folders.cloud_storage);
  return true;
}

}  // namespace

void run_post_mount(const PostMountSteps& steps) {
  steps.build_toast_window();
  const auto folders = probe_cloud_folders(steps);
  const auto wanted = read_file_index_settings(steps);
  (void)start_file_index(steps, folders, wanted, steps.full_disk_access);
  // From here on the steps run whether or not this thread crawled. Hidden items come after the
  // crawls, which may have put them back into the index, and extraction comes last to take what
  // was queued.
  steps.load_hidden_items();
  steps.realm_startup();
  steps.content_extraction();
  // The start-up work is done and this thread ends: what it freed (the
  // content lists, the crawl's buffers) goes back to the system now.
  sorvane::release_idle_thread_memory();
  // Optional: calling an empty std::function would throw.
  if (steps.release_main_thread_memory) steps.release_main_thread_memory();
}

void run_file_index_after_onboarding(const PostMountSteps& steps) {
  // An early way out that saves the probing and its error lines. It does not decide the race; the
  // other thread may still start in between, and the exchange in start_file_index settles that.
  if (steps.file_index_started->load(std::memory_order_acquire)) return;
  const auto folders = probe_cloud_folders(steps);
  const auto wanted = read_file_index_settings(steps);
  // Binds to a member of `steps`, so no function is copied.
  const auto& full_disk_access =
      steps.full_disk_access_after_first_run ? steps.full_disk_access_after_first_run : steps.full_disk_access;
  // False means this call crawled nothing, so it has nothing to hide or extract.
  if (!start_file_index(steps, folders, wanted, full_disk_access)) return;
  steps.load_hidden_items();
  // Before the start-up extraction has begun this queues nothing: its
  // passes take what the crawl queued.
  steps.extract_crawled_content();
  sorvane::release_idle_thread_memory();
}

// The closures and the settings pointer refer to `services`, which must outlive the threads that
// use these steps.
PostMountSteps program_post_mount_steps(runtime::Services& services) {
  PostMountSteps steps;
  steps.build_toast_window = [&app = services.app] {
    ensure_toast_window(app, [](platform::shell::AppHandle& app, const platform::shell::Window& window) {
      window::make_floating_panel(app, window);
    });
  };
  // An empty result here becomes the fatal "home folder not found" in probe_cloud_folders.
  steps.home_folder = []() -> std::optional<fs::path> {
    auto home = platform::paths().home_dir();
    if (!home) return std::nullopt;
    return *home;
  };
  steps.settings = &services.settings;
  steps.full_disk_access = [] { return permissions::start_permission_status().full_disk_access; };
  steps.full_disk_access_after_first_run = [] {
    return permissions::query_permission_status(permissions::kOmitScriptProbes).full_disk_access;
  };
  steps.index_home_folder = [] { files::index_home_folder(); };
  // Returns once the thread is started, so start_file_index can go on to the cloud folders while
  // the watcher runs.
  steps.start_file_watcher = [] { runtime::spawn_thread({}, [] { files::file_watcher_thread(); }); };
  steps.index_folder_tree = [](const std::string& tree) { files::index_folder_tree(tree); };
  // The hook is looked up when the step runs, not when the steps are built, so its owner may bind
  // it after this function has returned.
  steps.load_hidden_items = [] { items::maintenance_hooks().load_hidden_items.get()(); };
  steps.realm_startup = [&services] { realms::realm_startup(realms::program_realm_startup_context(services)); };
  steps.content_extraction = [] { files::startup_content_extraction(); };
  steps.extract_crawled_content = [] { items::maintenance_hooks().extract_crawled_content.get()(); };
  // The release works on the memory of the thread that calls it, so it has to be posted to run on
  // the main thread.
  steps.release_main_thread_memory = [&app = services.app] {
    app.post_to_main([] { sorvane::release_idle_thread_memory(); });
  };
  return steps;
}

// Moves the steps into one shared, constant object. Both subscribers and the threads they start
// hold a reference, so it lives as long as the last of them.
void install_post_mount(runtime::Services& services, PostMountSteps steps, runtime::HookList<>& first_completion) {
  const auto shared = std::make_shared<const PostMountSteps>(std::move(steps));
  services.lifecycle.add(runtime::Phase::AfterMount, "post-mount thread",
                         [shared] { runtime::spawn_thread({}, [shared] { run_post_mount(*shared); }); });
  // If the first run completes while the post-mount thread is still working, both bodies run at
  // once; the shared flag keeps the crawl to one of them.
  first_completion.add("file index after the first run",
                       [shared] { runtime::spawn_thread({}, [shared] { run_file_index_after_onboarding(*shared); }); });
}

void install_post_mount(runtime::Services& services) {
  install_post_mount(services, program_post_mount_steps(services), onboarding::first_completion_hooks());
}

}  // namespace app
