#pragma once
// The opening procedure shared by the two databases without a key
// (vantrel.db and deduziva.db): make sure the application-data folder exists,
// open the file with the common connection settings and foreign keys on, then
// probe the journal mode and switch to WAL. The schema is each database's own.

#include <filesystem>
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

// The open connection, or the text that ends start-up ("<fixed text>: <error>").
sorvane::Result<Connection> open_plain_database(const std::filesystem::path& app_data_dir,
                                                const PlainDatabase& database,
                                                const InitContext& context);

// One schema statement and the fixed text that ends start-up when it fails.
struct SchemaStep {
  std::string_view sql;
  std::string_view fatal_text;
};

// Runs `sql`; a failure gives "<fatal_text>: <error>".
sorvane::Result<void> run_schema_step(Connection& connection, const SchemaStep& step);

}  // namespace mdb
