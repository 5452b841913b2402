/*
 * Converts desktop entries into application records of the kind bundles give, and fetches their
 * icons as WebP bytes. A scan lists the entries and converts each one; merging then lets an entry
 * replace bundles with the same identifier. For a single changed file, the desktop id is found
 * first and the entry is looked up again by that id. Icons are tried in stages, from image file to
 * theme icon to fallback, with an empty result leading to the next stage.
 */
#include "items/app_entries.h"

#include <set>
#include <utility>

#include "items/name_derivations.h"
#include "platform/image_thumbnail.h"

namespace items {
namespace {

// Used both to request pixels and to encode them. The two must agree, because raw RGBA carries no
// dimensions: 64 x 64 pixels at 4 bytes are 16384 bytes.
constexpr int kIconSide = 64;
constexpr float kIconQuality = 75;
constexpr std::string_view kEntrySuffix = ".desktop";

std::optional<std::string> webp_of(const std::string& rgba) {
  auto webp = platform::encode_webp_rgba(rgba, kIconSide, kIconQuality);
  if (!webp) return std::nullopt;
  return std::move(*webp);
}

// A theme name written with an image file's extension ("foo.png") names the
// theme's "foo".
std::string theme_name(std::string_view icon) {
  for (std::string_view extension : {".png", ".svg", ".xpm"}) {
    // The size test keeps a bare ".png" from becoming an empty name. One extension at most is
    // removed, so "foo.png.svg" becomes "foo.png", and "foo.PNG" stays as it is.
    if (icon.size() > extension.size() && icon.ends_with(extension))
      return std::string(icon.substr(0, icon.size() - extension.size()));
  }
  return std::string(icon);
}

}  // namespace

// Judged by the path's ending alone, so a record whose path is changed after the scan may be
// classed differently.
bool is_desktop_entry_record(const AppRecord& record) { return record.path.ends_with(kEntrySuffix); }

AppRecord app_record_of(platform::DesktopEntry entry) {
  AppRecord record;
  record.bundle_id = std::move(entry.id);
  // This and the abbreviation read entry.name and entry.localized_name, so they must come before
  // the moves below empty those strings.
  record.display_name = entry.localized_name.empty() ? entry.name : entry.localized_name;
  record.abbrev = lower_cased(capitals_and_digits(entry.name));
  record.name = std::move(entry.name);
  record.location = entry.file.string();
  record.path = record.location;
  record.label = entry.user ? "User app" : std::string(kEntryLabel);
  record.localized_name = std::move(entry.localized_name);
  record.keywords = std::move(entry.keywords);
  record.icon_source = std::move(entry.icon);
  return record;
}

std::vector<AppRecord> scan_desktop_entries(const std::vector<platform::ApplicationFolder>& folders,
                                            std::ostream& notes) {
  auto entries = platform::list_desktop_entries(folders, notes);
  std::vector<AppRecord> records;
  records.reserve(entries.size());
  for (auto& entry : entries) records.push_back(app_record_of(std::move(entry)));
  return records;
}

std::optional<EntryState> desktop_entry_state(const std::filesystem::path& file,
                                              const std::vector<platform::ApplicationFolder>& folders,
                                              std::ostream& notes) {
  auto id = platform::desktop_id_of(file, folders);
  if (!id) return std::nullopt;
  // The id is copied, not moved, because the lookup below still needs it. An empty result means
  // the file has no desktop id in these folders; a state without `shown` means the id is known but
  // has no shown entry.
  EntryState state{*id, std::nullopt};
  if (auto entry = platform::find_desktop_entry(*id, folders, notes)) state.shown = app_record_of(std::move(*entry));
  return state;
}

std::optional<std::string> app_identity_of(const std::filesystem::path& path,
                                           const std::vector<platform::ApplicationFolder>& folders) {
  // The ending decides which way to go: a .desktop file outside the folders gives nothing and is
  // not tried as a bundle.
  if (path.native().ends_with(kEntrySuffix)) return platform::desktop_id_of(path, folders);
  return read_bundle_info_plist(path);
}

std::vector<AppRecord> merge_app_records(std::vector<AppRecord> bundles, std::vector<AppRecord> entries) {
  std::set<std::string> entry_ids;
  // Collected before the entries are moved out. With bundles A and B and entries B and C, the
  // result is A, then the entry B, then C.
  for (const auto& entry : entries) entry_ids.insert(entry.bundle_id);
  std::vector<AppRecord> merged;
  merged.reserve(bundles.size() + entries.size());
  for (auto& bundle : bundles) {
    if (!entry_ids.contains(bundle.bundle_id)) merged.push_back(std::move(bundle));
  }
  for (auto& entry : entries) merged.push_back(std::move(entry));
  return merged;
}

std::optional<std::string> entry_picture_webp(std::string_view icon, platform::IconProvider& icons,
                                              std::ostream& notes) {
  auto picture = icons.picture_rgba(icon, kIconSide);
  if (!picture) {
    notes << "application icon not used: " << icon << ": " << picture.error() << '\n';
    return std::nullopt;
  }
  return webp_of(*picture);
}

std::optional<std::string> entry_theme_icon_rgba(std::string_view icon, platform::IconProvider& icons) {
  // A name containing a slash cannot be a theme name, so a path whose image failed goes straight
  // to the fallback, as does an empty icon.
  if (!icon.empty() && icon.find('/') == std::string_view::npos) {
    if (auto rgba = icons.named_icon_rgba(theme_name(icon), kIconSide)) return rgba;
  }
  return icons.named_icon_rgba(kFallbackAppIcon, kIconSide);
}

std::optional<std::string> entry_theme_icon_webp(std::string_view icon, platform::IconProvider& icons) {
  const auto rgba = entry_theme_icon_rgba(icon, icons);
  if (!rgba) return std::nullopt;
  return webp_of(*rgba);
}

std::optional<std::string> entry_icon_webp(std::string_view icon, platform::IconProvider& icons, std::ostream& notes) {
  if (icon.starts_with('/')) {
    // A failed encoding falls through just as an unreadable image does. A relative path such as
    // "icons/foo.png" skips this step and, because of its slash, ends at the fallback icon.
    if (auto webp = entry_picture_webp(icon, icons, notes)) return webp;
  }
  return entry_theme_icon_webp(icon, icons);
}

}  // namespace items
