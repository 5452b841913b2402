/*
 * Stores and removes the picture of a realm as a file named after the realm id in the icon folder.
 * Saving checks the id and the picture's contents, clears icons with other known extensions and
 * then copies the source in. Deleting removes the files with the known extensions and clears the
 * icon column of the realm's row. Saving only returns the new path and leaves the row alone.
 */
#include <cstring>
#include <fstream>

#include "platform/image_info.h"
#include "realms/command_replies.h"
#include "realms/realm_commands.h"
#include "runtime/required.h"
#include "sorvane-common/debug_text.h"

namespace realms {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both operations go through this list: saving clears the entries that differ from the new
// extension, deleting tries all of them.
constexpr const char* kIconExtensions[] = {"png", "jpg", "jpeg", "webp"};

// The icon's file name must stay directly inside the icon folder.
bool usable_as_file_name(const std::string& realm_id) {
  // A slash would lead into another folder, and a zero byte would cut the name short in system
  // calls.
  return realm_id != "." && realm_id != ".." && realm_id.find('/') == std::string::npos &&
         realm_id.find('\0') == std::string::npos;
}

// The extension of the source's final name as given (case kept); "png"
// when it has none or it is not UTF-8.
std::string icon_extension(const fs::path& source) {
  const std::string name = source.filename().native();
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension: ".png" counts as having none, while "cat.JPG" gives
  // "JPG" and "a.tar.webp" gives "webp".
  if (dot == std::string::npos || dot == 0) return "png";
  const std::string ext = name.substr(dot + 1);
  return sorvane::is_valid_utf8(ext) ? ext : "png";
}

// Whether the file starts like a PNG, JPEG, WebP or GIF picture.
bool is_picture(const fs::path& path) {
  // No value means the contents were not recognised; icon files are recognised but refused.
  const auto kind = platform::picture_kind_of_file(path);
  return kind && *kind != platform::PictureKind::Ico;
}

}  // namespace

commands::args::SaveRealmIcon::Reply save_realm_icon_impl(const RealmContext& context, const std::string& source_path,
                                                          const std::string& realm_id) {
  if (!context.app()) return failure("App handle not available");
  auto folder = context.icon_dir();
  if (!folder) return failure("Path error: " + folder.error());
  if (!usable_as_file_name(realm_id)) return failure("Copy failed: the realm id cannot name a file");
  std::error_code ec;
  if (!fs::exists(*folder, ec)) {
    fs::create_directories(*folder, ec);
    if (ec) return failure("Dir error: " + ec.message());
  }
  const fs::path source(source_path);
  const std::string ext = icon_extension(source);
  // For realm "r1" and source "cat.JPG" this is "r1.JPG" in the icon folder.
  const fs::path target = *folder / (realm_id + "." + ext);
  // Decided before anything in the folder is removed, so a wrong source leaves the present icon as
  // it was.
  if (!is_picture(source)) {
    return failure("Copy failed: " + (fs::exists(source, ec) ? std::string("not a PNG, JPEG, WebP or GIF picture")
                                                             : std::strerror(ENOENT)));
  }
  // Has to precede the removal and the copy, which would otherwise work on their own source. When
  // the target does not exist yet the call yields false, and ec is not looked at.
  if (fs::equivalent(source, target, ec)) return failure("Copy failed: the picture is the stored icon itself");
  for (const char* other : kIconExtensions) {
    // The comparison is case-sensitive, so saving "r1.JPG" also removes "r1.jpg".
    if (ext == other) continue;
    std::error_code ignored;
    fs::remove(*folder / (realm_id + "." + other), ignored);
  }
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return failure("Copy failed: " + ec.message());
  return commands::replies::SaveRealmIconReply{.path = target.string()};
}

commands::args::DeleteRealmIcon::Reply delete_realm_icon_impl(const RealmContext& context,
                                                              const std::string& realm_id) {
  if (!context.app()) return failure("App handle not available");
  auto folder = context.icon_dir();
  if (!folder) return failure("Path error: " + folder.error());
  if (!usable_as_file_name(realm_id)) return failure("Invalid realm id");
  bool deleted = false;
  for (const char* ext : kIconExtensions) {
    std::error_code ec;
    // A file that is not there makes remove() return false without an error, so deleted becomes
    // true only if at least one file really went.
    if (fs::remove(*folder / (realm_id + "." + ext), ec)) deleted = true;
  }
  // Comes after the files are removed, so a failure reply here does not mean that the icon files
  // are still in place.
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  {
    // The lock lasts to the end of this block and covers preparing, binding and running the
    // statement.
    auto db = shared->lock();
    auto statement = db->prepare("UPDATE Realms SET icon = NULL, uat = ?1 WHERE realm_id = ?2");
    if (statement && statement->bind_int(1, context.now()) && statement->bind_text(2, realm_id)) {
      (void)statement->run();
    }
  }
  // Reports the files only; the outcome of the row update does not change it.
  return commands::replies::DeleteRealmIconReply{.deleted = deleted};
}

}  // namespace realms
