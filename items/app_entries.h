#pragma once
// Application records from the desktop's entries (platform/desktop_entries.h):
// on this system the installed applications are desktop entries, read
// beside whatever bundles exist.
//
// The record of an entry:
//   bundle_id       the desktop id ("org.gnome.Calculator")
//   name            Name, as written
//   display_name    Name in the user's locale, else Name
//   localized_name  Name in the user's locale when it differs from Name
//   keywords        GenericName and Keywords, as written and localized
//   location, path  the entry's file
//   label           "User app" for the user's own folder, else
//                   "Application" (the row's type; the labels decide the
//                   first usage count, so an entry ranks as an installed
//                   bundle does)
//   icon_source     the entry's Icon
//
// Icons go to the same cache as a bundle's (".app-icons/<desktop id>.webp"):
// an Icon given as an absolute path is read as an image file, a name is
// looked up in the icon theme; when neither gives a picture the theme's
// "application-x-executable" stands in. An icon that fails never drops the
// application.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "items/app_bundle.h"
#include "platform/desktop_entries.h"
#include "platform/icon_provider.h"

namespace items {

inline constexpr std::string_view kFallbackAppIcon = "application-x-executable";
inline constexpr std::string_view kEntryLabel = "Application";

// Whether `record` was read from a desktop entry.
bool is_desktop_entry_record(const AppRecord& record);

AppRecord app_record_of(platform::DesktopEntry entry);

// The records of every shown entry of `folders`, in listing order; icons are
// not rendered (render_missing_app_icons does). Bad entries are noted on
// `notes`, one line each.
std::vector<AppRecord> scan_desktop_entries(const std::vector<platform::ApplicationFolder>& folders,
                                            std::ostream& notes);

// The record the entry file `file` stands for now, when it lies in one of
// `folders` and its desktop id names a shown entry (possibly another file of
// that id, in an earlier folder). Nothing when the id names no shown entry.
struct EntryState {
  std::string id;                  // the file's desktop id
  std::optional<AppRecord> shown;  // the record of the entry that id names, if shown
};
std::optional<EntryState> desktop_entry_state(const std::filesystem::path& file,
                                              const std::vector<platform::ApplicationFolder>& folders,
                                              std::ostream& notes);

// The identity of the application at `path`: a desktop entry's desktop id
// (when the file lies in one of `folders`), else the bundle identifier
// read_bundle_info_plist gives.
std::optional<std::string> app_identity_of(
    const std::filesystem::path& path,
    const std::vector<platform::ApplicationFolder>& folders = platform::application_folders());

// Bundles and entries as one list, one record per identity: an entry whose
// desktop id is also a bundle's identifier takes the bundles' place (the
// entry can be started here). The bundles keep their order, the entries
// follow.
std::vector<AppRecord> merge_app_records(std::vector<AppRecord> bundles, std::vector<AppRecord> entries);

// The picture of an entry's Icon as 64 x 64 WebP bytes (the fallback when
// the Icon gives none); nothing only when no picture at all can be had. A
// path that is no usable image is noted on `notes`.
std::optional<std::string> entry_icon_webp(std::string_view icon, platform::IconProvider& icons, std::ostream& notes);

// Its two halves. The picture of an Icon given as a path (nothing, noted,
// when it is no usable image), safe on any thread; and the theme's icon of
// an Icon given as a name, else the fallback, drawn through the icon theme
// (the _rgba form stops before encoding: 64 x 64 RGBA).
std::optional<std::string> entry_picture_webp(std::string_view icon, platform::IconProvider& icons,
                                              std::ostream& notes);
std::optional<std::string> entry_theme_icon_webp(std::string_view icon, platform::IconProvider& icons);
std::optional<std::string> entry_theme_icon_rgba(std::string_view icon, platform::IconProvider& icons);

}  // namespace items
