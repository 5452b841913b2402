/*
 * Keeps followed folders, realm item rows and realm indexes in step with what happens on disk.
 * reconcile_realm_ledger compares one realm's ledger with the disk and changes only database rows;
 * sync_realms_on_file_event takes the paths that left or entered the file index and updates both
 * rows and indexes. Both recognise a renamed folder by its inode, looked for only in its old
 * parent, and both keep the rows of a folder whose drive is not mounted. The event path holds the
 * connection lock just around its statements and does index work without it, while reconciling
 * holds it throughout.
 */
#include "realms/realm_ledger.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "realms/realm_commands.h"
#include "realms/realm_statements.h"
#include "runtime/required.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeleteLedgerRow = "DELETE FROM Ledger WHERE id = ?1";
constexpr std::string_view kDeleteFolderItem = "DELETE FROM RealmItems WHERE realm_id = ?1 AND item_id = ?2";
// Counts the rows afresh instead of subtracting, so it is right however many rows a delete removed
// and may be repeated. It must run after the delete.
constexpr std::string_view kRecount =
    "UPDATE Realms SET item_count = (SELECT COUNT(*) FROM RealmItems WHERE realm_id = ?1) WHERE realm_id = ?1";
constexpr std::string_view kMoveLedgerRow = "UPDATE Ledger SET path = ?1 WHERE id = ?2";
// The new path also becomes the item id, which keeps the item tied to its ledger row. The row is
// found by its old id, ?5.
constexpr std::string_view kMoveFolderItem =
    "UPDATE RealmItems SET path = ?1, item_id = ?1, name = ?2, description = ?3 WHERE realm_id = ?4 AND item_id = ?5";

// One followed folder as recorded in the ledger; `inode` comes from the column named sub.
struct LedgerRow {
  std::int64_t id = 0;
  std::uint64_t inode = 0;
  std::string path;
  std::int64_t drive = 0;
  // Empty unless the query selected the realm, which is why the row helpers take the realm id as a
  // separate argument.
  std::string realm_id;
  bool include_children = false;
};

// The rows of a ledger query whose columns are id, sub, path, drive,
// include_children and (when `with_realm`) realm_id; unreadable rows are
// skipped. None when the statement cannot be prepared.
std::optional<std::vector<LedgerRow>> ledger_rows(mdb::Connection& db, std::string_view sql, const std::string& key,
                                                  bool with_realm) {
  auto statement = bound(db, sql, {key});
  if (!statement) return std::nullopt;
  std::vector<LedgerRow> rows;
  while (true) {
    auto more = statement->step();
    // An error while stepping ends the list like the last row does, and the rows read before it
    // are returned.
    if (!more || !*more) break;
    const auto row = statement->row();
    if (row.column_type(0) != SQLITE_INTEGER || row.column_type(1) != SQLITE_INTEGER ||
        row.column_type(2) != SQLITE_TEXT || (with_realm && row.column_type(5) != SQLITE_TEXT)) {
      continue;
    }
    LedgerRow entry;
    entry.id = row.column_int(0);
    entry.inode = static_cast<std::uint64_t>(row.column_int(1));
    entry.path = row.column_text(2);
    // A drive that is not an integer becomes 0, so drive_folder_missing will not treat the folder
    // as being on a drive.
    entry.drive = row.column_type(3) == SQLITE_INTEGER ? row.column_int(3) : 0;
    entry.include_children = row.column_type(4) == SQLITE_INTEGER && row.column_int(4) == 1;
    if (with_realm) entry.realm_id = row.column_text(5);
    rows.push_back(std::move(entry));
  }
  return rows;
}

// Whether the path is still a folder with the recorded inode.
bool still_in_place(const LedgerRow& row) {
  // The inode matters as well as the path: if "proj" was renamed and a new "proj" made in its
  // place, the path is a folder again but not the recorded one.
  struct stat st {};
  return ::stat(row.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_ino) == row.inode;
}

// Falls back to "Folder" when there is no usable last component, as for "/" or a path ending in a
// slash, or when the name is not valid UTF-8.
std::string folder_name_of(const std::string& path) {
  const std::string name = fs::path(path).filename().native();
  return !name.empty() && sorvane::is_valid_utf8(name) ? name : "Folder";
}

