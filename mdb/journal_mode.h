#pragma once
// The journal-mode probe and the switch to write-ahead logging that every
// database goes through when it is opened. WAL mode persists in the file, so
// a database that already answers "wal" is left alone.

#include <optional>
#include <string>
#include <string_view>

#include "mdb/connection.h"
#include "mdb/init_context.h"

namespace mdb {

// The prefixes of the two lines printed on standard error.
struct JournalMessages {
  std::string_view probe_failed;  // e.g. "JOURNAL_ERR: "
  std::string_view wal_failed;    // e.g. "WAL_ERR: "
};

// PRAGMA journal_mode, read as one text value.
DbResult<std::string> probe_journal_mode(Connection& connection);

// PRAGMA journal_mode='WAL'; the row it answers with is ignored.
DbResult<void> set_wal_mode(Connection& connection);

struct JournalReport {
  std::optional<DbError> probe_error;  // set when the probe failed
  bool switch_attempted = false;       // false when the probe answered "wal"
  std::optional<DbError> wal_error;    // set when the switch failed
};

// Probes the mode (a failed probe prints its line and counts as "delete") and
// switches to WAL unless the mode is exactly "wal" (a failed switch prints its
// line). Nothing here stops start-up; the report tells the caller what
// happened.
JournalReport ensure_wal_mode(Connection& connection, const JournalMessages& messages, const InitContext& context);

}  // namespace mdb
