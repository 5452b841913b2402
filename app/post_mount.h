#pragma once
// The work that waits for the launcher page: the first
// vantrel_ui_mount_complete runs the AfterMount phase (lifecycle_events.h),
// whose last step starts the post-mount thread. The thread, in order:
//
//   1 the toast window "notification" (toast_window_config), unless one
//     exists: built hidden, then made a floating panel on the main thread;
//     a failed build prints "notification window failed to build: <e>" on
//     standard output and the thread goes on
//   2 the cloud folders "Library/Mobile Documents" and "Library/CloudStorage"
//     of the home folder probed; a probe that cannot tell prints "No iCloud
//     folder found. Skipping indexing." on standard error (for either
//     folder) and counts as absent; a plain absence prints nothing
//   3 fsMode, onboardingComplete, icloudDriveIndexed and cloudStorageIndexed
//     read under the settings read lock; ICLOUD_INDEXING and
//     CLOUD_STORAGE_INDEXING set for the settings that are on (never
//     cleared here)
//   4 full disk access, as the start's permissions report has it
//   5 only with fsMode not "none", onboarding complete and full disk access:
//     the home-folder crawl (waited for), the file watcher on a thread of
//     its own, then each cloud folder that is present and whose setting is
//     on, crawled and waited for
//   6 the hidden items taken out of the item index again
//   7 the realm start-up (realms::realm_startup)
//   8 the content extraction of what the crawls queued, default scope then
//     "cloud"
//   9 the memory the start-up work freed given back to the system: this
//     thread's, then the main thread's (posted, not waited for), whose
//     allocator keeps what it freed during the start for as long as it does
//     not allocate again
//
// The first run's launcher page mounts while the first-run window is still
// open, so step 5 finds onboarding incomplete then. When the first run is
// completed later in the same session (onboarding::first_completion_hooks),
// run_file_index_after_onboarding does step 5 on a thread of its own, then
// takes the hidden items out again and extracts what the crawls queued.
// Step 5 runs at most once per program: whichever of the two gets there
// first does it.
//
// Notices are not flushed here: only the toast page's notification_ready
// marks the toast ready, once the page exists to show them.
//
// A missing home folder or settings record stops the thread (a fatal
// report); every other failure is printed by the step concerned and the
// thread goes on. Nothing joins the thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/shell/app_handle.h"
#include "platform/shell/window_config.h"
#include "runtime/hooks.h"
#include "runtime/services.h"

namespace application_settings {
class SettingsCell;
}

namespace app {

inline constexpr const char* kToastWindowLabel = "notification";

// The toast window: page "notification.html", 360 x 100 points at (0, 0),
// hidden, fixed size, transparent, undecorated, without shadow, above every
// window, on every workspace, not focused when shown, taking the first
// click.
platform::shell::WindowConfig toast_window_config();

// Builds the toast window unless window "notification" exists, then posts
// `make_floating_panel` for it to the main thread (not waited for). A build
// failure is printed on `out`.
void ensure_toast_window(
    platform::shell::AppHandle& app,
    std::function<void(platform::shell::AppHandle&, const platform::shell::Window&)> make_floating_panel,
    std::ostream& out = std::cout);

enum class FolderPresence { Present, Absent, Unknown };

// Whether `folder` exists; Unknown when that cannot be determined (a parent
// that may not be searched, an I/O error).
FolderPresence probe_folder(const std::filesystem::path& folder);

// What the thread does at each step; the program's are
// program_post_mount_steps, tests give recording ones.
struct PostMountSteps {
  std::function<void()> build_toast_window;
  std::function<std::optional<std::filesystem::path>()> home_folder;
  std::function<FolderPresence(const std::filesystem::path&)> probe = probe_folder;
  application_settings::SettingsCell* settings = nullptr;
  // Full disk access as the start found it (step 4), and as asked again once
  // the first run is completed, where the user may have granted it; empty:
  // full_disk_access.
  std::function<bool()> full_disk_access;
  std::function<bool()> full_disk_access_after_first_run;
  std::function<void()> index_home_folder;
  std::function<void()> start_file_watcher;
  std::function<void(const std::string& tree)> index_folder_tree;
  std::function<void()> load_hidden_items;
  std::function<void()> realm_startup;
  std::function<void()> content_extraction;
  // The extraction of what a crawl queued after the start-up extraction.
  std::function<void()> extract_crawled_content;
  // Step 9's request to the main thread; none: only this thread's.
  std::function<void()> release_main_thread_memory;
  std::ostream* err = &std::cerr;
  // Set by whichever run starts step 5; shared by the copies of the steps.
  std::shared_ptr<std::atomic<bool>> file_index_started = std::make_shared<std::atomic<bool>>(false);
};

// The thread's body, steps 1 to 9 above, on the calling thread.
void run_post_mount(const PostMountSteps& steps);

// The file index's start once the first run has been completed in this
// session: settings, cloud folders and full disk access as in steps 2-5,
// then, if step 5 ran, the hidden items (step 6) and the extraction of what
// the crawls queued. Nothing when step 5 has already been started.
void run_file_index_after_onboarding(const PostMountSteps& steps);

PostMountSteps program_post_mount_steps(runtime::Services& services);

// Adds the AfterMount step "post-mount thread", which starts run_post_mount
// over `steps` on a thread of its own and does not wait for it, and to
// `first_completion` the subscriber "file index after the first run", which
// starts run_file_index_after_onboarding the same way.
void install_post_mount(runtime::Services& services, PostMountSteps steps, runtime::HookList<>& first_completion);
void install_post_mount(runtime::Services& services);

}  // namespace app
