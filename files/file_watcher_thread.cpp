#include "files/file_watcher_thread.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "application_settings/application_settings.h"
#include "files/drive_index.h"
#include "items/items.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "runtime/thread_start.h"
#include "sorvane-common/idle_memory.h"

namespace fs = std::filesystem;

namespace files {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The name before its last dot, trimmed; the whole name when the only dot
// starts it or there is none.
std::string_view stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto first = name.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

std::string lossy(const fs::path& path) { return items::utf8_lossy(path.native()); }

// Whether `path` is `folder` or lies below it, component by component.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

}  // namespace

bool is_build_output_path(std::string_view text) {
  for (auto dir : kBuildOutputDirs) {
    for (auto at = text.find(dir); at != std::string_view::npos; at = text.find(dir, at + 1)) {
      if (at > 0 && text[at - 1] == '/' && at + dir.size() < text.size() && text[at + dir.size()] == '/') return true;
    }
  }
  return false;
}

bool is_source_map_name(std::string_view name) { return name.ends_with(".map") || name.ends_with(".map.js"); }

bool in_home_library(std::string_view text, std::string_view home) {
  const std::string library = std::string(home) + "/Library/";
  return contains(text, library) && !contains(text, std::string(home) + "/Library/CloudStorage") &&
         !contains(text, std::string(home) + "/Library/Mobile Documents");
}

bool watcher_drops_path(std::string_view text, const CloudSwitches& switches) {
  const auto slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  const std::string_view stem = stem_of(name);
  const bool icloud = contains(text, "Library/Mobile Documents");
  const bool cloud = contains(text, "Library/CloudStorage");
  constexpr std::array kLibraries = {".photoslibrary", ".musiclibrary", ".tvlibrary", ".localized"};
  constexpr std::array kPartial = {".part", ".download", ".crdownload", ".tmp"};
  return name == ".DS_Store" || (!stem.empty() && stem.starts_with('.')) || contains(text, "/.") ||
         (contains(text, "/Library") && !icloud && !cloud) || contains(text, "node_modules") ||
         contains(text, "/target/") || text.ends_with(".sqlite-journal") || name == "tmp" || contains(text, ".app/") ||
         contains(text, ".library") ||
         std::any_of(kLibraries.begin(), kLibraries.end(), [&](auto part) { return contains(text, part); }) ||
         std::any_of(kPartial.begin(), kPartial.end(), [&](auto end) { return text.ends_with(end); }) ||
         is_build_output_path(text) || is_source_map_name(name) || is_hashed_asset_name(name) ||
         is_minified_bundle_name(name) || (icloud && !switches.icloud->load(std::memory_order_acquire)) ||
         (cloud && !switches.cloud_storage->load(std::memory_order_acquire));
}

std::optional<std::string> volume_root_of(const fs::path& path, bool removed_folder, const fs::path& volumes) {
  if (!is_within(path, volumes)) return std::nullopt;
  const fs::path relative = path.lexically_relative(volumes);
  if (relative.empty() || std::distance(relative.begin(), relative.end()) != 1) return std::nullopt;
  const std::string name = relative.native();
  if (name == "." || name == ".." || items::utf8_lossy(name) != name) return std::nullopt;
  if ((name.size() >= 10 && name.starts_with("com.apple.")) || name.starts_with('.')) return std::nullopt;
  for (std::string_view system : {"VM", "Data", "Update", "Preboot", "Recovery", "Macintosh HD"}) {
    if (name == system) return std::nullopt;
  }
  for (std::string_view backup : {"TimeMachine", "Backup", "localsnapshots"}) {
    if (contains(name, backup)) return std::nullopt;
  }
  std::error_code ec;
  if (!removed_folder && !fs::is_directory(path, ec)) return std::nullopt;
  return path.string();
}

platform::WatchSkip watcher_skips(fs::path home) {
  return [home = lossy(home)](const fs::path& folder) {
    const std::string text = lossy(folder);
    const std::string name = lossy(folder.filename());
    constexpr std::array kBundles = {".app", ".library", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".localized"};
    // Everything below such a folder is dropped whatever the settings say.
    // The cloud trees are watched even while their indexing is off: the
    // switch may come on at any time.
    return in_home_library(text, home) || name.starts_with('.') || name == "node_modules" || name == "target" ||
           std::any_of(kBundles.begin(), kBundles.end(), [&](auto end) { return name.ends_with(end); }) ||
           is_build_output_path(text + "/");
  };
}

