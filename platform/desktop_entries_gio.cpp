#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

#include "platform/desktop_entries.h"
#include "platform/gobject_ptr.h"
#include "platform/parallel.h"
#include "platform/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".desktop";
constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct StrvFree {
  void operator()(gchar** list) const { g_strfreev(list); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

std::string env_or(const char* name, std::string otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(otherwise);
}

std::vector<std::string> split(std::string_view text, char at) {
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

bool contains(gchar** list, std::string_view item) {
  for (gchar** at = list; at && *at; ++at) {
    if (item == *at) return true;
  }
  return false;
}

// OnlyShowIn / NotShowIn against the current desktops, in their order: the
// first desktop either list names decides; otherwise an OnlyShowIn hides.
bool shown_on_these_desktops(GKeyFile* keys) {
  Strv only(g_key_file_get_string_list(keys, kGroup, "OnlyShowIn", nullptr, nullptr));
  Strv never(g_key_file_get_string_list(keys, kGroup, "NotShowIn", nullptr, nullptr));
  for (const auto& desktop : split(env_or("XDG_CURRENT_DESKTOP", ""), ':')) {
    if (contains(only.get(), desktop)) return true;
    if (contains(never.get(), desktop)) return false;
  }
  return only == nullptr;
}

bool key_is_true(GKeyFile* keys, const char* key) { return g_key_file_get_boolean(keys, kGroup, key, nullptr); }

std::string string_of(GKeyFile* keys, const char* key) {
  GMemory<gchar> value(g_key_file_get_string(keys, kGroup, key, nullptr));
  return value ? std::string(value.get()) : std::string();
}

std::string locale_string_of(GKeyFile* keys, const char* key) {
  GMemory<gchar> value(g_key_file_get_locale_string(keys, kGroup, key, nullptr, nullptr));
  return value ? std::string(value.get()) : std::string();
}

void add_once(std::vector<std::string>& words, std::string word) {
  if (word.empty() || std::find(words.begin(), words.end(), word) != words.end()) return;
  words.push_back(std::move(word));
}

void add_list(std::vector<std::string>& words, gchar** list) {
  for (gchar** at = list; at && *at; ++at) add_once(words, *at);
}

// Whether the TryExec program is installed (an entry without one passes).
bool try_exec_found(GKeyFile* keys) {
  const std::string program = string_of(keys, "TryExec");
  if (program.empty()) return true;
  GMemory<gchar> found(g_find_program_in_path(program.c_str()));
  return found != nullptr;
}

// The file's text, or why there is none.
std::optional<std::string> read_bounded(const fs::path& file, std::uintmax_t limit, std::string& why) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    why = "larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "cannot be read";
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entry of one file with the desktop id `id`; none when it is not shown
// (bad input noted).
std::optional<DesktopEntry> read_entry(const fs::path& file, std::string id, bool user, std::ostream& notes,
                                       const DesktopEntryLimits& limits) {
  std::string why;
  const auto text = read_bounded(file, limits.max_file_bytes, why);
  if (!text) {
    skipped(notes, file, why);
    return std::nullopt;
  }
  if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    skipped(notes, file, "not UTF-8");
    return std::nullopt;
  }
  KeyFile keys(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(keys.get(), text->data(), text->size(), G_KEY_FILE_NONE, &error)) {
    skipped(notes, file, error->message);
    g_error_free(error);
    return std::nullopt;
  }
  if (!g_key_file_has_group(keys.get(), kGroup)) {
    skipped(notes, file, "no [Desktop Entry] group");
    return std::nullopt;
  }
  // The rules of the format: quietly not shown.
  if (string_of(keys.get(), "Type") != "Application" || key_is_true(keys.get(), "Hidden") ||
      key_is_true(keys.get(), "NoDisplay") || !shown_on_these_desktops(keys.get()) || !try_exec_found(keys.get())) {
    return std::nullopt;
  }
  DesktopEntry entry;
  entry.name = string_of(keys.get(), "Name");
  if (entry.name.empty()) {
    skipped(notes, file, "no Name");
    return std::nullopt;
  }
  // GIO's own reading decides whether the entry can start: its Exec line
  // parses and names an installed program.
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_keyfile(keys.get()));
  if (!info) {
    skipped(notes, file, "its program is not installed (Exec=" + string_of(keys.get(), "Exec") + ")");
    return std::nullopt;
  }
  entry.id = std::move(id);
  entry.file = file;
  entry.user = user;
  if (auto localized = locale_string_of(keys.get(), "Name"); localized != entry.name) {
    entry.localized_name = std::move(localized);
  }
  add_once(entry.keywords, string_of(keys.get(), "GenericName"));
  add_once(entry.keywords, locale_string_of(keys.get(), "GenericName"));
  Strv keywords(g_key_file_get_string_list(keys.get(), kGroup, "Keywords", nullptr, nullptr));
  add_list(entry.keywords, keywords.get());
  Strv localized(g_key_file_get_locale_string_list(keys.get(), kGroup, "Keywords", nullptr, nullptr, nullptr));
  add_list(entry.keywords, localized.get());
  entry.icon = string_of(keys.get(), "Icon");
  return entry;
}

// The entry files below one application folder, in name order, with their
// desktop ids.
class FolderWalk {
 public:
  FolderWalk(std::ostream& notes, const DesktopEntryLimits& limits, std::size_t& seen)
      : notes_(notes), limits_(limits), seen_(seen) {}

  std::vector<std::pair<fs::path, std::string>> files(const fs::path& root) {
    std::vector<std::pair<fs::path, std::string>> found;
    walk(root, "", 0, found);
    return found;
  }

 private:
  void walk(const fs::path& folder, const std::string& prefix, std::size_t depth,
            std::vector<std::pair<fs::path, std::string>>& found) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (!folders_.insert({info.st_dev, info.st_ino}).second) {
      skipped(notes_, folder, "a folder met again below itself (a loop of links)");
      return;
    }
    std::vector<fs::directory_entry> children;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      children.push_back(*it);
    }
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
      const std::string name = child.path().filename().string();
      if (name.empty() || name.front() == '.') continue;
      std::error_code ignored;
      if (child.is_directory(ignored)) {
        if (depth < limits_.max_depth) walk(child.path(), prefix + name + "-", depth + 1, found);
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
      found.emplace_back(child.path(), prefix + name.substr(0, name.size() - kSuffix.size()));
    }
  }

  std::ostream& notes_;
  const DesktopEntryLimits& limits_;
  std::size_t& seen_;
  std::set<std::pair<dev_t, ino_t>> folders_;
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
  for (const auto& dir : split(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) add(dir, false);
  return folders;
}

std::vector<DesktopEntry> list_desktop_entries(const std::vector<ApplicationFolder>& folders, std::ostream& notes,
                                               const DesktopEntryLimits& limits) {
  std::size_t seen = 0;
  std::set<std::string> decided;
  struct Slot {
    fs::path file;
    std::string id;
    bool user;
    std::optional<DesktopEntry> entry;
    std::string notes;
  };
  std::vector<Slot> slots;
  FolderWalk walk(notes, limits, seen);
  for (const auto& folder : folders) {
    for (auto& [file, id] : walk.files(folder.path)) {
      // The first file of an id decides, also when it is not shown.
      if (!decided.insert(id).second) continue;
      slots.push_back({std::move(file), std::move(id), folder.user, std::nullopt, {}});
    }
  }
  // The deciding files are read on every processor (each a key file of its
  // own), their notes kept to be told in listing order.
  run_parallel(
      slots.size(),
      [&](std::size_t i) {
        std::ostringstream out;
        slots[i].entry = read_entry(slots[i].file, slots[i].id, slots[i].user, out, limits);
        slots[i].notes = out.str();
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
      return read_entry(file, std::string(id), folder.user, notes, limits);
    }
  }
  return std::nullopt;
}

}  // namespace platform
