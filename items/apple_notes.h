#pragma once
// Reading the Apple Notes store: the SQLite database of the Notes
// application, "<home>/Library/Group Containers/group.com.apple.notes/
// NoteStore.sqlite". It belongs to another application, so it is only ever
// read, through the SQLite shell `sqlite3` run as a child with "-readonly"
// first: a store that does not exist then fails instead of being created
// empty. Fields come back separated by U+001F, records by U+001E; no quoting
// is applied, so a note text holding those characters splits wrongly.
//
// The hidden notes are the alt_id values of the main database's HiddenItems
// rows of kind "Note".
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace items {

// The store below a home folder.
std::filesystem::path notes_store_path(const std::filesystem::path& home);

// The notes query: six columns per note (id "x-coredata://<store uuid>/
// ICNote/p<key>", title, the first 200 characters of the snippet, the
// folder's title or "Notes", creation and modification time as UTC
// "YYYY-MM-DD HH:MM:SS" or empty), newest modification first, at most 5,500.
// Notes in "Recently Deleted", password-protected, marked for deletion or
// without a title are left out.
extern const std::string_view kNotesQuery;

// One record of the query's output.
struct NoteRow {
  std::string id;
  std::string title;
  std::string snippet;
  std::string folder;
  std::string created;
  std::string modified;
};

// Runs `program` ("sqlite3" on the PATH) over the store with the query.
// Fails when it cannot start, exits with another status than 0, or prints
// output that is not UTF-8.
sorvane::Result<std::string> run_notes_query(const std::filesystem::path& store,
                                             const std::string& program = "sqlite3");

// The records of the output: split at U+001E, each trimmed of whitespace and
// skipped when empty, split at U+001F; a record of fewer than six fields is
// skipped.
std::vector<NoteRow> parse_note_rows(std::string_view output);

// A time column ("2024-05-01 10:20:30", UTC) as seconds since the Unix epoch:
// blanks become "T", "Z" is appended, and the result is read as an RFC 3339
// date-time; 0 when it does not read as one.
std::int64_t note_time(std::string_view column);

// The alt_id values of the hidden items of kind "Note", read under the
// connection's lock (waiting for it). An empty cell, a statement that cannot
// be prepared or a row that cannot be read end the reading with what was
// collected so far; it never fails.
std::unordered_set<std::string> load_hidden_alt_ids(const mdb::ConnectionCell& main_db);

}  // namespace items
