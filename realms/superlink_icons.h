#pragma once
// Superlink icons: one file per superlink in the application-data folder's
// "superlink-icons", named superlink-<row id>.<ext>, taken from a picture the
// user chose, from the linked site's favicon (asked of the favicon look-up
// service, then fetched with curl) or from the cached icon of the
// application chosen to open the link (".app-icons/<bundle id>.webp").
//
// The pages show these files through the asset scope, so only pictures are
// kept (told by their first bytes: PNG, JPEG, GIF, WebP, ICO), files are
// made only inside superlink-icons under names built from the decimal row
// id, and a site's address reaches curl only when it is http(s), with
// redirects held to http(s) and the download to 1 MiB.
//
// Also the context the superlink bodies run over (superlink_forms.h,
// superlink_commands.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "clipboard/clipboard.h"
#include "items/items.h"
#include "mdb/mdb.h"
#include "platform/paths.h"
#include "realms/realm_commands.h"
#include "sorvane-common/result.h"

namespace realms {

struct SuperlinkContext {
  mdb::ConnectionCell* main_db = nullptr;  // the superlinks' table; required
  items::ItemIndexCells* cells = &items::item_index_cells();
  // The realms that follow superlinks.
  const RealmContext* realms = &program_realm_context();
  // The application-data folder.
  std::function<sorvane::Result<std::filesystem::path>()> app_data = [] {
    return platform::paths().resolve(platform::Folder::AppData, "");
  };
  // The favicon look-up (its service address and request function) and the
  // curl program that fetches the icon.
  clipboard::EnrichmentContext favicon;
  std::function<std::int64_t()> now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
};

// The program's: MAIN_DB, the item index, the realms, the resolver's
// application-data folder and the favicon service.
SuperlinkContext& program_superlink_context();

inline constexpr std::size_t kFaviconByteLimit = 1024 * 1024;

// "<application data>/superlink-icons", made when missing.
sorvane::Result<std::filesystem::path> superlink_icons_dir(const SuperlinkContext& context);

// "superlink-<id>.<extension>" in the icons folder.
std::filesystem::path superlink_icon_path(const std::filesystem::path& icons_dir, std::int64_t id,
                                          const std::string& extension);

// Whether `path` names a file directly inside the icons folder (the only
// icon paths stored in a row and the only ones ever removed).
bool is_inside_icons_dir(const std::filesystem::path& icons_dir, const std::string& path);

// Copies the picture at `source` to `destination` (created or truncated);
// false when nothing was copied: a source that cannot be read prints
// "Could not read image data from path: <source>", one that is not a
// picture "Not a picture: <source>", a failed write
// "SUPERLINK_ICON_COPY_ERR: <error>".
bool copy_superlink_icon_file(const std::string& source, const std::filesystem::path& destination);

// The favicon of a site origin ("https://example.com") as bytes: the icon
// address the favicon service names, fetched with curl (-sS -L, at most 5
// redirects, 10 s, 1 MiB, http(s) only). None when the service names none
// or an address that is not http(s), or when the fetch fails
// ("DOWNLOAD_SUPERLINK_FAVICON_ERR (curl spawn): ", "(curl status): ",
// "(not a picture)" on standard output).
std::optional<std::string> fetch_superlink_favicon(const SuperlinkContext& context, const std::string& origin);

// Writes fetched favicon bytes; false after printing
// "DOWNLOAD_SUPERLINK_FAVICON_ERR (write file): <error>".
bool write_superlink_favicon(const std::string& bytes, const std::filesystem::path& destination);

// fetch and write in one: the destination when a favicon was stored.
std::optional<std::filesystem::path> download_superlink_favicon(const SuperlinkContext& context,
                                                                const std::string& origin,
                                                                const std::filesystem::path& destination);

// Copies the application icon cache's "<bundle id>.webp" to `destination`;
// false when there is none (silently; also for a bundle id that cannot name
// a file) or the copy failed ("SUPERLINK_ICON_COPY_ERR: <error>").
bool copy_superlink_app_icon(const SuperlinkContext& context, const std::string& bundle_id,
                             const std::filesystem::path& destination);

// The origin whose favicon a link shows: links beginning with "http://" or
// "https://" as they are, "www." ones with "http://" in front; none for
// other links or when no origin can be taken.
std::optional<std::string> favicon_origin_of_link(const std::string& link);

}  // namespace realms
