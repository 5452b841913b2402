#include "app/post_mount.h"

#include <memory>
#include <system_error>
#include <utility>

#include "application_settings/application_settings.h"
#include "files/files.h"
#include "items/items.h"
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

void ensure_toast_window(platform::shell::AppHandle& app,
                         std::function<void(platform::shell::AppHandle&, const platform::shell::Window&)> make_floating_panel,
                         std::ostream& out) {
  if (app.window(kToastWindowLabel)) return;
  auto built = app.create_window(toast_window_config());
  if (!built) {
    out << "notification window failed to build: " << built.error() << std::endl;
    return;
  }
  app.post_to_main([&app, window = std::move(built).value(), make = std::move(make_floating_panel)] {
    make(app, *window);
  });
}

FolderPresence probe_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that is not there clears `ec`; only an undecidable answer sets it.
  const bool exists = fs::exists(folder, ec);
  if (ec) return FolderPresence::Unknown;
  return exists ? FolderPresence::Present : FolderPresence::Absent;
}

void run_post_mount(const PostMountSteps& steps) {
  steps.build_toast_window();

  const auto home = steps.home_folder();
  if (!home) runtime::fatal("home folder not found");
  const std::string icloud_drive = items::utf8_lossy((*home / files::kICloudDriveFolder).string());
  const std::string cloud_storage = items::utf8_lossy((*home / files::kCloudStorageFolder).string());
  const auto present = [&](const std::string& folder) {
    const auto presence = steps.probe(folder);
    if (presence == FolderPresence::Unknown) *steps.err << items::kNoCloudFolder << std::endl;
    return presence == FolderPresence::Present;
  };
  const bool icloud_present = present(icloud_drive);
  const bool cloud_storage_present = present(cloud_storage);

  bool files_wanted = false, onboarded = false, icloud_on = false, cloud_storage_on = false;
  {
    auto settings = steps.settings->read();
    if (!settings) runtime::fatal(application_settings::describe(settings.error()));
    files_wanted = (*settings)->fsMode != "none";
    onboarded = (*settings)->onboardingComplete;
    icloud_on = (*settings)->icloudDriveIndexed;
    cloud_storage_on = (*settings)->cloudStorageIndexed;
  }
  if (icloud_on) application_settings::ICLOUD_INDEXING.store(true, std::memory_order_release);
  if (cloud_storage_on) application_settings::CLOUD_STORAGE_INDEXING.store(true, std::memory_order_release);

  const bool full_disk_access = steps.full_disk_access();
  if (files_wanted && onboarded && full_disk_access) {
    steps.index_home_folder();
    steps.start_file_watcher();
    if (icloud_present && icloud_on) steps.index_folder_tree(icloud_drive);
    if (cloud_storage_on && cloud_storage_present) steps.index_folder_tree(cloud_storage);
  }

  steps.load_hidden_items();
  steps.realm_startup();
  steps.content_extraction();
  // The start-up work is done and this thread ends: what it freed (the
  // content lists, the crawl's buffers) goes back to the system now.
  sorvane::release_idle_thread_memory();
}

PostMountSteps program_post_mount_steps(runtime::Services& services) {
  PostMountSteps steps;
  steps.build_toast_window = [&app = services.app] {
    ensure_toast_window(app, [](platform::shell::AppHandle& app, const platform::shell::Window& window) {
      window::make_floating_panel(app, window);
    });
  };
  steps.home_folder = []() -> std::optional<fs::path> {
    auto home = platform::paths().home_dir();
    if (!home) return std::nullopt;
    return *home;
  };
  steps.settings = &services.settings;
  steps.full_disk_access = [] {
    return permissions::query_permission_status(permissions::kOmitScriptProbes).full_disk_access;
  };
  steps.index_home_folder = [] { files::index_home_folder(); };
  steps.start_file_watcher = [] { runtime::spawn_thread({}, [] { files::file_watcher_thread(); }); };
  steps.index_folder_tree = [](const std::string& tree) { files::index_folder_tree(tree); };
  steps.load_hidden_items = [] { items::maintenance_hooks().load_hidden_items.get()(); };
  steps.realm_startup = [&services] { realms::realm_startup(realms::program_realm_startup_context(services)); };
  steps.content_extraction = [] { files::startup_content_extraction(); };
  return steps;
}

void install_post_mount(runtime::Services& services, PostMountSteps steps) {
  services.lifecycle.add(runtime::Phase::AfterMount, "post-mount thread",
                         [steps = std::make_shared<const PostMountSteps>(std::move(steps))] {
                           runtime::spawn_thread({}, [steps] { run_post_mount(*steps); });
                         });
}

void install_post_mount(runtime::Services& services) { install_post_mount(services, program_post_mount_steps(services)); }

}  // namespace app
