#include "items/app_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>
#include <unordered_map>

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

constexpr int kBundleIconSide = 64;
constexpr float kBundleIconQuality = 75;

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

std::optional<std::string> plist_text(const PlistTexts& texts, std::string_view key) {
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
    record.display_name = plist_text(*texts, "itemName").value_or(stem);
    record.bundle_id = plist_text(*texts, "bundleIdentifier").value_or(record.display_name);
  } else {
    auto texts = read_plist_texts(info, kInfoKeys);
    if (!texts) {
      std::cerr << "Error reading plist at " << path_text(info) << ": " << texts.error() << '\n';
      return std::nullopt;
    }
    record.display_name = plist_text(*texts, "CFBundleDisplayName").value_or(record.name);
    record.bundle_id = plist_text(*texts, "CFBundleIdentifier").value_or(record.display_name);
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
  // The folder is found and made once for the whole list.
  const auto folder = app_icon_folder();
  if (!folder) return;
  // The files to make. Each is looked for by its name in the open folder,
  // not by its whole path, on every processor: at start-up nearly all of
  // them exist.
  std::vector<std::optional<fs::path>> files(records.size());
  const int folder_fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  platform::run_parallel(
      records.size(),
      [&](std::size_t i) {
        const std::string& id = records[i].bundle_id;
        if (!icon_name_allowed(id)) return;
        const std::string name = id + ".webp";
        struct stat info;
        const int found =
            folder_fd >= 0 ? ::fstatat(folder_fd, name.c_str(), &info, 0) : ::stat((*folder / name).c_str(), &info);
        if (found != 0 || info.st_size == 0) files[i] = *folder / name;
      },
      "app-icons");
  if (folder_fd >= 0) ::close(folder_fd);
  auto save = [&](std::size_t i, const std::string& webp) {
    if (auto written = platform::write_file_atomically(*files[i], webp, 0644, platform::Flush::kCache); !written) {
      std::cerr << "ICON_WEBP_SAVE_ERR: " + written.error() + '\n';
    }
  };

  // On this thread, whose caller may be the main thread that the icon theme
  // belongs to: the pictures of theme icons and bundles, each theme name
  // drawn once (many entries share one, the fallback above all), and alike
  // pictures kept once, to be encoded once. Of the files that get one
  // picture, the first is written and the others are made links to it: a
  // link is one step where a written file takes five, and it appears whole
  // as a renamed file does.
  struct Shared {
    std::string rgba;
    std::vector<std::size_t> files;  // the records that get it, the written one first
    std::optional<std::string> webp;
  };
  std::deque<Shared> shared;
  std::unordered_map<std::string_view, std::size_t> by_picture;
  std::map<std::string, std::optional<std::size_t>> by_name;
  auto share = [&](std::optional<std::string> rgba) -> std::optional<std::size_t> {
    if (!rgba) return std::nullopt;
    if (auto known = by_picture.find(*rgba); known != by_picture.end()) return known->second;
    shared.push_back({std::move(*rgba), {}, std::nullopt});
    by_picture.emplace(shared.back().rgba, shared.size() - 1);
    return shared.size() - 1;
  };
  std::vector<std::size_t> pictures;  // entries whose Icon names an image file
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!files[i]) continue;
    std::optional<std::size_t> picture;
    if (is_desktop_entry_record(records[i])) {
      const std::string& icon = records[i].icon_source;
      if (icon.starts_with('/')) {
        pictures.push_back(i);
        continue;
      }
      auto known = by_name.find(icon);
      if (known == by_name.end()) known = by_name.emplace(icon, share(entry_theme_icon_rgba(icon, icons))).first;
      picture = known->second;
    } else {
      picture = share(app_icon_rgba(records[i].path, icons));
    }
    if (picture) shared[*picture].files.push_back(i);
  }

  // On every processor: the shared pictures encoded and their first files
  // written, then, by the thread that ends the last of them, the links made
  // while the others go on with the image files' pictures (nothing there
  // touches the icon theme). One thread links: links into one folder wait
  // on its lock, which threads spin for.
  std::atomic<std::size_t> shared_left = shared.size();
  auto link_shared = [&] {
    for (const Shared& picture : shared) {
      if (!picture.webp) continue;
      const fs::path& first = *files[picture.files.front()];
      for (std::size_t k = 1; k < picture.files.size(); ++k) {
        const std::size_t i = picture.files[k];
        // A leftover empty file of that name, or a folder that takes no
        // links: written as the first was.
        if (::link(first.c_str(), files[i]->c_str()) != 0) save(i, *picture.webp);
      }
    }
  };
  struct Drawn {
    bool drawn = false;
    std::string notes;
  };
  std::vector<Drawn> drawn(pictures.size());
  platform::run_parallel(
      shared.size() + pictures.size(),
      [&](std::size_t k) {
        if (k < shared.size()) {
          Shared& picture = shared[k];
          picture.webp = encode_app_icon(picture.rgba);
          if (picture.webp && !picture.files.empty()) save(picture.files.front(), *picture.webp);
          if (shared_left.fetch_sub(1) == 1) link_shared();
          return;
        }
        const std::size_t p = k - shared.size();
        const std::size_t i = pictures[p];
        std::ostringstream out;
        auto webp = entry_picture_webp(records[i].icon_source, icons, out);
        drawn[p].notes = out.str();
        if (!webp) return;
        drawn[p].drawn = true;
        save(i, *webp);
      },
      "app-icons");

  // An image file that gives no picture: the fallback stands in.
  std::optional<std::optional<std::string>> fallback;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    notes << drawn[p].notes;
    if (drawn[p].drawn) continue;
    if (!fallback) {
      const auto known = by_name.find("");
      if (known == by_name.end()) {
        fallback = entry_theme_icon_webp("", icons);
      } else {
        fallback = known->second ? shared[*known->second].webp : std::nullopt;
      }
    }
    if (*fallback) save(pictures[p], **fallback);
  }
}

std::optional<std::string> encode_app_icon(std::string_view rgba) {
  auto webp = platform::encode_webp_rgba(rgba, kBundleIconSide, kBundleIconQuality);
  if (!webp) return std::nullopt;
  return std::move(*webp);
}

std::optional<std::string> app_icon_rgba(std::string_view path, platform::IconProvider& icons) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return icons.icon_rgba(path, kBundleIconSide);
}

std::optional<fs::path> app_icon_file(std::string_view bundle_id) {
  auto folder = app_icon_folder();
  if (!folder) return std::nullopt;
  return icon_file_in(*folder, bundle_id);
}

std::optional<std::string> app_icon_webp(std::string_view path, platform::IconProvider& icons) {
  const auto rgba = app_icon_rgba(path, icons);
  if (!rgba) return std::nullopt;
  return encode_app_icon(*rgba);
}

std::optional<std::string> read_bundle_info_plist(const fs::path& bundle) {
  if (!ends_with_app(path_text(bundle))) return std::nullopt;
  const fs::path info = bundle / "Contents" / "Info.plist";
  if (metadata_readable(info)) {
    auto texts = read_plist_texts(info, kInfoKeys);
    return texts ? plist_text(*texts, "CFBundleIdentifier") : std::nullopt;
  }
  const fs::path wrapper = bundle / "Wrapper" / "iTunesMetadata.plist";
  if (!metadata_readable(wrapper)) return std::nullopt;
  auto texts = read_plist_texts(wrapper, kWrapperKeys);
  return texts ? plist_text(*texts, "bundleIdentifier") : std::nullopt;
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
