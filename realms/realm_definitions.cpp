/*
 * Creates and deletes realms and reads their bulk flags, keeping the SQLite rows and the item
 * search index in step. Each command takes the database handle from the context, replies with a
 * failure if there is none, and does its SQL under the connection lock. In create and delete the
 * database decides the reply: the index is touched only after the realm's own statement succeeded,
 * and an index error is logged without changing the answer. Index changes are committed under the
 * writer's lock, and only then is the reader reloaded.
 */
#include <iostream>
#include <mutex>

#include "realms/command_replies.h"
#include "realms/realm_commands.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

using nlohmann::json;

// Flattens two layers of optional: the outer one is empty when the read gave nothing within the
// limit, the inner one when the slot holds no realm. Callers get nullopt for both.
std::optional<std::string> slot_value(RealmSlot& slot, std::chrono::milliseconds limit) {
  auto value = slot.try_get(limit);
  return value ? *value : std::nullopt;
}

json or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

// Reloads the item index's reader when its lock comes free within 100 ms;
// a failed reload keeps the old view.
void reload_search_reader(items::ItemIndexCells& cells) {
  items::SearchReader* reader = cells.search_reader();
  if (!reader) return;
  // Deferred so that constructing the guard does not block; the bounded wait happens in the next
  // statement.
  std::unique_lock hold(reader->lock, std::defer_lock);
  if (hold.try_lock_for(std::chrono::milliseconds(100))) (void)reader->reader.reload();
}

void add_realm_document(items::ItemIndexCells& cells, const RealmSummary& realm) {
  const items::SearchFields* fields = cells.search_fields();
  items::IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) return;
  {
    // This scope ends before the reload, so the writer is free for others while the reader's lock
    // is awaited.
    std::lock_guard hold(writer->lock);
    if (auto added = writer->writer.add_document(realm_document(*fields, realm, 1)); !added) {
      std::cout << "[realm-sync] Failed to add realm to index: " << added.error().display() << std::endl;
      return;
    }
    if (auto committed = writer->writer.commit(); !committed) {
      std::cout << "[realm-sync] Failed to commit realm to index: " << committed.error().display() << std::endl;
      return;
    }
  }
  reload_search_reader(cells);
}

void remove_realm_document(items::ItemIndexCells& cells, const std::string& realm_id) {
  const items::SearchFields* fields = cells.search_fields();
  items::IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) return;
  {
    std::lock_guard hold(writer->lock);
    // The term pairs the id field with the realm id, so removal needs neither the realm's name nor
    // its former database row.
    items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->id, realm_id));
    if (auto committed = writer->writer.commit(); !committed) {
      std::cout << "[realm-sync] Failed to commit after removing realm from index: " << committed.error().display()
                << std::endl;
      return;
    }
  }
  reload_search_reader(cells);
}

struct BuiltInItem {
  const char* id;
  const char* name;
  const char* type;
  const char* abbrev;
};
// Inserted into each new realm. The sentence in the type member is stored in the type column.
constexpr BuiltInItem kBuiltInItems[] = {
    {"exit-realm", "Exit Realm", "Returns to the default realm or global Vantrel search", "er"},
    {"global-search", "Global Search", "Exits the current Realm and enters the global Vantrel search", "gs"},
};

}  // namespace

