/*
 * Builds a realm's search index from its database rows, installs it in shared maps, and keeps it
 * current by removals or full rebuilds. A rebuild request records the realm id and makes sure a
 * worker thread runs; the worker waits, takes all recorded ids, and for each drops the old index
 * and builds a new one. Rows are copied out under the database lock, and the index is filled after
 * its release. Index and reader are published only after a successful commit.
 */
#include "realms/realm_index.h"

#include <atomic>
#include <thread>
#include <utility>

#include "platform/paths.h"
#include "realms/realm_commands.h"
#include "realms/realm_ledger.h"
#include "runtime/required.h"
#include "runtime/thread_start.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

// NULL and values of other types become nullopt, while an empty text stays an empty string, so the
// two remain distinct in the item.
std::optional<std::string> optional_text(const mdb::Row& row, int index) {
  if (row.column_type(index) == SQLITE_TEXT) return row.column_text(index);
  return std::nullopt;
}

// The documents of one item, in the order the index takes them.
void add_item_documents(sorvane::IndexWriter& writer, const RealmItem& item, const items::SearchFields& fields,
                        const RealmIndexContext& context) {
  // A document that cannot be added is reported and skipped; the item's remaining documents and
  // the other rows still go in.
  auto add = [&](sorvane::DefaultDocument doc) {
    if (auto added = writer.add_document(std::move(doc)); !added) {
      *context.err << "[realm] Failed to add: " << added.error().display() << std::endl;
    }
  };
  // The description prefix is what marks a folder as followed. A folder without it, or without a
  // path, falls through to the last line and adds only its own document.
  if (item.kind == "dir" && item.path && item.description && item.description->starts_with(kChildrenCountPrefix)) {
    // A followed folder: everything below it, then the folder itself.
    files::walk_folder_with_ignore(writer, *item.path, fields, context.documents.files);
    add(realm_item_document(item, fields, context.documents));
    return;
  }
  // Files and folders are left out here and get their document from the row.
  if (item.kind == "Command" || item.kind == "Bookmark" || item.kind == "Superlink" || item.kind == "Application") {
    // The main index's document when it still has one: it carries what the
    // row lacks (the command's execution, the superlink's address, ...).
    if (auto found = items::find_item_doc_by_key(item.item_id, *context.cells)) {
      add(std::move(*found));
      return;
    }
  }
  add(realm_item_document(item, fields, context.documents));
}

}  // namespace

const RealmIndexContext& program_realm_index_context() {
  // Built once, on first use; initialization of a local static is thread-safe, so several threads
  // may ask for it at the same time.
  static const RealmIndexContext context = [] {
    RealmIndexContext c{.documents = program_realm_doc_context()};
    c.realm_db = &mdb::REALM_DB;
    c.volume_roots = {"/Volumes", "/mnt", "/media", "/run/media"};
    if (auto volumes = platform::paths().volumes_dir()) {
      // The desktop mounts drives in a folder of the user's own.
      c.volume_roots.push_back(*volumes);
      // Adds the same last folder name below /run/media: a volumes folder /media/user also yields
      // /run/media/user.
      c.volume_roots.push_back(std::filesystem::path("/run/media") / volumes->filename());
    }
    return c;
  }();
  return context;
}

sorvane::Result<std::vector<RealmItem>> read_realm_item_rows(mdb::Connection& db, const std::string& realm_id) {
  // The column order is tied to the numeric indexes used below; a column added in the middle
  // shifts all that follow it.
  auto statement = db.prepare(
      "SELECT item_id, name, kind, type, description, icon, path, bundle_id, url, abbrev, origin, source_browser, "
      "iat FROM RealmItems WHERE realm_id = ?1 ORDER BY position ASC");
  if (!statement) return sorvane::err(statement.error().message);
  if (auto bound = statement->bind_text(1, realm_id); !bound) return sorvane::err(bound.error().message);
  std::vector<RealmItem> rows;
  while (true) {
    auto more = statement->step();
    if (!more || !*more) break;
    const auto row = statement->row();
    // Id, name and kind are required as text; a row lacking one is left out and the reading goes
    // on with the next.
    if (row.column_type(0) != SQLITE_TEXT || row.column_type(1) != SQLITE_TEXT || row.column_type(2) != SQLITE_TEXT) {
      continue;
    }
    RealmItem item;
    item.realm_id = realm_id;
    item.item_id = row.column_text(0);
    item.name = row.column_text(1);
    item.kind = row.column_text(2);
    item.type = optional_text(row, 3);
    item.description = optional_text(row, 4);
    item.icon = optional_text(row, 5);
    item.path = optional_text(row, 6);
    item.bundle_id = optional_text(row, 7);
    item.url = optional_text(row, 8);
    item.abbrev = optional_text(row, 9);
    item.origin = optional_text(row, 10);
    item.source_browser = optional_text(row, 11);
    item.iat = row.column_type(12) == SQLITE_INTEGER ? row.column_int(12) : 0;
    rows.push_back(std::move(item));
  }
  return rows;
}