// Counts the entries at the new path, so a moved folder gets a current number. Without followed
// contents the result is none, and the move replaces the old description with that.
std::optional<std::string> children_description(const LedgerRow& row, const std::string& path) {
  if (!row.include_children) return std::nullopt;
  return std::string(kChildrenCountPrefix) + std::to_string(count_dir_entries(path));
}

// The recount comes last so that it sees the item already deleted. The caller holds the connection
// lock.
void remove_folder_rows(mdb::Connection& db, const LedgerRow& row, const std::string& realm_id) {
  (void)run(db, kDeleteLedgerRow, {row.id});
  (void)run(db, kDeleteFolderItem, {realm_id, row.path});
  (void)run(db, kRecount, {realm_id});
}

// `row` still holds the old path, which finds the item, while the ledger row is found by its own
// id. The caller holds the connection lock.
void move_folder_rows(mdb::Connection& db, const LedgerRow& row, const std::string& realm_id,
                      const std::string& new_path) {
  (void)run(db, kMoveLedgerRow, {new_path, row.id});
  (void)run(db, kMoveFolderItem,
            {new_path, folder_name_of(new_path), children_description(row, new_path), realm_id, row.path});
}

std::int64_t modified_or_zero(const std::string& path) { return files::file_modified_secs(path).value_or(0); }

// Additions and deletions become visible to searches only after the commit and the reload. The
// reload also runs when the commit failed. `failure` has to end in a space, since the realm id is
// appended directly.
void commit_and_reload_realm(sorvane::IndexWriter& writer, const std::string& realm_id, std::string_view failure,
                             const RealmIndexContext& context) {
  if (auto committed = writer.commit(); !committed) {
    *context.err << failure << realm_id << ": " << committed.error().display() << std::endl;
  }
  items::reload_realm_searcher(realm_id, *context.maps);
}

// The paths stored in the realm index at or below `folder` (at most the
// first kBelowFolderScanLimit documents are read).
std::vector<std::string> paths_below(const items::RealmIndex& realm, const std::string& folder) {
  std::vector<std::string> found;
  const auto searcher = realm.reader->searcher();
  auto hits = sorvane::search_top_docs(*searcher, sorvane::AllQuery(), kBelowFolderScanLimit, 0);
  if (!hits) return found;
  // The slash keeps siblings out: below "/a/proj" lies "/a/proj/x" but not "/a/project/x". The
  // folder itself does not match either, so the caller adds it to the list.
  const std::string prefix = folder + "/";
  for (const auto& hit : *hits) {
    auto doc = searcher->fetch_document(hit.key);
    if (!doc) continue;
    auto path = sorvane::document_first_value(searcher->schema(), *doc, "path");
    if (path && path->starts_with(prefix)) found.push_back(std::move(*path));
  }
  return found;
}

// The realm index loses the folder's documents (and, with its contents,
// those below it).
void drop_folder_documents(const std::string& realm_id, const LedgerRow& row, const RealmIndexContext& context) {
  const auto realm = items::realm_index_lookup(realm_id, *context.maps);
  if (!realm) return;
  auto path_field = realm->index->schema().get_field("path");
  if (!path_field) return;
  std::vector<std::string> paths{row.path};
  if (row.include_children) {
    // Deletion works on exact terms, not on prefixes, so every stored path below the folder has to
    // be collected first.
    auto below = paths_below(*realm, row.path);
    paths.insert(paths.end(), below.begin(), below.end());
  }
  auto writer = sorvane::IndexWriter::new_with_budget(*realm->index, kRealmWriterBudget);
  if (!writer) {
    *context.err << "[realm-sync] Writer failed for " << realm_id << ": " << writer.error().display() << std::endl;
    return;
  }
  for (const auto& path : paths) {
    items::delete_item_docs_by_term(*writer, sorvane::Term::from_field_text(*path_field, path));
  }
  commit_and_reload_realm(*writer, realm_id, "[realm-sync] Commit failed for ", context);
}

