/*
 * Turns rows of Realms into plain structs for the start-up and builds the search document of a
 * realm, with two helpers that look at folders and paths. Both readers run their query through
 * for_each_row, and their callbacks check the column types and leave out a row they cannot use, so
 * one odd row does not cost the others. A query that cannot be prepared is the error they report.
 * The summaries read here are the input of realm_document.
 */
#include "realms/realm_commands.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

// A NULL is absent and leaves `readable` alone; a value that is not text clears it. It is not set
// back to true here, so one flag, true at the start, can gather the verdict on several columns.
std::optional<std::string> text_or_absent(const mdb::Row& row, int index, bool& readable) {
  if (row.is_null(index)) return std::nullopt;
  if (row.column_type(index) != SQLITE_TEXT) readable = false;
  return row.column_text(index);
}

// Calls `read` for every row of `sql` until the rows or the steps end; the
// prepare's failure.
template <class Read>
sorvane::Result<void> for_each_row(mdb::Connection& db, std::string_view sql, Read read) {
  auto statement = db.prepare(sql);
  if (!statement) return sorvane::err(statement.error().message);
  while (true) {
    auto stepped = statement->step();
    // A failing step ends the loop as the last row does: the caller keeps the rows read so far and
    // gets ok.
    if (!stepped || !*stepped) return sorvane::ok();
    read(statement->row());
  }
}

}  // namespace

std::int64_t count_dir_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::int64_t count = 0;
  // The error_code overloads keep file system errors from being thrown. A folder that cannot be
  // opened sets ec before the first pass and gives 0; an error on the way ends the count at what
  // was reached.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with('.') && sorvane::is_valid_utf8(name)) ++count;
  }
  return count;
}

int drive_class(const std::string& path) {
  // Mount prefixes are tried first, so "/Volumes/x/Library/CloudStorage/y" gives 1, not 2. The
  // trailing slash counts: "/mnt" alone gives 0.
  for (const char* mount : {"/Volumes/", "/media/", "/run/media/", "/mnt/"}) {
    if (path.starts_with(mount)) return 1;
  }
  if (path.find("Library/CloudStorage") != std::string::npos ||
      path.find("Library/Mobile Documents") != std::string::npos) {
    return 2;
  }
  return 0;
}

sorvane::Result<std::vector<RealmSyncFlags>> read_realm_flag_rows(mdb::Connection& db) {
  std::vector<RealmSyncFlags> rows;
  auto read = for_each_row(
      db, "SELECT realm_id, all_applications, all_superlinks, all_custom_commands, all_bookmarks FROM Realms",
      [&](const mdb::Row& row) {
        if (row.column_type(0) != SQLITE_TEXT) return;
        auto flag = [&](int index) { return row.column_type(index) == SQLITE_INTEGER && row.column_int(index) == 1; };
        rows.push_back({row.column_text(0), flag(1), flag(2), flag(3), flag(4)});
      });
  if (!read) return sorvane::err(read.error());
  return rows;
}

sorvane::Result<std::vector<RealmSummary>> read_realm_summary_rows(mdb::Connection& db) {
  std::vector<RealmSummary> rows;
  auto read =
      for_each_row(db, "SELECT realm_id, name, description, icon, item_count FROM Realms", [&](const mdb::Row& row) {
        if (row.column_type(0) != SQLITE_TEXT || row.column_type(1) != SQLITE_TEXT ||
            row.column_type(4) != SQLITE_INTEGER) {
          return;
        }
        bool readable = true;
        RealmSummary summary{row.column_text(0), row.column_text(1), text_or_absent(row, 2, readable),
                             text_or_absent(row, 3, readable), row.column_int(4)};
        if (readable) rows.push_back(std::move(summary));
      });
  if (!read) return sorvane::err(read.error());
  return rows;
}

sorvane::DefaultDocument realm_document(const items::SearchFields& f, const RealmSummary& realm, std::uint64_t usage) {
  const std::string lower = items::lower_cased(realm.name);
  const std::string normalized = items::normalize_index_name(realm.name);
  const std::string letters = items::strip_non_alphanumeric(realm.name);
  sorvane::DefaultDocument doc;
  sorvane::document_add_text(doc, f.id, realm.realm_id);
  sorvane::document_add_text(doc, f.abbrev, items::remove_whitespace(lower));
  sorvane::document_add_text(doc, f.name, realm.name);
  sorvane::document_add_text(doc, f.name_raw, lower);
  // The item schema's integers are signed 64-bit values.
  sorvane::document_add_u64(doc, f.name_length, static_cast<std::int64_t>(realm.name.size()));
  sorvane::document_add_text(doc, f.first_letter, items::lower_cased(items::first_character(realm.name)));
  // An empty description still counts as one and gives an empty type; the item count is used only
  // when the description is absent.
  sorvane::document_add_text(doc, f.type,
                             realm.description ? *realm.description
                                               : "Vantrel Realm with " + std::to_string(realm.item_count) +
                                                     (realm.item_count == 1 ? " item" : " items"));
  sorvane::document_add_text(doc, f.kind, "Realm");
  sorvane::document_add_u64(doc, f.usage, static_cast<std::int64_t>(usage));
  if (realm.icon) sorvane::document_add_text(doc, f.icon, *realm.icon);
  // Other forms of the name go into words only where they differ from name_raw: "My Work" is
  // stored there as "my work", so words gets "mywork" and then the suffix "work".
  if (normalized != lower) sorvane::document_add_text(doc, f.words, normalized);
  if (letters != lower) sorvane::document_add_text(doc, f.words, letters);
  for (const auto& suffix : items::name_word_suffixes(normalized)) sorvane::document_add_text(doc, f.words, suffix);
  return doc;
}

}  // namespace realms
