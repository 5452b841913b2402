#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

#include "platform/desktop_entries.h"
#include "platform/desktop_entry_file.h"
#include "platform/parallel.h"
#include "platform/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".desktop";

std::string env_or(const char* name, std::string otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(otherwise);
}

std::vector<std::string> split_at(std::string_view text, char at) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(at, start);
    const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

void skipped(std::ostream& notes, const fs::path& file, std::string_view why) {
  notes << "desktop entry skipped: " << file.string() << ": " << why << '\n';
}

void add_once(std::vector<std::string>& words, std::string word) {
  if (word.empty() || std::find(words.begin(), words.end(), word) != words.end()) return;
  words.push_back(std::move(word));
}

// What one listing shares among its entries: the current desktops, read
// once, and the programs already looked up.
struct ListingContext {
  std::vector<std::string> desktops = current_desktops();
  ProgramLookup programs;
};

// The entry of one file with the desktop id `id`; none when it is not shown
// (bad input noted).
std::optional<DesktopEntry> read_entry(fs::path file, std::string id, bool user, std::ostream& notes,
                                       const DesktopEntryLimits& limits, ListingContext& context, int folder = AT_FDCWD,
                                       const char* name = nullptr) {
  auto read = read_desktop_entry_file_at(folder, name ? name : file.c_str(), limits.max_file_bytes);
  if (!read) {
    skipped(notes, file, read.error());
    return std::nullopt;
  }
  DesktopEntryFile& keys = *read;
  // The rules of the format: quietly not shown.
  if (keys.type != "Application" || keys.hidden || keys.no_display || !shown_on_desktops(keys, context.desktops)) {
    return std::nullopt;
  }
  const EntryStart start = entry_start(keys, context.programs);
  if (start == EntryStart::kTryExecMissing) return std::nullopt;
  if (keys.name.empty()) {
    skipped(notes, file, "no Name");
    return std::nullopt;
  }
  if (start != EntryStart::kStarts) {
    skipped(notes, file, "its program is not installed (Exec=" + keys.exec + ")");
    return std::nullopt;
  }
  DesktopEntry entry;
  entry.id = std::move(id);
  entry.file = std::move(file);
  entry.user = user;
  if (keys.localized_name != keys.name) entry.localized_name = std::move(keys.localized_name);
  entry.name = std::move(keys.name);
  add_once(entry.keywords, std::move(keys.generic_name));
  add_once(entry.keywords, std::move(keys.localized_generic_name));
  for (auto& word : keys.keywords) add_once(entry.keywords, std::move(word));
  for (auto& word : keys.localized_keywords) add_once(entry.keywords, std::move(word));
  entry.icon = std::move(keys.icon);
  return entry;
}

// One entry file found by a walk: its path, its name inside the open
// folder `folder`, and its desktop id.
struct FoundFile {
  fs::path path;
  int folder;
  std::string name;
  std::string id;
};

// The entry files below one application folder, in name order, with their
// desktop ids. The folders stay open while the walk lives, so that each file
// is opened by its name in its folder rather than by its whole path.
class FolderWalk {
 public:
  FolderWalk(std::ostream& notes, const DesktopEntryLimits& limits, std::size_t& seen)
      : notes_(notes), limits_(limits), seen_(seen) {}
  ~FolderWalk() {
    for (int fd : open_) ::close(fd);
  }
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  std::vector<FoundFile> files(const fs::path& root) {
    std::vector<FoundFile> found;
    walk(root, "", 0, found);
    return found;
  }

 private:
  // Folders kept open at most; the files of any further one are opened by
  // their paths.
  static constexpr std::size_t kMaxOpenFolders = 256;

  void walk(const fs::path& folder, const std::string& prefix, std::size_t depth, std::vector<FoundFile>& found) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      ::close(fd);
      return;
    }
    if (!folders_.insert({info.st_dev, info.st_ino}).second) {
      ::close(fd);
      skipped(notes_, folder, "a folder met again below itself (a loop of links)");
      return;
    }
    // The listing reads through a descriptor of its own; `fd` stays for
    // opening the files.
    DIR* listing = ::fdopendir(::dup(fd));
    if (!listing) {
      ::close(fd);
      return;
    }
    // Each child's name taken once and sorted as text: thousands of entries
    // share a folder.
    struct Child {
      std::string name;
      bool folder;
    };
    std::vector<Child> children;
    while (const dirent* child = ::readdir(listing)) {
      std::string name = child->d_name;
      if (name.empty() || name.front() == '.') continue;
      bool is_folder = child->d_type == DT_DIR;
      if (child->d_type == DT_LNK || child->d_type == DT_UNKNOWN) {
        struct stat target;
        is_folder = ::fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
      }
      children.push_back({std::move(name), is_folder});
    }
    ::closedir(listing);
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    int kept = AT_FDCWD;
    if (open_.size() < kMaxOpenFolders) {
      open_.push_back(fd);
      kept = fd;
    } else {
      ::close(fd);
    }
    for (auto& child : children) {
      const std::string& name = child.name;
      if (child.folder) {
        if (depth < limits_.max_depth) walk(folder / name, prefix + name + "-", depth + 1, found);
        continue;
      }
      if (!name.ends_with(kSuffix) || name.size() == kSuffix.size()) continue;
      if (seen_ >= limits_.max_entries) {
        if (!over_limit_noted_) {
          notes_ << "desktop entries: more than " << limits_.max_entries << " files; the rest are left out\n";
          over_limit_noted_ = true;
        }
        return;
      }
      ++seen_;
      fs::path path = folder / name;
      std::string id = prefix + name.substr(0, name.size() - kSuffix.size());
      std::string local = kept == AT_FDCWD ? path.string() : std::move(child.name);
      found.push_back({std::move(path), kept, std::move(local), std::move(id)});
    }
  }

  std::ostream& notes_;
  const DesktopEntryLimits& limits_;
  std::size_t& seen_;
  std::set<std::pair<dev_t, ino_t>> folders_;
  std::vector<int> open_;
  bool over_limit_noted_ = false;
};

}  // namespace

