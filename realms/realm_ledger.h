#pragma once
// The folder ledger: every folder a realm follows is one Ledger row (its
// inode, path and whether its contents count) beside its RealmItems row of
// kind "dir" (item_id and path the folder's path, description
// "children_count:<n>"). These keep the rows and the realm indexes in step
// with the disk:
//
//   reconcile_realm_ledger     before a realm's index is rebuilt: a folder
//                              renamed within its parent keeps its place
//                              under the new name and path; one that is gone
//                              (or moved into another folder, or now a file)
//                              leaves the realm, item_count recounted
//   sync_realms_on_file_event  for each batch the file index applies: a
//                              followed folder that left is renamed or
//                              removed as above, documents below it are
//                              dropped from the realm index; other paths
//                              that left lose their rows and documents; a
//                              path that entered below a followed folder is
//                              added to that realm's index
//
// A followed folder on an attached drive whose drive is not mounted (its
// folder below the mount folder is missing) is neither moved nor removed:
// its rows wait for the drive to come back.
//
// The REALM_DB lock is taken statement group by statement group, never while
// a realm index is written; the sync runs on the reconciler's thread while it
// holds INDEX_WRITER and never takes MAIN_DB (the realm documents need it
// only for superlinks, which never pass here).
//
// Lines on standard output: "[realm-sync] Resolved inode <n> -> <path>",
// "[realm-sync] Inode <n> not found in parent dir: <parent>",
// "[realm-hydrate] Removed deleted folder from realm <id>: <path>",
// "[realm-hydrate] Reconciled renamed folder: <old> -> <new> (realm: <id>)";
// on standard error the writer lines of realm_index.h and
// "[realm-sync] Writer failed for readd in <id>: <e>", "[realm-sync] Commit
// failed for readd in <id>: <e>", "[realm-sync] Failed to add doc to realm
// <id>: <e>".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "mdb/mdb.h"
#include "realms/realm_index.h"

namespace realms {

// The most documents read from a realm index to find those below a followed
// folder that left.
inline constexpr std::size_t kBelowFolderScanLimit = 100'000;

// The path of the entry with inode `inode` in the folder that held
// `old_path`; none when that folder is gone, unreadable or has no such
// entry (a folder moved elsewhere counts as gone).
std::optional<std::string> resolve_inode_in_parent(std::uint64_t inode, const std::filesystem::path& old_path,
                                                   std::ostream& out);

// The realms that follow, with its contents, a folder holding `path` at any
// depth. The folder's path must be a prefix of `path` followed by "/",
// byte for byte ("/h/a_b" does not hold "/h/aXb/f"). Empty when REALM_DB is
// not open or the query fails.
std::vector<std::string> realms_containing_path(std::string_view path, const mdb::ConnectionCell& realm_db);

// Whether a followed folder on an attached drive (drive 1) is out of reach
// because the drive is not mounted: the folder right below the mount folder
// in `volume_roots` (the deepest one holding the path) is missing.
bool drive_folder_missing(const std::string& path, std::int64_t drive,
                          const std::vector<std::filesystem::path>& volume_roots);

void reconcile_realm_ledger(const std::string& realm_id, const RealmIndexContext& context);

void sync_realms_on_file_event(const std::vector<files::RemovedPath>& removed,
                               const std::vector<std::filesystem::path>& added, const RealmIndexContext& context);

}  // namespace realms