// The moved folder's document (and its contents) added to the realm index.
void readd_moved_folder(const std::string& realm_id, const LedgerRow& row, const std::string& new_path,
                        const items::SearchFields& fields, const RealmIndexContext& context) {
  // Expects drop_folder_documents to have run for the old path; this function only adds, so
  // documents under the old path would otherwise remain beside the new ones.
  const auto realm = items::realm_index_lookup(realm_id, *context.maps);
  if (!realm) return;
  auto writer = sorvane::IndexWriter::new_with_budget(*realm->index, kRealmWriterBudget);
  if (!writer) {
    *context.err << "[realm-sync] Writer failed for readd in " << realm_id << ": " << writer.error().display()
                 << std::endl;
    return;
  }
  RealmItem folder{.item_id = new_path,
                   .name = folder_name_of(new_path),
                   .kind = "dir",
                   .path = new_path,
                   .iat = modified_or_zero(new_path)};
  (void)writer->add_document(realm_item_document(folder, fields, context.documents));
  // The walk adds to the same writer, so one commit publishes the folder and its contents
  // together.
  if (row.include_children) files::walk_folder_with_ignore(*writer, new_path, fields, context.documents.files);
  commit_and_reload_realm(*writer, realm_id, "[realm-sync] Commit failed for readd in ", context);
}

// A followed folder that left the file index: renamed in place or gone.
void sync_followed_folder(const std::string& path, const std::vector<LedgerRow>& rows,
                          const std::shared_ptr<mdb::SharedConnection>& shared, const items::SearchFields& fields,
                          const RealmIndexContext& context) {
  // Resolved once for every realm that follows it.
  const auto resolved = resolve_inode_in_parent(rows.front().inode, path, *context.out);
  // The caller passes at least one row, because rows.front() is read above. All rows name the same
  // path and differ by realm.
  for (const auto& row : rows) {
    // Done first and for every outcome: whether the folder was renamed, deleted or is on an absent
    // drive, nothing is at the old path now.
    drop_folder_documents(row.realm_id, row, context);
    if (!resolved) {
      // With the drive away the folder may come back, so its ledger and item rows stay and only
      // its documents are gone.
      if (drive_folder_missing(row.path, row.drive, context.volume_roots)) continue;
      auto db = shared->lock();
      remove_folder_rows(*db, row, row.realm_id);
      continue;
    }
    {
      // Locked for the row changes only; the index is rewritten after the lock is released.
      auto db = shared->lock();
      move_folder_rows(*db, row, row.realm_id, *resolved);
    }
    readd_moved_folder(row.realm_id, row, *resolved, fields, context);
  }
}

// A path held directly by realms (not a followed folder) that left: its rows
// go, the counts are recounted and the realms' indexes drop it at once.
void sync_held_item(const std::string& path, const std::shared_ptr<mdb::SharedConnection>& shared,
                    const RealmIndexContext& context) {
  // Collected before the delete, because afterwards no row would tell which realms held the path.
  std::vector<std::string> holders;
  {
    auto db = shared->lock();
    auto statement = bound(*db, "SELECT DISTINCT realm_id FROM RealmItems WHERE item_id = ?1 OR path = ?1", {path});
    if (!statement) return;
    while (true) {
      auto more = statement->step();
      if (!more || !*more) break;
      if (statement->row().column_type(0) == SQLITE_TEXT) holders.push_back(statement->row().column_text(0));
    }
    if (holders.empty()) return;
    (void)run(*db, "DELETE FROM RealmItems WHERE item_id = ?1 OR path = ?1", {path});
    // The path can match several rows of a realm, one by id and another by path, so the count is
    // taken afresh.
    for (const auto& realm_id : holders) (void)run(*db, kRecount, {realm_id});
  }
  // Runs once the lock is released, for just the realms that held the path.
  for (const auto& realm_id : holders) remove_item_from_realm_index(realm_id, path, context);
}

