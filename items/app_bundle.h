#pragma once
// Application bundles (folders whose names end with ".app") as application
// records, and the cache of their icons.
//
// A bundle is described by Contents/Info.plist or, for a phone application
// wrapped for the desktop, by Wrapper/iTunesMetadata.plist (read only when
// the first does not exist). Either may be XML or binary.
//
// Icon cache: the application-data folder ".app-icons" holds one lossy WebP
// picture (64 x 64, alpha) per application, named "<bundle_id>.webp". A file
// that exists is kept; a missing one is rendered from the desktop's icon for
// the bundle and written whole (platform/atomic_file.h), or linked to
// another application's file of the same picture, so a concurrent reader
// sees a whole picture or none. An
// identifier that would not name a file inside the folder ("/" or NUL in
// it, "." or "..") gets no icon file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icon_provider.h"

namespace items {

// One found application.
struct AppRecord {
  std::string abbrev;               // lower-cased capitals and digits of `name`
  std::string bundle_id;            // the identifier, else `display_name`
  std::string name;                 // the bundle's file name without any ".app"
  std::string display_name;         // the name shown to the user
  std::string location;             // the bundle path
  std::string path;                 // the bundle path (the same text)
  std::string label;                // where it was found ("User app", ...)
  std::optional<std::string> icon;  // never set by read_app_bundle
  // A desktop entry's (app_entries.h); empty for a bundle.
  std::string localized_name;         // Name in the user's locale, when it differs
  std::vector<std::string> keywords;  // GenericName and Keywords
  std::string icon_source;            // Icon: a theme name or an image file's path

  bool operator==(const AppRecord&) const = default;
};

// What the icon step does with an icon file that is missing.
enum class MissingIcon {
  Render,  // render and write it now
  Leave,   // leave it to render_missing_app_icons (the start-up scan reads
           // bundles on pool threads while the main thread, which owns the
           // icon theme, waits for them)
};

// The record of the bundle at `bundle` found under `label`; nothing when the
// path does not end with ".app", when neither property list exists (no
// message), when the one read is malformed (standard error: "Error reading
// plist at <path>: <error>" or "Error reading alternate plist at <path>:
// <error>"), or when the path is not UTF-8. Makes sure the icon file exists
// ("ICON_WEBP_SAVE_ERR: <error>" on standard error when it cannot be
// written; the record is given all the same). Any thread (with
// MissingIcon::Leave also while the main thread waits).
std::optional<AppRecord> read_app_bundle(const std::filesystem::path& bundle, std::string_view label,
                                         MissingIcon missing = MissingIcon::Render,
                                         platform::IconProvider& icons = platform::desktop_icons());

// Renders the icon file of every record whose file is missing, as
// read_app_bundle's icon step does (a desktop entry's from its Icon,
// app_entries.h); an existing file is kept.
void render_missing_app_icons(const std::vector<AppRecord>& records,
                              platform::IconProvider& icons = platform::desktop_icons());

// The icon file of an application in the icon cache, the folder made when
// missing; nothing for an identifier that names no file inside the folder
// or when there is no application-data folder.
std::optional<std::filesystem::path> app_icon_file(std::string_view bundle_id);

// The desktop's icon of `path` as 64 x 64 WebP bytes (lossy, quality 75,
// alpha); nothing when the path holds a NUL or there is no icon.
std::optional<std::string> app_icon_webp(std::string_view path,
                                         platform::IconProvider& icons = platform::desktop_icons());

// Its two halves: the icon drawn as 64 x 64 RGBA (through the icon theme),
// and such a picture encoded as the cache's WebP bytes (any thread).
std::optional<std::string> app_icon_rgba(std::string_view path, platform::IconProvider& icons);
std::optional<std::string> encode_app_icon(std::string_view rgba);

// The bundle identifier alone: "CFBundleIdentifier" of Contents/Info.plist
// when that file exists, else "bundleIdentifier" of
// Wrapper/iTunesMetadata.plist when that one exists. Nothing, silently, for
// a path not ending with ".app" or a file that cannot be read (a malformed
// Info.plist does not lead to the wrapper's file).
std::optional<std::string> read_bundle_info_plist(const std::filesystem::path& bundle);

// The path text (invalid UTF-8 replaced) up to and including its first
// ".app"; nothing without one. "/Users/me/my.apps/Bar.app/x" gives
// "/Users/me/my.app".
std::optional<std::string> app_bundle_root(const std::filesystem::path& path);

// The label of an application found outside the start-up scan, by plain
// case-sensitive substring tests in this order: "System" gives "MacOS
// built-in app", "CoreServices" or "Utilities" "MacOS Utility", anything
// else "Installed MacOS App".
std::string app_location_label(std::string_view path);

}  // namespace items
