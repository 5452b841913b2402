#include "items/app_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>

#include "items/app_entries.h"
#include "items/name_derivations.h"
#include "items/property_list.h"
#include "platform/atomic_file.h"
#include "platform/image_thumbnail.h"
#include "platform/log.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace items {
namespace {

constexpr int kIconSide = 64;
constexpr float kIconQuality = 75;

constexpr std::array<std::string_view, 5> kInfoKeys = {"CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName",
                                                       "CFBundleIconFile", "CFBundleIconName"};
constexpr std::array<std::string_view, 2> kWrapperKeys = {"itemName", "bundleIdentifier"};

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

bool ends_with_app(std::string_view text) { return text.ends_with(".app"); }

bool metadata_readable(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The name up to its last ".", unless that dot starts the name; ".." is its
// own stem.
std::string file_stem(const std::string& name) {
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string without_app(std::string name) {
  for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
  return name;
}

std::optional<std::string> text_of(const PlistTexts& texts, std::string_view key) {
  auto it = texts.find(key);
  if (it == texts.end()) return std::nullopt;
  return it->second;
}

// The icon files are a cache written without flushing (two flushes per file
// made a first start with 500 applications wait seconds for the disk): a
// system crash can leave a file missing or empty, its usual outcomes, and
// both are rendered again here.
void ensure_icon(const std::string& bundle_id, const std::function<std::optional<std::string>()>& render) {
  const auto file = app_icon_file(bundle_id);
  if (!file) return;
  struct stat info;
  if (::stat(file->c_str(), &info) == 0 && info.st_size > 0) return;
  const auto webp = render();
  if (!webp) return;
  if (auto written = platform::write_file_atomically(*file, *webp, 0644, platform::Flush::kCache); !written) {
    std::cerr << "ICON_WEBP_SAVE_ERR: " << written.error() << '\n';
  }
}

// The icon cache folder, made when missing; none without an
// application-data folder.
std::optional<fs::path> app_icon_folder() {
  auto folder = platform::paths().resolve(platform::Folder::AppData, ".app-icons");
  if (!folder) return std::nullopt;
  std::error_code ignored;
  fs::create_directories(*folder, ignored);
  return std::move(*folder);
}

// The identifier comes from any scanned folder: it must stay one file name
// inside the cache folder.
bool icon_name_allowed(std::string_view bundle_id) {
  return bundle_id != "." && bundle_id != ".." && bundle_id.find('/') == std::string_view::npos &&
         bundle_id.find('\0') == std::string_view::npos;
}

std::optional<fs::path> icon_file_in(const fs::path& folder, std::string_view bundle_id) {
  if (!icon_name_allowed(bundle_id)) return std::nullopt;
  return folder / (std::string(bundle_id) + ".webp");
}

}  // namespace

std::optional<AppRecord> read_app_bundle(const fs::path& bundle, std::string_view label, MissingIcon missing,
                                         platform::IconProvider& icons) {
  const std::string text = path_text(bundle);
  if (!ends_with_app(text)) return std::nullopt;
  const std::string file_name = utf8_lossy(bundle.filename().native());
  if (file_name.empty()) return std::nullopt;
  const std::string stem = file_stem(file_name);

  AppRecord record;
  record.name = without_app(file_name);
  const fs::path info = bundle / "Contents" / "Info.plist";
  const fs::path wrapper = bundle / "Wrapper" / "iTunesMetadata.plist";
  if (!metadata_readable(info)) {
    if (!metadata_readable(wrapper)) return std::nullopt;
    auto texts = read_plist_texts(wrapper, kWrapperKeys);
    if (!texts) {
      std::cerr << "Error reading alternate plist at " << path_text(wrapper) << ": " << texts.error() << '\n';
      return std::nullopt;
    }
    record.display_name = text_of(*texts, "itemName").value_or(stem);
    record.bundle_id = text_of(*texts, "bundleIdentifier").value_or(record.display_name);
  } else {
    auto texts = read_plist_texts(info, kInfoKeys);
    if (!texts) {
      std::cerr << "Error reading plist at " << path_text(info) << ": " << texts.error() << '\n';
      return std::nullopt;
    }
    record.display_name = text_of(*texts, "CFBundleDisplayName").value_or(record.name);
    record.bundle_id = text_of(*texts, "CFBundleIdentifier").value_or(record.display_name);
  }

  const bool utf8 = sorvane::is_valid_utf8(bundle.native());
  if (missing == MissingIcon::Render) {
    ensure_icon(record.bundle_id, [&] { return app_icon_webp(utf8 ? bundle.native() : std::string(), icons); });
  }
  record.abbrev = lower_cased(capitals_and_digits(record.name));
  if (!utf8) return std::nullopt;
  record.location = bundle.native();
  record.path = bundle.native();
  record.label = std::string(label);
  return record;
}

void render_missing_app_icons(const std::vector<AppRecord>& records, platform::IconProvider& icons) {
  auto& notes = platform::log_stream(platform::LogLevel::Warning, std::cerr);
  // The files to make, and the icons drawn for them.
  struct Slot {
    std::optional<fs::path> file;
    std::optional<std::string> webp;
    bool drawn = false;
    std::string notes;
  };
  std::vector<Slot> slots(records.size());
  // The folder is found and made once for the whole list.
  const auto folder = app_icon_folder();
  if (!folder) return;
  auto save = [&](std::size_t i) {
    Slot& slot = slots[i];
    if (!slot.webp) return;
    if (auto written = platform::write_file_atomically(*slot.file, *slot.webp, 0644, platform::Flush::kCache);
        !written) {
      std::cerr << "ICON_WEBP_SAVE_ERR: " + written.error() + '\n';
    }
  };
  // On every processor: which records lack their file, and the pictures of
  // entries that name an image file (nothing there touches the icon theme).
  // Each file is looked for by its name in the open folder, not by its
  // whole path: at start-up nearly all of them exist.
  const int folder_fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  platform::run_parallel(
      records.size(),
      [&](std::size_t i) {
        const std::string& id = records[i].bundle_id;
        if (!icon_name_allowed(id)) return;
        const std::string name = id + ".webp";
        struct stat info;
        const int found = folder_fd >= 0 ? ::fstatat(folder_fd, name.c_str(), &info, 0)
                                         : ::stat((*folder / name).c_str(), &info);
        if (found == 0 && info.st_size > 0) return;
        Slot& slot = slots[i];
        slot.file = *folder / name;
        if (!is_desktop_entry_record(records[i]) || !records[i].icon_source.starts_with('/')) return;
        std::ostringstream out;
        slot.webp = entry_picture_webp(records[i].icon_source, icons, out);
        slot.notes = out.str();
        slot.drawn = slot.webp.has_value();
        save(i);
      },
      "app-icons");
  // On this thread, whose caller may be the main thread that the icon theme
  // belongs to: the theme's icons, each name drawn once (many entries share
  // one, the fallback above all).
  std::map<std::string, std::optional<std::string>> by_icon;
  // Of the files that get one theme icon, the first is written and the
  // others are made links to it: a link is one step where a written file
  // takes five, and it appears whole as a renamed file does.
  std::map<std::string, std::size_t> first_of;
  std::vector<std::size_t> written;
  std::vector<std::pair<std::size_t, std::size_t>> linked;  // a file, and the written file it links to
  for (std::size_t i = 0; i < records.size(); ++i) {
    Slot& slot = slots[i];
    notes << slot.notes;
    if (!slot.file || slot.drawn) continue;
    if (is_desktop_entry_record(records[i])) {
      const std::string& icon = records[i].icon_source;
      const std::string key = icon.starts_with('/') ? std::string() : icon;
      auto known = by_icon.find(key);
      if (known == by_icon.end()) known = by_icon.emplace(key, entry_theme_icon_webp(key, icons)).first;
      slot.webp = known->second;
      if (auto [first, added] = first_of.emplace(key, i); !added) {
        linked.emplace_back(i, first->second);
        continue;
      }
    } else {
      slot.webp = app_icon_webp(records[i].path, icons);
    }
    written.push_back(i);
  }
  platform::run_parallel(written.size(), [&](std::size_t k) { save(written[k]); }, "app-icons");
  platform::run_parallel(
      linked.size(),
      [&](std::size_t k) {
        const auto [i, first] = linked[k];
        if (!slots[i].webp) return;
        // A leftover empty file of that name, or a folder that takes no
        // links: written as the first was.
        if (::link(slots[first].file->c_str(), slots[i].file->c_str()) != 0) save(i);
      },
      "app-icons");
  if (folder_fd >= 0) ::close(folder_fd);
}


std::optional<fs::path> app_icon_file(std::string_view bundle_id) {
  auto folder = app_icon_folder();
  if (!folder) return std::nullopt;
  return icon_file_in(*folder, bundle_id);
}

std::optional<std::string> app_icon_webp(std::string_view path, platform::IconProvider& icons) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const auto rgba = icons.icon_rgba(path, kIconSide);
  if (!rgba) return std::nullopt;
  auto webp = platform::encode_webp_rgba(*rgba, kIconSide, kIconQuality);
  if (!webp) return std::nullopt;
  return std::move(*webp);
}

std::optional<std::string> read_bundle_info_plist(const fs::path& bundle) {
  if (!ends_with_app(path_text(bundle))) return std::nullopt;
  const fs::path info = bundle / "Contents" / "Info.plist";
  if (metadata_readable(info)) {
    auto texts = read_plist_texts(info, kInfoKeys);
    return texts ? text_of(*texts, "CFBundleIdentifier") : std::nullopt;
  }
  const fs::path wrapper = bundle / "Wrapper" / "iTunesMetadata.plist";
  if (!metadata_readable(wrapper)) return std::nullopt;
  auto texts = read_plist_texts(wrapper, kWrapperKeys);
  return texts ? text_of(*texts, "bundleIdentifier") : std::nullopt;
}

std::optional<std::string> app_bundle_root(const fs::path& path) {
  const std::string text = path_text(path);
  const auto at = text.find(".app");
  if (at == std::string::npos) return std::nullopt;
  return text.substr(0, at + 4);
}

std::string app_location_label(std::string_view path) {
  if (path.find("System") != std::string_view::npos) return "MacOS built-in app";
  if (path.find("CoreServices") != std::string_view::npos || path.find("Utilities") != std::string_view::npos) {
    return "MacOS Utility";
  }
  return "Installed MacOS App";
}

}  // namespace items
