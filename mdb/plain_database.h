#pragma once
// The opening procedure shared by the two databases without a key
// (vantrel.db and deduziva.db): make sure the application-data folder exists,
// open the file with the common connection settings and foreign keys on, then
// probe the journal mode and switch to WAL. The schema is each database's own.
//
// A file the program cannot use is set aside and made afresh, once: when a
// schema step fails because the file is not a database or is damaged
// (SQLITE_NOTADB, SQLITE_CORRUPT) or because its tables cannot be brought to
// this program's schema (SQLITE_ERROR: a name taken by another kind of
// object, a column an index needs is missing), the connection is closed, the
// file moves aside with its -wal, -journal and -shm files (set_aside.h), a
// line on the context's error stream names both paths, the context's
// set_aside hears of it, and a new file is made. Any other failure (the file
// cannot be opened, is busy, the disk is full) leaves the file where it is
// and ends start-up with a text that names the file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mdb/connection.h"
#include "mdb/init_context.h"
#include "mdb/journal_mode.h"

namespace mdb {

// The fixed text that ends start-up when either file cannot be opened.
inline constexpr std::string_view kCannotCreateDatabase = "cannot create Vantrel database";

struct PlainDatabase {
  std::string_view file_name;     // "vantrel.db"
  std::string_view folder_error;  // "INIT_DB_ERR_A: "
  JournalMessages journal;
};

// One schema statement and the fixed text that ends start-up when it fails.
struct SchemaStep {
  std::string_view sql;
  std::string_view fatal_text;
};

// Runs `sql`; a failure gives "<fatal_text>: <error>" with the library's code.
DbResult<void> run_schema_step(Connection& connection, const SchemaStep& step);

// Whether a failure of a schema step means the file itself is unusable (see
// above), rather than the moment or the machine.
bool leaves_file_unusable(const DbError& error);

// Prepares a database's schema on an open connection.
using SchemaSetup = std::function<DbResult<void>(Connection&)>;

// The open connection with its schema, or the text that ends start-up
// ("<fixed text>: <error>", and the file's path for a file that is there).
sorvane::Result<Connection> open_plain_database(const std::filesystem::path& app_data_dir,
                                                const PlainDatabase& database, const InitContext& context,
                                                const SchemaSetup& schema);

}  // namespace mdb