// A path that entered the file index, added to every realm index that
// follows a folder holding it.
void add_entered_path(const fs::path& path, const items::SearchFields& fields, const RealmIndexContext& context) {
  const std::string text = path.native();
  for (const auto& realm_id : realms_containing_path(text, runtime::required(context.realm_db, "realm_db"))) {
    // A realm without an index is passed over; building its index later walks the followed folder
    // and picks the path up there.
    const auto realm = items::realm_index_lookup(realm_id, *context.maps);
    if (!realm) continue;
    auto writer = sorvane::IndexWriter::new_with_budget(*realm->index, kRealmWriterBudget);
    if (!writer) {
      *context.err << "[realm-sync] Writer failed for " << realm_id << ": " << writer.error().display() << std::endl;
      // A failure concerns this realm alone, so the remaining ones are still updated.
      continue;
    }
    std::error_code ec;
    // The path serves as id and path. If it has vanished in the meantime, is_directory gives false
    // and the entry becomes a "File" with time 0.
    RealmItem entry{.item_id = text,
                    .name = files::document_name_of(text),
                    .kind = fs::is_directory(path, ec) ? "dir" : "File",
                    .path = text,
                    .iat = modified_or_zero(text)};
    if (auto added = writer->add_document(realm_item_document(entry, fields, context.documents)); !added) {
      *context.err << "[realm-sync] Failed to add doc to realm " << realm_id << ": " << added.error().display()
                   << std::endl;
    }
    commit_and_reload_realm(*writer, realm_id, "[realm-sync] Commit failed for ", context);
  }
}

}  // namespace

// Finds the folder's present path by comparing the inode of each entry in its old parent. If
// "/v/old" became "/v/new", scanning "/v" returns "/v/new"; if it was moved to "/w/old", the
// result is none, which the callers take as deleted unless its drive is missing.
std::optional<std::string> resolve_inode_in_parent(std::uint64_t inode, const fs::path& old_path, std::ostream& out) {
  const fs::path parent = old_path.parent_path();
  std::error_code ec;
  // A bare relative name has an empty parent, and the parent of "/" is "/" itself, so neither
  // leaves a folder to scan.
  if (parent.empty() || parent == old_path || !fs::is_directory(parent, ec)) return std::nullopt;
  fs::directory_iterator it(parent, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // An entry that cannot be read, such as a dangling link, is skipped and does not end the
    // search.
    if (::stat(it->path().c_str(), &st) != 0) continue;
    if (static_cast<std::uint64_t>(st.st_ino) != inode) continue;
    const std::string found = items::utf8_lossy(it->path().native());
    out << "[realm-sync] Resolved inode " << inode << " -> " << found << std::endl;
    return found;
  }
  out << "[realm-sync] Inode " << inode << " not found in parent dir: " << parent.native() << std::endl;
  return std::nullopt;
}

std::vector<std::string> realms_containing_path(std::string_view path, const mdb::ConnectionCell& realm_db) {
  // The comparison takes one character more than the stored path. For a ledger path "/a/proj",
  // seven characters long, eight are taken: "/a/proj/x" gives "/a/proj/" and matches, "/a/project"
  // gives "/a/proje" and does not. The folder itself has no slash after it, so it is not inside
  // itself.
  std::vector<std::string> realms;
  const auto shared = realm_db.get();
  if (!shared) return realms;
  // Locks the connection itself, so callers must not hold the lock already.
  auto db = shared->lock();
  // An exact prefix: LIKE would read "%" and "_" in folder names as
  // wildcards and ignore ASCII case.
  auto statement = bound(*db,
                         "SELECT DISTINCT realm_id FROM Ledger WHERE include_children = 1 "
                         "AND substr(?1, 1, length(path) + 1) = path || '/'",
                         {std::string(path)});
  if (!statement) return realms;
  while (true) {
    auto more = statement->step();
    // An error midway discards what was read, so the caller sees no realms instead of some of
    // them.
    if (!more) return {};
    if (!*more) break;
    if (statement->row().column_type(0) == SQLITE_TEXT) realms.push_back(statement->row().column_text(0));
  }
  return realms;
}

