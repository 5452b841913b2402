/*
 * Brings the search index in line with the disk for a batch of changed paths. reconcile_fs_events
 * gets the ignore rules and hidden folders from caches with a limited age, then sorts each path
 * into adds, removes or updates by comparing the disk with a snapshot of the index. The changes
 * are written under the writer lock, committed once and made visible by a reader reload. Waits for
 * locks are bounded by lock_wait, and the reader and writer locks are never held together. A false
 * result means that the batch must be kept and handed in again.
 */
#include "files/reconcile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace fs = std::filesystem;

namespace files {
namespace {

// The path relative to `folder`, which is "/" or a folder above it.
std::string relative_to(const std::string& path, const std::string& folder) {
  // The root is its own slash, so one character goes: "/a/b" gives "a/b". Under "/a", size 2 plus
  // the slash makes three, and "/a/b" gives "b".
  if (folder == "/") return path.substr(1);
  return path.substr(folder.size() + 1);
}

// The rules of the ignore file, or nothing when there are none to use; the
// failures are printed. A missing file is a failure too: it is tried again
// at the next batch.
std::optional<std::shared_ptr<const platform::Gitignore>> read_ignore_rules(const ReconcileContext& context) {
  auto& out = *context.out;
  auto file = context.ignore_file();
  if (!file) {
    out << "get_vantrel_ignore: Failed to resolve path: " << file.error() << std::endl;
    return std::nullopt;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    out << "get_vantrel_ignore: Error parsing ignore file: " << file->string() << ": " << platform::os_error_text(errno)
        << std::endl;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto rules = std::make_shared<const platform::Gitignore>(platform::Gitignore::parse(text.str()));
  // Bad lines are reported; the good ones still apply.
  if (!rules->errors().empty()) {
    out << "get_vantrel_ignore: Error parsing ignore file: " << rules->error_message(*file) << std::endl;
  }
  return rules;
}

// Serves the cached rules while they are young enough, otherwise reads the file with no lock held
// and stores the result. Null means that this batch runs without rules. A failed read leaves the
// load time alone, so the next batch tries again.
std::shared_ptr<const platform::Gitignore> ignore_rules_for_batch(const ReconcileContext& context) {
  auto& caches = context.caches;
  const auto now = context.now_ms();
  {
    std::shared_lock lock(caches.ignore_lock, context.lock_wait);
    if (!lock) return nullptr;
    // The times are unsigned, so a clock set back would wrap the difference to a huge age. With
    // now 1000 and loaded 5000, min gives 1000 and the age is 0: the cached rules count as fresh.
    if (now - std::min(now, caches.ignore_loaded_ms) < static_cast<std::uint64_t>(context.ignore_max_age.count())) {
      return caches.ignore_rules;
    }
  }
  auto rules = read_ignore_rules(context);
  if (!rules) return nullptr;
  std::unique_lock lock(caches.ignore_lock, context.lock_wait);
  // Without the lock only the caching is skipped; this batch still uses the rules it has just
  // read.
  if (lock) {
    caches.ignore_rules = *rules;
    caches.ignore_loaded_ms = now;
  }
  return *rules;
}

// The hidden folders of the main database; nothing when they cannot be read.
std::optional<std::vector<std::string>> read_hidden_dirs(const ReconcileContext& context) {
  auto& out = *context.out;
  auto connection = context.main_db.get();
  if (!connection) return std::nullopt;
  auto guard = connection->try_lock_for(context.lock_wait);
  if (!guard) return std::nullopt;
  auto statement =
      (*guard)->prepare("SELECT path FROM HiddenItems WHERE kind = 'dir' AND path IS NOT NULL AND path != '';");
  if (!statement) {
    out << "get_hidden_item_paths: Failed to prepare statement: " << statement.error().message << std::endl;
    return std::nullopt;
  }
  std::vector<std::string> dirs;
  // The flag tells a query that failed outright from one that broke off. A failure on the first
  // step gives no list, a later one keeps the rows read so far. No rows at all gives an empty
  // list, which is a valid result and gets cached.
  for (bool first = true;; first = false) {
    auto more = statement->step();
    if (!more) {
      out << (first ? "get_hidden_item_paths: Failed to query: " : "get_hidden_item_paths: Error iterating rows: ")
          << more.error().message << std::endl;
      if (first) return std::nullopt;
      break;
    }
    if (!*more) break;
    dirs.push_back(statement->row().column_text(0));
  }
  return dirs;
}

// Follows the same steps as ignore_rules_for_batch, with its own lock, age limit and load time.
// The caller treats null and an empty list alike: nothing is hidden.
std::shared_ptr<const std::vector<std::string>> hidden_dirs_for_batch(const ReconcileContext& context) {
  auto& caches = context.caches;
  const auto now = context.now_ms();
  {
    std::shared_lock lock(caches.hidden_lock, context.lock_wait);
    if (!lock) return nullptr;
    if (now - std::min(now, caches.hidden_loaded_ms) < static_cast<std::uint64_t>(context.hidden_max_age.count())) {
      return caches.hidden_dirs;
    }
  }
  auto dirs = read_hidden_dirs(context);
  if (!dirs) return nullptr;
  // The list is shared and const, so a batch can go on using it after another batch has replaced
  // the cached pointer.
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(*dirs));
  std::unique_lock lock(caches.hidden_lock, context.lock_wait);
  if (lock) {
    caches.hidden_dirs = shared;
    caches.hidden_loaded_ms = now;
  }
  return shared;
}

// The first value of `field` in a stored document.
std::optional<sorvane::ReferenceValue> first_value(const sorvane::DefaultDocument& doc, sorvane::Field field) {
  for (const auto& entry : doc.entries()) {
    if (entry.field() == field) return doc.read_value(entry.addr());
  }
  return std::nullopt;
}

// The outcome of comparing disk and index; a pending path lands in one list at most. Removes and
// updates keep the text beside the path, because the text is the term their documents are deleted
// by.
struct Classified {
  std::vector<fs::path> adds;
  std::vector<RemovedPath> removes;
  std::vector<RemovedPath> updates;
  bool empty() const { return adds.empty() && removes.empty() && updates.empty(); }
};

// Adds the documents whose path the batch has not added yet: a new folder
// brings its entries, which the batch usually holds as well (the watcher
// reports a new tree entry by entry).
void add_documents(sorvane::IndexWriter& writer, std::vector<sorvane::DefaultDocument> docs, sorvane::Field path_field,
                   std::unordered_set<std::string>& added_paths, std::string_view failure, std::ostream& err) {
  for (auto& doc : docs) {
    if (auto value = first_value(doc, path_field)) {
      // insert reports false for a path already in the set, and the document is skipped. One whose
      // path is absent or not text cannot be checked and is added as it is.
      if (auto text = items::doc_value_as_text(*value); text && !added_paths.insert(*text).second) continue;
    }
    if (auto added = writer.add_document(std::move(doc)); !added) {
      err << failure << added.error().display() << std::endl;
    }
  }
}

}  // namespace

// Allocated once and never destroyed, so the reference stays valid even while static objects are
// torn down at exit.
runtime::RequiredHook<SyncRealms>& sync_realms_on_file_event() {
  static auto* hook = new runtime::RequiredHook<SyncRealms>("sync_realms_on_file_event");
  return *hook;
}

// Walks down from the root to the path and, for each entry on the way, up through the folders
// above it. The first ignored entry settles the answer, so a whitelisted file inside an ignored
// folder stays ignored. The root itself and paths outside it are never ignored.
bool ignored_by_rules(const platform::Gitignore& rules, const fs::path& path, bool is_dir, const fs::path& root) {
  const std::string text = path.lexically_normal().string();
  std::string base = root.lexically_normal().string();
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!text.starts_with(base) || text.size() <= base.size()) return false;
  // A shared prefix is not enough: with root "/r", the path "/rx/a" starts with "/r" but has an
  // "x" where the slash must be. The root "/" already ends in its slash and needs no such check.
  if (base != "/" && text[base.size()] != '/') return false;
  // The entries from the one just below the root down to the path itself,
  // as the crawl meets them: an ignored folder is not entered.
  for (std::size_t end = text.find('/', base.size() + 1);; end = text.find('/', end + 1)) {
    const bool last = end == std::string::npos;
    const std::string entry = last ? text : text.substr(0, end);
    const bool entry_is_dir = last ? is_dir : true;
    // The file applies in every folder above the entry; the nearest folder
    // with a verdict decides.
    for (std::string folder = entry.substr(0, std::max<std::size_t>(entry.rfind('/'), 1));;) {
      const auto verdict = rules.matched(relative_to(entry, folder), entry_is_dir);
      if (verdict == platform::IgnoreMatch::Ignore) return true;
      // A whitelist verdict ends the climb for this entry only; the entries below it are still
      // tested in their turn.
      if (verdict == platform::IgnoreMatch::Whitelist || folder == "/") break;
      folder = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
    }
    if (last) return false;
  }
}