void cleanup_realm_index(const std::string& realm_id, const RealmIndexContext& context) {
  // The two maps are changed one after the other, so a search in between can find the realm in one
  // and not in the other.
  context.maps->indexes.try_erase(realm_id, items::kRealmLookupWait);
  context.maps->searchers.try_erase(realm_id, items::kRealmLookupWait);
  *context.out << "[realm-sync] Cleaned up index for realm: " << realm_id << std::endl;
}

void hydrate_realm_ledger(const std::string& realm_id, const RealmIndexContext& context) {
  // Runs ahead of the checks below, so the ledger is reconciled even when no index gets built.
  reconcile_realm_ledger(realm_id, context);
  auto& err = *context.err;
  const auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) {
    err << "[realm] Database not initialized" << std::endl;
    return;
  }
  const auto* fields = context.cells->search_fields();
  if (!fields) {
    err << "[realm] Search fields not initialized" << std::endl;
    return;
  }
  // Declared outside the block so that the rows outlive the lock. Walking followed folders can
  // take long and must not hold up other users of the database.
  sorvane::Result<std::vector<RealmItem>> rows = std::vector<RealmItem>{};
  {
    auto db = shared->lock();
    rows = read_realm_item_rows(*db, realm_id);
  }
  if (!rows) {
    err << "[realm] Query prepare failed: " << rows.error() << std::endl;
    return;
  }
  // Nothing is installed for an empty realm and nothing is removed either: an older index would
  // stay in the maps. That is why the rebuild worker calls cleanup_realm_index first.
  if (rows->empty()) {
    *context.out << "[realm] No items found for realm: " << realm_id << std::endl;
    return;
  }

  // open_item_index registers the item analyzers on the new index.
  auto index = items::open_item_index();
  if (!index) {
    err << "[realm-G] " << index.error() << std::endl;
    return;
  }
  auto writer = sorvane::IndexWriter::new_with_budget(*index, kRealmWriterBudget);
  if (!writer) {
    err << "[realm-G] Failed to create writer: " << writer.error().display() << std::endl;
    return;
  }
  // All rows share one writer and one commit, so the index is published with everything that could
  // be added or, when the commit fails, not at all.
  for (const auto& item : *rows) add_item_documents(*writer, item, *fields, context);
  if (auto committed = writer->commit(); !committed) {
    err << "[realm] Failed to commit: " << committed.error().display() << std::endl;
    return;
  }
  // Opened after the commit, so that the reader starts from the finished documents.
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) {
    err << "[realm] Failed to create reader: " << reader.error().display() << std::endl;
    return;
  }
  // Both maps get this same reader object and not one each, so they refer to the same state of the
  // index.
  auto shared_reader = std::make_shared<sorvane::IndexReader>(std::move(*reader));
  auto realm = items::RealmIndex{std::make_shared<const sorvane::Index>(*index), shared_reader};
  context.maps->indexes.try_put(realm_id, std::make_shared<const items::RealmIndex>(std::move(realm)),
                                items::kRealmLookupWait);
  context.maps->searchers.try_put(realm_id, shared_reader, items::kRealmLookupWait);
}

void remove_item_from_realm_index(const std::string& realm_id, const std::string& key,
                                  const RealmIndexContext& context) {
  const auto realm = items::realm_index_lookup(realm_id, *context.maps);
  // A realm without an index in the maps has nothing to delete; its next rebuild starts from the
  // rows anyway.
  if (!realm) return;
  auto writer = sorvane::IndexWriter::new_with_budget(*realm->index, kRealmWriterBudget);
  if (!writer) {
    *context.err << "[realm-sync] Writer failed for " << realm_id << ": " << writer.error().display() << std::endl;
    return;
  }
  const auto& schema = realm->index->schema();
  // The key may be an item id or a file path, so it is tried against both fields; a field the
  // schema lacks is skipped.
  for (const char* name : {"id", "path"}) {
    if (auto field = schema.get_field(name)) {
      items::delete_item_docs_by_term(*writer, sorvane::Term::from_field_text(*field, key));
    }
  }
  if (auto committed = writer->commit(); !committed) {
    *context.err << "[realm-sync] Commit failed for " << realm_id << ": " << committed.error().display() << std::endl;
  }
  // Follows the commit, which is what makes the deletions visible to a reloaded reader.
  items::reload_realm_searcher(realm_id, *context.maps);
}