// Tells an unmounted drive from a deleted folder. With the root "/Volumes" and the path
// "/Volumes/USB/docs", the relative path is "USB/docs" and the drive folder "/Volumes/USB"; the
// answer is true if that is not a directory. Folders whose drive value is not 1 give false.
bool drive_folder_missing(const std::string& path, std::int64_t drive, const std::vector<fs::path>& volume_roots) {
  if (drive != 1) return false;
  const fs::path folder(path);
  std::optional<fs::path> mount_root;
  for (const auto& root : volume_roots) {
    const auto relative = folder.lexically_relative(root);
    // Skips roots that do not contain the folder: ".." means it lies outside, "." that it is the
    // root itself, and an empty result that no relative path exists.
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") continue;
    // Of nested roots the longest wins, so the component after it is the drive's own folder and
    // not part of the path to the root.
    if (!mount_root || root.native().size() > mount_root->native().size()) mount_root = root;
  }
  if (!mount_root) return false;
  const fs::path drive_folder = *mount_root / *folder.lexically_relative(*mount_root).begin();
  std::error_code ec;
  // An error while checking also counts as missing, which makes the callers keep the rows.
  return !fs::is_directory(drive_folder, ec);
}

// Brings one realm's ledger up to date with the disk and leaves the indexes alone. A folder that
// is still in place or whose drive is missing is left as it is; a renamed one has its rows moved
// and one that cannot be found has them removed.
void reconcile_realm_ledger(const std::string& realm_id, const RealmIndexContext& context) {
  const auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return;
  // Held for the whole loop, so the helpers called below take the open connection and must not
  // lock it again.
  auto db = shared->lock();
  // All rows are read into a list first, so no query on the ledger is still running when the loop
  // changes it.
  const auto rows = ledger_rows(*db, "SELECT id, sub, path, drive, include_children FROM Ledger WHERE realm_id = ?1",
                                realm_id, false);
  if (!rows) return;
  for (const auto& row : *rows) {
    if (still_in_place(row)) continue;
    // Must come before the inode search: on an absent drive that search finds nothing and the
    // folder would be removed as deleted.
    if (drive_folder_missing(row.path, row.drive, context.volume_roots)) continue;
    const auto resolved = resolve_inode_in_parent(row.inode, row.path, *context.out);
    if (!resolved) {
      remove_folder_rows(*db, row, realm_id);
      *context.out << "[realm-hydrate] Removed deleted folder from realm " << realm_id << ": " << row.path << std::endl;
      continue;
    }
    move_folder_rows(*db, row, realm_id, *resolved);
    *context.out << "[realm-hydrate] Reconciled renamed folder: " << row.path << " -> " << *resolved
                 << " (realm: " << realm_id << ")" << std::endl;
  }
}

void sync_realms_on_file_event(const std::vector<files::RemovedPath>& removed, const std::vector<fs::path>& added,
                               const RealmIndexContext& context) {
  const auto* fields = context.cells->search_fields();
  // Without published search fields no document can be built, so the whole event is passed over,
  // database rows included.
  if (!fields) return;
  const auto shared = runtime::required(context.realm_db, "realm_db").get();
  for (const auto& left : removed) {
    if (shared) {
      std::optional<std::vector<LedgerRow>> rows;
      {
        // Released before the calls below, which lock the connection themselves.
        auto db = shared->lock();
        rows = ledger_rows(*db, "SELECT id, sub, path, drive, include_children, realm_id FROM Ledger WHERE path = ?1",
                           left.text, true);
      }
      // A path in the ledger is a followed folder and may have been renamed; any other path, or a
      // ledger that could not be queried, is handled as an item held directly.
      if (rows && !rows->empty()) {
        sync_followed_folder(left.text, *rows, shared, *fields, context);
      } else {
        sync_held_item(left.text, shared, context);
      }
    }
    // Covers realms that hold the path only through a followed folder above it: "/a/proj/x" has no
    // row of its own, yet the index of a realm following "/a/proj" contains it.
    for (const auto& realm_id : realms_containing_path(left.text, runtime::required(context.realm_db, "realm_db"))) {
      remove_item_from_realm_index(realm_id, left.text, context);
    }
  }
  // Entered paths come after those that left, so a path in both lists ends up in the index.
  for (const auto& path : added) add_entered_path(path, *fields, context);
}

}  // namespace realms
