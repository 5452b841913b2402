/*
 * Prepares SQL on a connection and binds typed values to it in order; run() builds on bound() to
 * execute the statement and count the changed rows.
 */
#include "realms/realm_statements.h"

namespace realms {

mdb::DbResult<mdb::Statement> bound(mdb::Connection& db, std::string_view sql,
                                    const std::vector<StatementValue>& values) {
  auto statement = db.prepare(sql);
  if (!statement) return statement;
  // SQLite numbers parameters from 1, so values[0] goes to ?1.
  int index = 1;
  for (const StatementValue& value : values) {
    mdb::DbResult<void> done = sorvane::ok();
    if (auto* text = std::get_if<std::string>(&value)) done = statement->bind_text(index, *text);
    if (auto* optional = std::get_if<std::optional<std::string>>(&value)) {
      done = statement->bind_optional_text(index, *optional);
    }
    if (auto* number = std::get_if<std::int64_t>(&value)) done = statement->bind_int(index, *number);
    if (!done) return done.take_err();
    ++index;
  }
  return statement;
}

mdb::DbResult<int> run(mdb::Connection& db, std::string_view sql, const std::vector<StatementValue>& values) {
  auto statement = bound(db, sql, values);
  if (!statement) return statement.take_err();
  SORVANE_TRY(statement->run());
  // Read straight after the run, because SQLite keeps this count per connection and the next
  // INSERT, UPDATE or DELETE replaces it.
  return sqlite3_changes(db.raw());
}

}  // namespace realms