namespace {

// Handles a drive's root folder coming or going; false when the drive's
// indexing could not be started (the watcher ends then).
bool handle_drive(const platform::FileEvent& event, const std::string& drive, const FileWatcherContext& context) {
  auto& err = *context.err;
  if (event.kind == platform::FileEventKind::Create && event.is_dir) {
    err << "External HDD connected: " << drive << std::endl;
    std::this_thread::sleep_for(context.drive_delay);
    if (auto started = context.index_drive(drive); !started) {
      err << "File watcher stopped: " << started.error() << std::endl;
      return false;
    }
  } else if (event.kind == platform::FileEventKind::Remove && event.is_dir) {
    err << "External HDD disconnected: " << drive << std::endl;
    if (auto failure = context.purge_drive(drive))
      err << "HDD_PURGE_ERR for " << drive << ": " << *failure << std::endl;
  }
  return true;
}

enum class Sorted { Pending, Dropped, Stop };

// Sorts one event: dropped, a drive event, or a path for the pending set.
// Only a pending path leads to the flush test; a drive whose indexing could
// not be started stops the watcher.
Sorted process_event(const platform::FileEvent& event, const std::string& home, const fs::path& volumes,
                     PendingFsChanges& pending, const FileWatcherContext& context) {
  if (event.paths.empty()) return Sorted::Dropped;
  for (const auto& path : event.paths) {
    if (in_home_library(lossy(path), home)) return Sorted::Dropped;
  }
  const bool removed_folder = event.kind == platform::FileEventKind::Remove && event.is_dir;
  for (const auto& path : event.paths) {
    if (auto drive = volume_root_of(path, removed_folder, volumes)) {
      return handle_drive(event, *drive, context) ? Sorted::Dropped : Sorted::Stop;
    }
  }
  const auto& path = event.paths.front();
  auto text = lossy(path);
  if (watcher_drops_path(text, context.switches)) return Sorted::Dropped;
  pending.paths.insert_or_assign(std::move(text), path);
  return Sorted::Pending;
}

}  // namespace

void file_watcher_thread(const FileWatcherContext& context) {
  auto& err = *context.err;
  auto channel = std::make_shared<platform::WatchChannel>();
  auto watcher = context.make_watcher(channel);
  auto home = context.home_dir();
  if (!home) {
    err << "Could not determine home directory for file watcher" << std::endl;
    return;
  }
  if (auto watched = watcher->watch(*home); !watched) {
    err << "Error watching HOME path: " << platform::debug_text(watched.error()) << std::endl;
    return;
  }
  fs::path volumes;
  if (auto dir = context.volumes_dir()) {
    volumes = *dir;
    if (auto watched = watcher->watch(volumes); !watched) {
      // No drives folder is the usual case until a drive is first mounted:
      // a debug line. Any other failure is a warning.
      const bool missing = watched.error().kind == platform::WatchErrorKind::PathNotFound;
      platform::log_stream(missing ? platform::LogLevel::Debug : platform::LogLevel::Warning, err)
          << "Failed to watch External drives: " << platform::debug_text(watched.error()) << std::endl;
    }
  } else {
    err << "Failed to watch External drives: " << dir.error() << std::endl;
  }
  const std::string home_text = lossy(*home);
  // Watching the home folder walked every folder of it on this thread,
  // which then mostly waits: what the walk freed goes back now.
  sorvane::release_idle_thread_memory();

  PendingFsChanges pending;
  pending.last_flush = context.now();
  // After a batch that had to wait, the next try waits for the interval
  // even when the set is full, so a busy index is not asked every event.
  bool retrying = false;
  for (;;) {
    auto received = channel->receive(std::chrono::steady_clock::now() + context.flush_interval);
    if (received.status == platform::WatchChannel::Received::Status::Disconnected) {
      err << "File watcher channel disconnected" << std::endl;
      err << "File watcher loop exited unexpectedly" << std::endl;
      return;
    }
    if (received.status == platform::WatchChannel::Received::Status::Message) {
      if (auto* error = std::get_if<platform::WatchError>(&*received.message)) {
        err << "fswatch error: " << platform::debug_text(*error) << std::endl;
        continue;
      }
      // An event the filters dropped (or a drive's) does not flush.
      const auto sorted =
          process_event(std::get<platform::FileEvent>(*received.message), home_text, volumes, pending, context);
      if (sorted == Sorted::Stop) return;
      if (sorted == Sorted::Dropped) continue;
    }
    if (pending.paths.empty()) continue;
    const auto now = context.now();
    const bool due = now - pending.last_flush >= context.flush_interval;
    if (!due && (retrying || pending.paths.size() < context.flush_at)) continue;
    retrying = !context.reconcile(pending);
    if (!retrying) pending.paths.clear();
    pending.last_flush = context.now();
    sorvane::release_idle_thread_memory();
  }
}

FileWatcherContext program_file_watcher() {
  static const CloudSwitches switches{&application_settings::ICLOUD_INDEXING,
                                      &application_settings::CLOUD_STORAGE_INDEXING};
  FileWatcherContext context;
  context.home_dir = [] { return platform::paths().home_dir(); };
  context.volumes_dir = [] { return platform::paths().volumes_dir(); };
  context.switches = switches;
  if (auto home = platform::paths().home_dir()) {
    context.make_watcher = platform::inotify_file_watchers(watcher_skips(*home));
  } else {
    context.make_watcher = platform::inotify_file_watcher;
  }
  // The watcher thread has let the drive settle already.
  context.index_drive = [](const std::string& drive) {
    return start_hdd_index_worker(drive, std::chrono::milliseconds(0));
  };
  context.purge_drive = [](const std::string& drive) -> std::optional<std::string> {
    auto purged = purge_external_drive_from_index(drive);
    if (!purged) return purged.error();
    return std::nullopt;
  };
  context.reconcile = [reconcile = program_reconcile_context()](const PendingFsChanges& pending) {
    return reconcile_fs_events(pending.paths, reconcile);
  };
  return context;
}

void file_watcher_thread() { file_watcher_thread(program_file_watcher()); }

}  // namespace files