commands::args::CreateRealm::Reply create_realm_impl(const RealmContext& context,
                                                     const std::optional<std::string>& given_id,
                                                     const std::string& name,
                                                     const std::optional<std::string>& description,
                                                     const std::optional<std::string>& icon,
                                                     const std::optional<std::string>& theme_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  // Held until the function returns, so the index update below takes the writer's lock while this
  // one is held. Code that already holds the writer's lock must not wait for this one, or the two
  // could deadlock.
  auto db = shared->lock();
  // A given id is used as it stands, even an empty one; new_id runs only when none was given.
  const std::string id = given_id ? *given_id : context.new_id();
  const std::int64_t now = context.now();
  // ?6 appears twice, so one bind gives iat and uat the same starting time.
  auto insert = db->prepare(
      "INSERT INTO Realms (realm_id, name, description, icon, theme_id, item_count, iat, uat) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6)");
  // Each later step runs only if the one before succeeded, so the first error survives to the
  // message below. When prepare fails, its error is moved in here and insert is never
  // dereferenced.
  mdb::DbResult<void> inserted = insert ? insert->bind_text(1, id) : insert.take_err();
  if (inserted) inserted = insert->bind_text(2, name);
  if (inserted) inserted = insert->bind_optional_text(3, description);
  if (inserted) inserted = insert->bind_optional_text(4, icon);
  if (inserted) inserted = insert->bind_optional_text(5, theme_id);
  if (inserted) inserted = insert->bind_int(6, now);
  if (inserted) inserted = insert->run();
  if (!inserted) return failure("Failed to create realm: " + inserted.error().message);

  // A built-in item that cannot be inserted is logged and skipped; the realm and the other item
  // are kept.
  for (const BuiltInItem& item : kBuiltInItems) {
    auto statement = db->prepare(
        "INSERT INTO RealmItems (realm_id, item_id, name, kind, type, abbrev, origin, position, iat) "
        "VALUES (?1, ?2, ?3, 'Command', ?4, ?5, 'vantrel', 0, ?6)");
    mdb::DbResult<void> done = statement ? statement->bind_text(1, id) : statement.take_err();
    if (done) done = statement->bind_text(2, item.id);
    if (done) done = statement->bind_text(3, item.name);
    if (done) done = statement->bind_text(4, item.type);
    if (done) done = statement->bind_text(5, item.abbrev);
    if (done) done = statement->bind_int(6, now);
    if (done) done = statement->run();
    if (!done) {
      std::cout << "[realm] Failed to insert default command '" << item.id << "': " << done.error().message
                << std::endl;
    }
  }
  if (context.cells) add_realm_document(*context.cells, {id, name, description, icon, 0});
  // Built from the arguments, not read back from the table, so it has to change together with the
  // INSERT above.
  return commands::replies::CreateRealmReply{.realm = {{"realm_id", id},
                                                       {"name", name},
                                                       {"description", or_null(description)},
                                                       {"icon", or_null(icon)},
                                                       {"theme_id", or_null(theme_id)},
                                                       {"shortcut", nullptr},
                                                       {"item_count", 0},
                                                       {"iat", now},
                                                       {"uat", now}}};
}

commands::args::DeleteRealm::Reply delete_realm_impl(const RealmContext& context, const std::string& realm_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  {
    auto db = shared->lock();
    auto statement = db->prepare("DELETE FROM Realms WHERE realm_id = ?1");
    mdb::DbResult<void> done = statement ? statement->bind_text(1, realm_id) : statement.take_err();
    if (done) done = statement->run();
    if (!done) return failure("Failed to delete realm: " + done.error().message);
    // A DELETE that matches no row still succeeds in SQL, so the change count is what reveals an
    // unknown id. It belongs to the connection's latest statement and must be read before the lock
    // is released.
    if (sqlite3_changes(db->raw()) == 0) return failure("Realm not found");
  }
  using std::chrono::milliseconds;
  // An empty optional is unequal to any string, so an unset slot matches no realm id, not even an
  // empty one.
  const auto active = slot_value(runtime::required(context.active_realm, "active_realm"), milliseconds(25));
  const auto default_realm = slot_value(runtime::required(context.default_realm, "default_realm"), milliseconds(25));
  if (active == realm_id) {
    context.hooks->emit_deactivate_realm();
    context.hooks->emit_apply_theme();
  }
  // Tested separately from the active realm because one realm can be both, in which case both
  // branches run.
  if (default_realm == realm_id) {
    runtime::required(context.default_realm, "default_realm").try_set(std::nullopt, milliseconds(50));
    context.hooks->clear_default_realm_theme();
  }
  context.hooks->cleanup_realm_index(realm_id);
  if (context.cells) remove_realm_document(*context.cells, realm_id);
  return success();
}

commands::args::GetRealmBulkFlags::Reply get_realm_bulk_flags_impl(const RealmContext& context,
                                                                   const std::string& realm_id) {
  auto shared = runtime::required(context.realm_db, "realm_db").get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto statement = db->prepare(
      "SELECT all_applications, all_bookmarks, all_superlinks, all_custom_commands FROM Realms WHERE realm_id = ?1");
  // From here on, a SQL error, a missing row and an unusable column share one message.
  if (!statement || !statement->bind_text(1, realm_id)) return failure("Realm not found");
  auto stepped = statement->step();
  // The outer result is empty on a SQL error, and the inner value is false when no row has this
  // id.
  if (!stepped || !*stepped) return failure("Realm not found");
  const mdb::Row row = statement->row();
  commands::replies::GetRealmBulkFlagsReplyFlags flags;
  // Must follow the SELECT's column order, since index i links the two: column 2 is all_superlinks
  // and is written through columns[2].
  bool* columns[] = {&flags.all_applications, &flags.all_bookmarks, &flags.all_superlinks, &flags.all_custom_commands};
  for (int i = 0; i < 4; ++i) {
    // A NULL flag fails the whole call instead of reading as false. For integers, any nonzero
    // value counts as true.
    if (row.column_type(i) != SQLITE_INTEGER) return failure("Realm not found");
    *columns[i] = row.column_int(i) != 0;
  }
  return commands::replies::GetRealmBulkFlagsReply{.flags = flags};
}

}  // namespace realms