bool under_hidden_folder(std::string_view text, const std::vector<std::string>& hidden) {
  for (std::string_view folder : hidden) {
    // Without its trailing slash, "/a/b/" also covers the folder "/a/b" itself.
    if (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
    if (!text.starts_with(folder)) continue;
    // The folder "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc", whose next character is no
    // slash.
    if (text.size() == folder.size() || text[folder.size()] == '/' || folder == "/") return true;
  }
  return false;
}

ReconcileCaches& reconcile_caches() {
  static auto* caches = new ReconcileCaches();
  return *caches;
}

// Joins the program's index cells, database and shared caches with functions that are evaluated on
// use: the ignore file's path is resolved at each read, and the realm hook is looked up at each
// call, so it may be bound after the context is built.
ReconcileContext program_reconcile_context() {
  ReconcileContext context{items::item_index_cells(), mdb::MAIN_DB, reconcile_caches(), program_file_doc_context()};
  context.ignore_file = []() -> sorvane::Result<fs::path> {
    auto data = platform::paths().app_data_dir();
    if (!data) return sorvane::err(data.error());
    return *data / "vantrel_ignore.txt";
  };
  if (auto home = platform::paths().home_dir()) context.crawl_root = *home;
  context.now_ms = [] {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock before 1970 would give a negative count, which the unsigned type would turn into a
    // huge time; it becomes 0 instead.
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
  };
  context.sync_realms = [](const std::vector<RemovedPath>& removed, const std::vector<fs::path>& added) {
    sync_realms_on_file_event().get()(removed, added);
  };
  return context;
}

// Takes the pending paths keyed by the text the index stores for them. False comes back only when
// the reader or writer lock could not be had in time, at which point nothing has been written.
// Other failures are printed and answered with true, which gives the batch up.
bool reconcile_fs_events(const std::unordered_map<std::string, fs::path>& pending, const ReconcileContext& context) {
  if (pending.empty()) return true;
  auto& err = *context.err;
  // Both are loaded before the reader lock is taken, so that file and database reads do not
  // lengthen the time it is held. If either is null, the batch goes on without that filter.
  const auto rules = ignore_rules_for_batch(context);
  const auto hidden = hidden_dirs_for_batch(context);

  auto* reader = context.cells.search_reader();
  if (!reader) {
    err << "RECONCILE_BATCH: SEARCH_READER not initialized" << std::endl;
    return true;
  }
  Classified batch;
  std::shared_ptr<const sorvane::Searcher> searcher;
  sorvane::Field path_field, modified_field;
  {
    std::shared_lock lock(reader->lock, context.lock_wait);
    if (!lock) {
      err << "RECONCILE_BATCH: Failed to acquire reader lock, keeping " << pending.size() << " paths for the next flush"
          << std::endl;
      return false;
    }
    // One snapshot serves the whole batch, so each path is judged against the same state. The
    // shared pointer keeps it, and the schema taken from it below, alive after the lock is
    // released.
    searcher = reader->reader.searcher();
    const auto& schema = searcher->schema();
    auto path = schema.get_field("path");
    if (!path) {
      err << "RECONCILE_BATCH: Failed to get path field: " << path.error().display() << std::endl;
      return true;
    }
    auto modified = schema.get_field("last_modified");
    if (!modified) {
      err << "RECONCILE_BATCH: Failed to get last_modified field: " << modified.error().display() << std::endl;
      return true;
    }
    path_field = *path;
    modified_field = *modified;

    for (const auto& [text, path] : pending) {
      std::error_code ec;
      // status follows links, so a link whose target is missing counts as not existing.
      const auto status = fs::status(path, ec);
      const bool exists = !ec && fs::exists(status);
      const bool is_dir = exists && fs::is_directory(status);
      if (rules && !rules->empty() && ignored_by_rules(*rules, path, is_dir, context.crawl_root)) continue;
      if (hidden && under_hidden_folder(text, *hidden)) continue;

      const sorvane::TermQuery query(sorvane::Term::from_field_text(path_field, text), sorvane::RecordOption::Basic);
      auto hits = sorvane::search_top_docs(*searcher, query, 1, 0);
      const bool found = hits && !hits->empty();
      // A path missing on both sides needs nothing, for example a temporary file created and
      // deleted between two batches.
      if (!exists) {
        if (found) batch.removes.push_back({text, path});
      } else if (!found) {
        batch.adds.push_back(path);
      } else if (!is_dir) {
        // Only files are compared by time; a folder already in the index is left alone. Any
        // difference counts, not just a newer time: a file restored from a copy with disk time
        // 1600 against a stored 1700 is updated too. An unreadable or absent time counts as 0.
        const std::int64_t disk = file_modified_secs(path).value_or(0);
        std::int64_t stored = 0;
        if (auto doc = searcher->fetch_document(hits->front().key)) {
          if (auto value = first_value(*doc, modified_field)) stored = items::doc_value_as_i64(*value).value_or(0);
        }
        if (disk != stored) batch.updates.push_back({text, path});
      }
    }
  }
  // Ends here without waiting for the writer lock or making an empty commit.
  if (batch.empty()) return true;

  auto* writer = context.cells.index_writer();
  if (!writer) {
    err << "RECONCILE_BATCH: INDEX_WRITER not initialized" << std::endl;
    return true;
  }
  {
    std::unique_lock lock(writer->lock, context.lock_wait);
    if (!lock) {
      err << "RECONCILE_BATCH: Failed to acquire writer lock, keeping " << batch.adds.size() << " adds, "
          << batch.removes.size() << " removes, " << batch.updates.size() << " updates for the next flush" << std::endl;
      return false;
    }
    const auto& schema = searcher->schema();
    // Shared by the adds and the updates, so that a path is added once in the whole batch,
    // whichever list brings it.
    std::unordered_set<std::string> added_paths;
    for (const auto& path : batch.adds) {
      add_documents(writer->writer, build_file_document(path.string(), schema, context.documents), path_field,
                    added_paths, "RECONCILE_BATCH: Error adding doc: ", err);
    }
    for (const auto& removed : batch.removes) {
      // The prefix delete reports its own outcome; the path's own term goes
      // whatever it found.
      (void)items::delete_item_docs_by_path_prefix(writer->writer, removed.text, context.cells);
      items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(path_field, removed.text));
    }
    for (const auto& updated : batch.updates) {
      // The old document goes first: old and new carry the same path term, and that term is what
      // the delete selects by.
      items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(path_field, updated.text));
      add_documents(writer->writer, build_file_document(updated.path.string(), schema, context.documents), path_field,
                    added_paths, "RECONCILE_BATCH: Error re-adding updated doc: ", err);
    }
    // Called with the writer lock held and before the commit. It is told of removed and added
    // paths but not of updates, and an unset function is skipped.
    if (context.sync_realms) context.sync_realms(batch.removes, batch.adds);
    if (auto committed = writer->writer.commit(); !committed) {
      err << "RECONCILE_BATCH: Failed to commit: " << committed.error().display() << std::endl;
      return true;
    }
  }
  // The writer lock has been released by now. The reload takes the reader lock exclusively, while
  // classification shares it. If the wait runs out, the changes are already committed and searches
  // merely go on with the old snapshot, so the batch still counts as done.
  std::unique_lock lock(reader->lock, context.lock_wait);
  if (!lock) {
    err << "RECONCILE_BATCH: Failed to acquire reader lock for reload" << std::endl;
    return true;
  }
  (void)reader->reader.reload();  // a failed reload keeps the old searcher
  return true;
}

}  // namespace files
