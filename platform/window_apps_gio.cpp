#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/desktop_entry_file.h"
#include "platform/window_apps.h"
#include "sorvane-common/thread_safety.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// A folder's modification time: a file added, removed or renamed over in it
// changes it. Zero for a folder that is not there.
struct FolderStamp {
  fs::path path;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FolderStamp&) const = default;
};

FolderStamp stamp(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return {folder};
  return {folder, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// The entry's facts; none when it is no application that can start, is
// Hidden or has no Name. NoDisplay entries count.
std::optional<DesktopEntryFacts> read_entry_facts(const fs::path& file, std::string id, ProgramLookup& programs) {
  auto read = read_desktop_entry_file(file);
  if (!read) return std::nullopt;
  DesktopEntryFile& entry = *read;
  if (entry_start(entry, programs) != EntryStart::kStarts || entry.hidden || entry.name.empty()) return std::nullopt;
  // Exec's program as a real path, found on PATH as it is when started.
  std::string executable;
  if (auto program = entry.exec.empty() ? std::nullopt : exec_program(entry.exec)) {
    if (auto found = programs.find(*program)) {
      std::error_code error;
      auto real = fs::canonical(*found, error);
      if (!error) executable = real.string();
    }
  }
  return DesktopEntryFacts{.id = std::move(id),
                           .name = std::move(entry.name),
                           .localized_name = std::move(entry.localized_name),
                           .startup_wm_class = std::move(entry.startup_wm_class),
                           .executable = std::move(executable),
                           .path = file};
}

// The entries of `dirs` and the stamps of every folder walked.
std::pair<std::vector<DesktopEntryFacts>, std::vector<FolderStamp>> read_with_stamps(
    const std::vector<fs::path>& dirs) {
  std::vector<DesktopEntryFacts> entries;
  std::vector<FolderStamp> stamps;
  std::set<std::string> seen;
  ProgramLookup programs;
  for (const auto& dir : dirs) {
    stamps.push_back(stamp(dir));
    std::vector<fs::path> files;
    std::error_code error;
    // Folder links are not followed: a loop of them cannot hold the walk.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      std::error_code kind_error;
      if (it->is_directory(kind_error)) {
        stamps.push_back(stamp(it->path()));
      } else if (it->path().extension() == ".desktop") {
        files.push_back(it->path());
      }
    }
    // In name order, so that two entries of one folder always match alike.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::string id = file.lexically_relative(dir).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      // The first file of an id wins, even one that does not count.
      if (!seen.insert(id).second) continue;
      if (auto entry = read_entry_facts(file, std::move(id), programs)) entries.push_back(std::move(*entry));
    }
  }
  return {std::move(entries), std::move(stamps)};
}

struct Cache {
  sorvane::Mutex mutex;
  std::vector<fs::path> dirs GUARDED_BY(mutex);
  std::vector<FolderStamp> stamps GUARDED_BY(mutex);
  std::shared_ptr<const std::vector<DesktopEntryFacts>> entries GUARDED_BY(mutex);
};

}  // namespace

std::vector<DesktopEntryFacts> read_desktop_entry_facts(const std::vector<fs::path>& dirs) {
  return read_with_stamps(dirs).first;
}

std::shared_ptr<const std::vector<DesktopEntryFacts>> desktop_entry_facts(const std::vector<fs::path>& given) {
  static Cache cache;
  const auto dirs = given.empty() ? desktop_entry_dirs() : given;
  sorvane::MutexLock lock(cache.mutex);
  if (cache.entries && cache.dirs == dirs) {
    bool same = true;
    for (const auto& old : cache.stamps) same = same && stamp(old.path) == old;
    if (same) return cache.entries;
  }
  auto [entries, stamps] = read_with_stamps(dirs);
  cache.dirs = dirs;
  cache.stamps = std::move(stamps);
  cache.entries = std::make_shared<const std::vector<DesktopEntryFacts>>(std::move(entries));
  return cache.entries;
}

}  // namespace platform