// ---- rebuild requests

struct RealmReindexer::State {
  // Both functions are set by the constructor before any worker can start, and are only read after
  // that.
  Rebuild rebuild;
  Gather gather;
  // Held only to add or take ids: never waited for long.
  std::mutex pending_lock;
  // A set, so ten requests for one realm before the worker takes them lead to one rebuild.
  std::set<std::string> pending;
  // Whoever changes this from false to true owns the worker role; exchange() makes sure that only
  // one thread can win it.
  std::atomic<bool> running{false};
};

RealmReindexer::RealmReindexer(Rebuild rebuild, Gather gather) : state_(std::make_shared<State>()) {
  state_->rebuild = std::move(rebuild);
  // An empty gather is replaced by the fixed delay; a test can pass its own function to avoid the
  // wait.
  state_->gather = gather ? std::move(gather) : [] { std::this_thread::sleep_for(kRealmGatherDelay); };
}

// Can be false for a moment between two rounds, while an id is still waiting to be taken.
bool RealmReindexer::running() const { return state_->running.load(); }

void RealmReindexer::schedule(const std::string& realm_id) {
  {
    // The id is recorded before the flag is tested. The other way round, a worker could finish in
    // between and leave the id waiting until the next request.
    std::lock_guard lock(state_->pending_lock);
    state_->pending.insert(realm_id);
  }
  if (state_->running.exchange(true)) return;  // the running worker takes it
  // The thread holds its own share of the state and work() is static, so the detached worker does
  // not touch the RealmReindexer object.
  runtime::spawn_thread({.name = "realm-reindex"}, [state = state_] { work(state); }).detach();
}

void RealmReindexer::work(const std::shared_ptr<State>& state) {
  while (true) {
    runtime::run_guarded([&] {
      state->gather();
      std::set<std::string> ids;
      {
        std::lock_guard lock(state->pending_lock);
        // Takes all ids and leaves the set empty in one step. The lock ends here, so schedule() is
        // not held up during the rebuilds.
        ids.swap(state->pending);
      }
      for (const auto& id : ids) runtime::run_guarded([&] { state->rebuild(id); });
    });
    // The flag is cleared before the set is looked at. If the set were checked first, an id
    // recorded between the check and the clearing would see the flag set, start no worker and be
    // left behind.
    state->running.store(false);
    // A request recorded after the ids were taken saw the flag still set and
    // left its id to this worker.
    {
      std::lock_guard lock(state->pending_lock);
      if (state->pending.empty()) return;
    }
    // Reached when ids are waiting. If schedule() has already started another worker, the exchange
    // finds true and this one ends; otherwise it takes the role back and begins a new round, with
    // a new wait.
    if (state->running.exchange(true)) return;  // a newer worker has it
  }
}

RealmReindexer& program_realm_reindexer() {
  // Allocated once and never deleted, so it stays usable for callers that run while the program
  // shuts down.
  static auto* reindexer = new RealmReindexer([](const std::string& realm_id) {
    const auto& context = program_realm_index_context();
    // Dropping the old index first means that a realm which has become empty, or whose rebuild
    // fails, does not keep serving its former items. Until the new index is installed the realm
    // has none.
    cleanup_realm_index(realm_id, context);
    hydrate_realm_ledger(realm_id, context);
  });
  return *reindexer;
}

void set_realm_index_steps(RealmHooks& hooks) {
  // A rebuild is only requested here and happens later on the worker thread, whereas the cleanup
  // hook below does its work in the caller's thread before it returns.
  hooks.schedule_realm_reindex = [](const std::string& realm_id) { program_realm_reindexer().schedule(realm_id); };
  hooks.cleanup_realm_index = [](const std::string& realm_id) {
    cleanup_realm_index(realm_id, program_realm_index_context());
  };
}

}  // namespace realms
