/*
 * Takes items out of the search index and puts them back, with the HiddenItems table as the
 * lasting record. A command locks the connection, checks the item's texts and changes the table,
 * then changes the index and reloads the reader so that searches see the commit. Hiding and the
 * load after a crawl share remove_targets, which turns name, kind and key into a query, deletes in
 * one commit and clears folders afterwards. Unhiding builds a document from the page's JSON, or
 * starts a crawl for a folder. The connection, index cells, clock and streams come in through the
 * context.
 */
#include "realms/hidden_items.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "files/files.h"
#include "items/items.h"
#include "realms/command_args.h"
#include "realms/term_query.h"
#include "runtime/error_reply.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

using nlohmann::json;

// Keeps absent and empty apart: none becomes null, while an empty text stays "".
json optional_json(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// A text member of the item, or none when missing or not a text.
std::optional<std::string> item_text(const json& item, const char* key) {
  // An array such as ["Safari"] has no members to look up, so hide_item answers it with "Item name
  // missing".
  if (!item.is_object()) return std::nullopt;
  auto found = item.find(key);
  // A member of another type counts as missing and is not converted: "bundleID": 5 ends up as NULL
  // in the row.
  if (found == item.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The field a kind's documents are told apart by (besides name and kind).
sorvane::Field key_field(const items::SearchFields& fields, std::string_view kind) {
  // For files and folders the value compared with the path field is the item's type, because
  // hidden_item_key returns the path for applications alone. It matches when that type holds the
  // path, as in a file hidden with type "/home/u/notes.txt". Change the kinds here and in
  // hidden_item_key together.
  return kind == "Application" || kind == "File" || kind == "dir" ? fields.path : fields.type;
}

// name_raw, kind and the key field must all match.
std::unique_ptr<sorvane::Query> item_query(const items::SearchFields& fields, std::string_view name_raw,
                                           std::string_view kind, std::string_view key) {
  std::vector<sorvane::BooleanQuery::Subquery> clauses;
  clauses.emplace_back(sorvane::Occur::Must, term_query(fields.name_raw, name_raw));
  clauses.emplace_back(sorvane::Occur::Must, term_query(fields.kind, kind));
  clauses.emplace_back(sorvane::Occur::Must, term_query(key_field(fields, kind), key));
  return std::make_unique<sorvane::BooleanQuery>(std::move(clauses));
}

// One item to delete from the index. name_raw must already be lower-cased as the index holds it.
// key is just the value; item_query picks the field it is compared with from kind.
struct Target {
  std::string name_raw;
  std::string kind;
  std::string key;
};

// Deletes what each target's query finds, with one commit for them all,
// then the entries below each folder found. The searches all run on the
// searcher of the start: a delete only ever removes documents, so a later
// target is found or not as it would be after the earlier deletes.
sorvane::Result<void> remove_targets(const HiddenItemsContext& context, const std::vector<Target>& targets) {
  // Each of the three may be null, and each has its own error, returned before a lock is taken.
  const auto* fields = context.cells->search_fields();
  auto* writer = context.cells->index_writer();
  auto* reader = context.cells->search_reader();
  if (!fields) return sorvane::err(items::kSearchFieldsMissing);
  if (!writer) return sorvane::err(items::kIndexWriterMissing);
  if (!reader) return sorvane::err(items::kSearchReaderMissing);

  // Folders are collected here and handled after the block, because the removal of their entries
  // takes the writer lock itself and would wait for the one held here.
  std::vector<std::string> folders;
  {
    std::lock_guard write_lock(writer->lock);
    // The shared lock covers just the fetch. The shared pointer keeps this searcher alive even if
    // the reader reloads meanwhile.
    std::shared_ptr<const sorvane::Searcher> searcher;
    {
      std::shared_lock read_lock(reader->lock);
      searcher = reader->reader.searcher();
    }
    bool deleted = false;
    for (const auto& target : targets) {
      auto query = item_query(*fields, target.name_raw, target.kind, target.key);
      // One hit is enough, since this asks whether the query matches at all; delete_query then
      // removes whatever matches, not just that hit.
      auto hits = sorvane::search_top_docs(*searcher, *query, 1, 0);
      if (!hits) {
        *context.out << "ERR searching for document to remove -- " << hits.error().display() << std::endl;
        // A failed search costs this target alone. The others still go through, and the result
        // stays ok unless the commit fails.
        continue;
      }
      if (hits->empty()) continue;
      // A refused delete leaves the document; nothing else to do about it.
      deleted = static_cast<bool>(writer->writer.delete_query(std::move(query))) || deleted;
      if (target.kind == "dir") folders.push_back(target.key);
    }
    // Without a match there is nothing to commit. A failed commit returns from here, before any
    // folder is cleared.
    if (deleted) {
      if (auto committed = writer->writer.commit(); !committed) {
        *context.out << "ERR committing removal -- " << committed.error().display() << std::endl;
        return sorvane::err(committed.error().display());
      }
    }
  }
  // The results are dropped: the folder's own document went with the commit above, and trouble
  // with its entries does not turn the answer into an error.
  for (const auto& folder : folders)
    (void)files::remove_folder_documents(folder, *context.cells, files::kRemovalRoundHits, context.out);
  return sorvane::ok();
}

// A new searcher over the last commit; a failure keeps the old one.
void reload_reader(const HiddenItemsContext& context) {
  auto* reader = context.cells->search_reader();
  if (!reader) return;
  // Reloading replaces the searcher that remove_targets fetches under a shared lock, so it needs
  // the lock exclusively.
  std::unique_lock lock(reader->lock);
  (void)reader->reader.reload();
}

// Hands out the guard itself, so the connection stays locked as long as the caller keeps the
// result. None means that the cell holds no connection.
std::optional<mdb::SharedConnection::Guard> lock_db(const HiddenItemsContext& context) {
  auto shared = runtime::required(context.main_db, "main_db").get();
  if (!shared) return std::nullopt;
  return shared->lock();
}

// Needs the caller's guard to be held. A failed prepare or step fails the whole read, while a row
// that hidden_item_from_row refuses is passed over, so one bad row blocks neither the list nor the
// load after a crawl. Rows with equal uat come in no fixed order.
sorvane::Result<std::vector<HiddenItem>> read_rows(const HiddenItemsContext& context, mdb::Connection& db) {
  auto statement = db.prepare("SELECT * FROM HiddenItems ORDER BY uat DESC");
  if (!statement) return sorvane::err(statement.error().message);
  std::vector<HiddenItem> rows;
  for (;;) {
    auto more = statement->step();
    if (!more) return sorvane::err(more.error().message);
    if (!*more) break;
    auto row = hidden_item_from_row(statement->row());
    if (!row) {
      *context.err << "Unreadable hidden item row: " << row.error().message << std::endl;
      continue;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

// The unhidden item's document: what the page held of it, with usage 3, and
// for applications and bookmarks the words of its name.
sorvane::DefaultDocument restored_document(const items::SearchFields& fields, const json& item,
                                           const std::string& name_raw, const std::string& type,
                                           const std::string& kind) {
  // Missing or wrongly typed members become empty texts, so the document gets each field even when
  // the page sent little.
  const auto text = [&](const char* key) { return item_text(item, key).value_or(""); };
  const std::string name = text("name");
  sorvane::DefaultDocument doc;
  // In a listed item `id` is the row's number; the index id is in alt_id, where hide_item stored
  // it.
  doc.add_text(fields.id, text("alt_id"));
  doc.add_text(fields.bundleID, text("bundleID"));
  doc.add_text(fields.abbrev, text("abbrev"));
  doc.add_text(fields.name_raw, name_raw);
  doc.add_text(fields.name, name);
  // size() counts bytes, not letters: in UTF-8 "Å" adds 2.
  doc.add_i64(fields.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(fields.type, type);
  doc.add_text(fields.path, text("path"));
  doc.add_text(fields.location, text("location"));
  doc.add_text(fields.icon, text("icon"));
  doc.add_text(fields.kind, kind);
  doc.add_i64(fields.usage, 3);
  if (kind == "Bookmark" || kind == "Application") {
    for (const auto& suffix : items::name_word_suffixes(name)) doc.add_text(fields.words, suffix);
    const auto pieces = items::split_camel_case(name);
    // Starts at 1, as the first piece is the beginning of the full name_raw added above.
    // "PhotoBooth" gets "booth" as a second name_raw value.
    for (std::size_t i = 1; i < pieces.size(); ++i) doc.add_text(fields.name_raw, items::lower_cased(pieces[i]));
    for (const auto& piece : items::split_upper_runs(name)) doc.add_text(fields.words, piece);
  }
  return doc;
}

void restore_folder(const HiddenItemsContext& context, const std::string& folder) {
  const auto depth = files::unhide_crawl_depth(folder);
  if (folder.empty() || !depth) return;
  // The task owns copies of the context, folder and depth because it may run after this call has
  // returned. What the context points to is not copied and must outlive the task.
  context.spawn([context, folder, depth = *depth] {
    *context.out << "Restoring items to Vantrel search ..." << std::endl;
    context.crawl_folder(folder, depth);
    *context.out << "Folder restoration complete!" << std::endl;
  });
}

// Adds and commits under one writer lock, then reloads once that is released. Failures are
// printed, not returned: the row is already deleted by now, and unhide_item reports success either
// way.
void add_restored_document(const HiddenItemsContext& context, const json& item, const std::string& name_raw,
                           const std::string& type, const std::string& kind) {
  const auto* fields = context.cells->search_fields();
  auto* writer = context.cells->index_writer();
  if (!fields || !writer) return;
  {
    std::lock_guard lock(writer->lock);
    if (auto added = writer->writer.add_document(restored_document(*fields, item, name_raw, type, kind)); !added) {
      *context.out << "ERR Restoring item failed -- " << added.error().display() << std::endl;
    }
    if (auto committed = writer->writer.commit(); !committed) {
      *context.out << "Something went horribly wrong -- " << committed.error().display() << std::endl;
    }
  }
  reload_reader(context);
}

// The row id an item names: its `id` when that is a non-negative integer.
std::optional<std::int64_t> row_id(const json& item) {
  const auto id = item.find("id");
  if (id == item.end()) return std::nullopt;
  // is_number_integer is true for unsigned numbers as well, so the second test singles out the
  // signed ones. -3 comes this way and names no row.
  if (id->is_number_integer() && !id->is_number_unsigned()) {
    const auto value = id->get<std::int64_t>();
    return value >= 0 ? std::optional(value) : std::nullopt;
  }
  // Without the bound, a value above INT64_MAX would turn negative in the cast.
  if (id->is_number_unsigned() && id->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(id->get<std::uint64_t>());
  }
  // Fractions, texts and null end here; 12.5 is not cut down to row 12.
  return std::nullopt;
}

// The eleven texts in column order (name, name_raw, alt_id, kind, type,
// icon, source_browser, abbrev, path, location, bundle_id), then uat.
mdb::DbResult<void> insert_row(mdb::Connection& db, const std::optional<std::string> (&values)[11], std::int64_t uat) {
  auto insert = db.prepare(
      "INSERT INTO HiddenItems (name, name_raw, alt_id, kind, type, icon, source_browser, abbrev, path, location, "
      "bundle_id, uat) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!insert) return insert.take_err();
  // SQL parameters count from 1, so values[0] goes to ?1 and values[10] to ?11, which leaves ?12
  // for uat. The array type fixes the number of texts at compile time, but not their order.
  for (int i = 0; i < 11; ++i) {
    if (auto bound = insert->bind_optional_text(i + 1, values[i]); !bound) return bound;
  }
  if (auto bound = insert->bind_int(12, uat); !bound) return bound;
  return insert->run();
}

// Deletes the row `id` names; none deletes nothing.
mdb::DbResult<void> delete_row(mdb::Connection& db, std::optional<std::int64_t> id) {
  auto remove = db.prepare("DELETE FROM HiddenItems WHERE id = ?1");
  if (!remove) return remove.take_err();
  // `id = NULL` is never true in SQL, so with NULL bound the same statement runs and matches no
  // row.
  auto bound = id ? remove->bind_int(1, *id) : remove->bind_null(1);
  if (!bound) return bound;
  return remove->run();
}

}  // namespace

json hidden_item_to_json(const HiddenItem& item) {
  return json{{"id", item.id},
              {"name", item.name},
              {"name_raw", item.name_raw},
              {"type", item.type},
              {"kind", item.kind},
              {"alt_id", optional_json(item.alt_id)},
              {"icon", optional_json(item.icon)},
              {"abbrev", optional_json(item.abbrev)},
              {"source_browser", optional_json(item.source_browser)},
              {"location", optional_json(item.location)},
              {"path", optional_json(item.path)},
              {"bundle_id", optional_json(item.bundle_id)},
              {"last_modified", nullptr},
              {"executable", nullptr},
              {"extension", nullptr},
              {"uat", item.uat}};
}

// Goes by name because SELECT * yields the columns in the table's order, which is not the order
// insert_row lists them in.
mdb::DbResult<HiddenItem> hidden_item_from_row(const mdb::Row& row) {
  HiddenItem item;
  auto id = row.get_int("id");
  if (!id) return id.take_err();
  item.id = *id;
  for (auto [column, target] : {std::pair{"name", &item.name}, std::pair{"name_raw", &item.name_raw},
                                std::pair{"type", &item.type}, std::pair{"kind", &item.kind}}) {
    auto value = row.get_text(column);
    if (!value) return value.take_err();
    *target = std::move(*value);
  }
  for (auto [column, target] :
       {std::pair{"alt_id", &item.alt_id}, std::pair{"icon", &item.icon}, std::pair{"abbrev", &item.abbrev},
        std::pair{"source_browser", &item.source_browser}, std::pair{"location", &item.location},
        std::pair{"path", &item.path}, std::pair{"bundle_id", &item.bundle_id}}) {
    // A column the table lacks reads as absent.
    if (!row.column_index(column)) continue;
    auto value = row.get_optional_text(column);
    if (!value) return value.take_err();
    *target = std::move(*value);
  }
  auto uat = row.get_int("uat");
  if (!uat) return uat.take_err();
  item.uat = *uat;
  return item;
}

// The value that goes with key_field. Files and folders get their type here although the query
// looks for it in the path field.
std::string hidden_item_key(std::string_view kind, const std::optional<std::string>& path, std::string_view type) {
  return kind == "Application" ? path.value_or("") : std::string(type);
}

// Fills in what the struct leaves empty; cells, out and err keep their defaults.
HiddenItemsContext program_hidden_items_context() {
  HiddenItemsContext context;
  context.main_db = &mdb::MAIN_DB;
  context.spawn = [](std::function<void()> task) { runtime::run_on_blocking_pool(std::move(task)); };
  context.crawl_folder = [](const std::string& folder, std::size_t depth) {
    files::index_home_folder(std::filesystem::path(folder), depth);
  };
  // Wall-clock milliseconds since the Unix epoch. They end up in uat, so the order of the list
  // follows the system clock.
  context.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return context;
}

// Commits but does not reload the reader, so a caller that wants searches to see the removal must
// call reload_reader afterwards.
sorvane::Result<void> remove_hidden_item_document(const HiddenItemsContext& context, std::string_view name_raw,
                                                  std::string_view kind, std::string_view key) {
  return remove_targets(context, {Target{std::string(name_raw), std::string(kind), std::string(key)}});
}

sorvane::Result<void> hide_item(const HiddenItemsContext& context, const json& item) {
  // The guard lives to the end of the function, so another command cannot get between the insert
  // and the index change.
  auto db = lock_db(context);
  if (!db) return sorvane::err(std::string(mdb::kDatabaseNotInitialized));
  const std::int64_t uat = context.now_ms();
  const auto name = item_text(item, "name");
  if (!name) return sorvane::err("Item name missing");
  const auto kind = item_text(item, "kind");
  if (!kind) return sorvane::err("Item kind missing");
  const auto type = item_text(item, "type");
  if (!type) return sorvane::err("Item type missing");
  const auto path = item_text(item, "path");
  // Computed from the name, whatever name_raw the item brings, because it has to equal the
  // lower-cased text in the index: "DOCS" finds the document of "Docs".
  const std::string name_raw = items::lower_cased(*name);

  // The order must match the column list in insert_row. The item's `id` goes to alt_id, as the row
  // has an id of its own.
  const std::optional<std::string> values[] = {name,
                                               name_raw,
                                               item_text(item, "id"),
                                               kind,
                                               type,
                                               item_text(item, "icon"),
                                               item_text(item, "source_browser"),
                                               item_text(item, "abbrev"),
                                               path,
                                               item_text(item, "location"),
                                               item_text(item, "bundleID")};
  // The insert comes first: if it fails, the document is still searchable and the item is not half
  // hidden.
  auto stored = insert_row(**db, values, uat);
  if (!stored) {
    *context.err << "Database insert error: " << stored.error().message << std::endl;
    return sorvane::err("Failed to hide item: " + stored.error().message);
  }

  // The row is what hides the item from now on; a document that cannot be
  // removed now goes at the next start.
  (void)remove_hidden_item_document(context, name_raw, *kind, hidden_item_key(*kind, path, *type));
  // Runs whatever the removal returned, so that searches see the new commit before the command
  // answers.
  reload_reader(context);
  return sorvane::ok();
}

sorvane::Result<void> unhide_item(const HiddenItemsContext& context, const json& item) {
  auto db = lock_db(context);
  if (!db) return sorvane::err(std::string(mdb::kDatabaseNotInitialized));
  const auto name_raw = item_text(item, "name_raw");
  if (!name_raw) return sorvane::err("Item name_raw missing");
  const auto type = item_text(item, "type");
  if (!type) return sorvane::err("Item type missing");
  const auto kind = item_text(item, "kind");
  if (!kind) return sorvane::err("Item kind missing");

  // The checks above come first so that a refused item keeps its row. An id that names no row is
  // no error: the delete changes nothing and the item is still restored below.
  auto deleted = delete_row(**db, row_id(item));
  if (!deleted) {
    *context.err << "UNHIDE_ERR error: " << deleted.error().message << std::endl;
    return sorvane::err(deleted.error().message);
  }

  // Hiding a folder also removed the entries below it, so a single document would not bring it
  // back.
  if (*kind == "dir") {
    restore_folder(context, item_text(item, "path").value_or(""));
  } else {
    add_restored_document(context, item, *name_raw, *type, *kind);
  }
  *context.out << "UNHIDE SUCCESSFUL!" << std::endl;
  return sorvane::ok();
}

sorvane::Result<std::vector<HiddenItem>> get_hidden_items(const HiddenItemsContext& context) {
  auto db = lock_db(context);
  if (!db) return sorvane::err(std::string(mdb::kDatabaseNotInitialized));
  return read_rows(context, **db);
}

void load_hidden_items(const HiddenItemsContext& context) {
  auto db = lock_db(context);
  if (!db) return;
  auto rows = read_rows(context, **db);
  if (!rows) {
    *context.err << "Failed to read the hidden items: " << rows.error() << std::endl;
    return;
  }
  std::vector<Target> targets;
  for (const auto& row : *rows) {
    // Hidden notes are left out by the notes' own loaders.
    if (row.kind == "Note") continue;
    // The row holds the same parts hide_item used, so the key comes out the same for a rebuilt
    // index.
    targets.push_back({row.name_raw, row.kind, hidden_item_key(row.kind, row.path, row.type)});
  }
  // Without targets the writer is not touched. The reader is reloaded in either case.
  if (!targets.empty()) (void)remove_targets(context, targets);
  reload_reader(context);
}

void load_hidden_items() {
  // Built on the first call and kept from then on; C++ runs this initialization once even when
  // several threads arrive together.
  static const HiddenItemsContext context = program_hidden_items_context();
  load_hidden_items(context);
}

void bind_hidden_item_commands(commands::CommandRegistry& registry, const HiddenItemsContext& context) {
  // hide_item and unhide_item answer alike.
  using Reply = commands::args::HideItem::Reply;
  // Captures nothing, so each handler can hold its own copy, while the context is held by
  // reference.
  const auto reply = [](const sorvane::Result<void>& done) -> Reply {
    if (!done) return commands::error_reply(done.error());
    return commands::Success{};
  };
  registry.bind<commands::args::HideItem>(
      [&context, reply](commands::args::HideItem args) { return reply(hide_item(context, args.item)); });
  registry.bind<commands::args::UnhideItem>(
      [&context, reply](commands::args::UnhideItem args) { return reply(unhide_item(context, args.item)); });
  // This handler gets the raw request and answers it itself. Each path moves the request into
  // exactly one reply, so nothing may use it afterwards.
  registry.bind<commands::args::GetHiddenItems>([&context](commands::CommandRequest request) {
    auto rows = get_hidden_items(context);
    if (!rows) return commands::respond_json(std::move(request), runtime::error_reply(rows.error()));
    json list = json::array();
    for (const auto& row : *rows) list.push_back(hidden_item_to_json(row));
    commands::respond_json(std::move(request), json({{"hidden_items", std::move(list)}}));
  });
}

}  // namespace realms