std::vector<ApplicationFolder> application_folders() {
  std::string home_data;
  if (auto home = paths().home_dir()) home_data = (*home / ".local" / "share").string();
  std::vector<ApplicationFolder> folders;
  auto add = [&folders](const std::string& base, bool user) {
    if (base.empty() || base.front() != '/') return;  // relative entries are ignored, as the format says
    const fs::path path = fs::path(base).lexically_normal() / "applications";
    for (const auto& folder : folders) {
      if (folder.path == path) return;
    }
    folders.push_back({path, user});
  };
  add(env_or("XDG_DATA_HOME", home_data), true);
  for (const auto& dir : split_at(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) add(dir, false);
  return folders;
}

std::vector<DesktopEntry> list_desktop_entries(const std::vector<ApplicationFolder>& folders, std::ostream& notes,
                                               const DesktopEntryLimits& limits) {
  std::size_t seen = 0;
  std::set<std::string> decided;
  struct Slot {
    FoundFile file;
    bool user;
    std::optional<DesktopEntry> entry;
    std::string notes;
  };
  std::vector<Slot> slots;
  ListingContext context;
  FolderWalk walk(notes, limits, seen);
  for (const auto& folder : folders) {
    for (auto& file : walk.files(folder.path)) {
      // The first file of an id decides, also when it is not shown.
      if (!decided.insert(file.id).second) continue;
      slots.push_back({std::move(file), folder.user, std::nullopt, {}});
    }
  }
  // The deciding files are read on every processor (each a key file of its
  // own), their notes kept to be told in listing order.
  run_parallel(
      slots.size(),
      [&](std::size_t i) {
        // One stream per thread, emptied for each entry: nearly all entries
        // have nothing to say.
        thread_local std::ostringstream out;
        out.str(std::string());
        out.clear();
        FoundFile& file = slots[i].file;
        slots[i].entry = read_entry(std::move(file.path), std::move(file.id), slots[i].user, out, limits, context,
                                    file.folder, file.name.c_str());
        if (out.tellp() > 0) slots[i].notes = out.str();
      },
      "desktop-entries");
  std::vector<DesktopEntry> entries;
  entries.reserve(slots.size());
  for (auto& slot : slots) {
    notes << slot.notes;
    if (slot.entry) entries.push_back(std::move(*slot.entry));
  }
  return entries;
}

std::optional<std::string> desktop_id_of(const fs::path& file, const std::vector<ApplicationFolder>& folders) {
  const std::string name = file.filename().string();
  if (!name.ends_with(kSuffix) || name.size() == kSuffix.size()) return std::nullopt;
  const fs::path normal = file.lexically_normal();
  for (const auto& folder : folders) {
    const fs::path relative = normal.lexically_relative(folder.path);
    if (relative.empty() || *relative.begin() == "..") continue;
    std::string id;
    for (const auto& part : relative) id += (id.empty() ? "" : "-") + part.string();
    return id.substr(0, id.size() - kSuffix.size());
  }
  return std::nullopt;
}

std::optional<DesktopEntry> find_desktop_entry(std::string_view id, const std::vector<ApplicationFolder>& folders,
                                               std::ostream& notes, const DesktopEntryLimits& limits) {
  if (id.empty() || id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // "a-b" is a-b.desktop, else a/b.desktop (one folder level per "-").
  std::vector<std::string> candidates{std::string(id) + std::string(kSuffix)};
  for (auto at = id.find('-'); at != std::string_view::npos; at = id.find('-', at + 1)) {
    std::string nested(id);
    nested[at] = '/';
    candidates.push_back(nested + std::string(kSuffix));
  }
  for (const auto& folder : folders) {
    for (const auto& candidate : candidates) {
      const fs::path file = folder.path / candidate;
      std::error_code ignored;
      if (!fs::exists(fs::symlink_status(file, ignored))) continue;
      ListingContext context;
      return read_entry(file, std::string(id), folder.user, notes, limits, context);
    }
  }
  return std::nullopt;
}

}  // namespace platform
