/*
 * Reads a database's journal mode and switches it to write-ahead logging if needed, reporting
 * failures instead of stopping.
 */
#include "mdb/journal_mode.h"

namespace mdb {

DbResult<std::string> probe_journal_mode(Connection& connection) {
  SORVANE_ASSIGN_OR_RETURN(auto statement, connection.prepare("PRAGMA journal_mode"));
  SORVANE_ASSIGN_OR_RETURN(auto row, statement.step());
  // Code 0 marks a failure found here, not by SQLite.
  if (!row) return sorvane::err(DbError{0, "Query returned no rows"});
  return statement.row().column_text(0);
}

// SQLite answers with the mode now in force. An in-memory database answers "memory" without an
// error, so success means only that the statement ran.
DbResult<void> set_wal_mode(Connection& connection) { return connection.execute("PRAGMA journal_mode='WAL'"); }

JournalReport ensure_wal_mode(Connection& connection, const JournalMessages& messages, const InitContext& context) {
  JournalReport report;
  // Stands in when the probe fails, so the switch is still tried.
  std::string mode = "delete";
  if (auto probed = probe_journal_mode(connection)) {
    mode = *probed;
  } else {
    *context.err << messages.probe_failed << probed.error().message << std::endl;
    report.probe_error = probed.error();
  }
  if (mode == "wal") return report;

  report.switch_attempted = true;
  if (auto switched = set_wal_mode(connection); !switched) {
    *context.err << messages.wal_failed << switched.error().message << std::endl;
    report.wal_error = switched.error();
  }
  return report;
}

}  // namespace mdb
