/*
 * A thin layer over the SQLite C API that turns return codes into DbResult values and ties handles
 * to object lifetimes. Connection opens the database and prepares SQL, Statement binds values and
 * steps, and Row reads the columns of the current row. Connection and Statement can be moved, and
 * each finalises or closes what it holds when destroyed. SQLite keeps its error details on the
 * connection, so they are fetched before cleanup calls that could replace them.
 */
#include "mdb/connection.h"

#include <utility>

namespace mdb {

// SQLite leaves the handle null when it cannot allocate one, so that case gets a fixed
// out-of-memory error. Otherwise call this right after the failure, because later calls on the
// handle overwrite the message.
DbError last_error_of(sqlite3* db) {
  if (db == nullptr) return DbError{SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM)};
  return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// ---- Row ----

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// A null name becomes an empty view, since building a string_view from a null pointer is
// undefined. The view points into memory owned by the statement and must not outlive it.
std::string_view Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

// The match is exact and case-sensitive, so "UAT" does not find "uat". If two columns share a
// name, the first wins.
std::optional<int> Row::column_index(std::string_view name) const {
  for (int i = 0, n = column_count(); i < n; ++i) {
    if (column_name(i) == name) return i;
  }
  return std::nullopt;
}

int Row::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

// No type check: SQLite converts, so NULL reads as 0. The get_ methods check the type first.
std::int64_t Row::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

double Row::column_real(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Row::column_text(int index) const {
  // Ask for the bytes first, then their length, as the library requires.
  const void* bytes =
      column_type(index) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, index) : sqlite3_column_text(stmt_, index);
  const int length = sqlite3_column_bytes(stmt_, index);
  // NULL and an empty value both give an empty string here; callers that must tell them apart test
  // for NULL beforehand.
  if (bytes == nullptr || length <= 0) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Code 0 marks an error raised by this layer and not by SQLite.
DbResult<int> Row::index_of(std::string_view name) const {
  if (auto index = column_index(name)) return *index;
  return sorvane::err(DbError{0, "Invalid column name: " + std::string(name)});
}

// Example: text in column 2, "uat", read as an integer gives "Invalid column type Text at index:
// 2, name: uat (expected Integer)".
DbError Row::type_error(int index, const char* wanted) const {
  return DbError{0, "Invalid column type " + std::string(storage_class_name(column_type(index))) +
                        " at index: " + std::to_string(index) + ", name: " + std::string(column_name(index)) +
                        " (expected " + wanted + ")"};
}

// Nothing is converted: the text '5' is an error, and so is NULL.
DbResult<std::int64_t> Row::get_int(std::string_view name) const {
  SORVANE_ASSIGN_OR_RETURN(auto index, index_of(name));
  if (column_type(index) != SQLITE_INTEGER) return sorvane::err(type_error(index, "Integer"));
  return column_int(index);
}

DbResult<double> Row::get_real(std::string_view name) const {
  SORVANE_ASSIGN_OR_RETURN(auto index, index_of(name));
  const int type = column_type(index);
  // Integers are accepted because they convert to a real, so a stored 3 reads as 3.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    return sorvane::err(type_error(index, "Real"));
  }
  return column_real(index);
}

DbResult<std::string> Row::get_text(std::string_view name) const {
  SORVANE_ASSIGN_OR_RETURN(auto index, index_of(name));
  if (column_type(index) != SQLITE_TEXT) return sorvane::err(type_error(index, "Text"));
  return column_text(index);
}

// Only NULL gives an empty optional. An unknown column or another type is still an error.
DbResult<std::optional<std::int64_t>> Row::get_optional_int(std::string_view name) const {
  SORVANE_ASSIGN_OR_RETURN(auto index, index_of(name));
  if (is_null(index)) return std::optional<std::int64_t>();
  if (column_type(index) != SQLITE_INTEGER) return sorvane::err(type_error(index, "Integer"));
  return std::optional<std::int64_t>(column_int(index));
}

DbResult<std::optional<std::string>> Row::get_optional_text(std::string_view name) const {
  SORVANE_ASSIGN_OR_RETURN(auto index, index_of(name));
  // NULL and '' stay distinct: the first gives no value, the second an empty string.
  if (is_null(index)) return std::optional<std::string>();
  if (column_type(index) != SQLITE_TEXT) return sorvane::err(type_error(index, "Text"));
  return std::optional<std::string>(column_text(index));
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // On self-assignment, finalising first would destroy the statement being kept.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// Finalising a null pointer does nothing, so a moved-from statement can be destroyed.
Statement::~Statement() { sqlite3_finalize(stmt_); }

DbResult<void> Statement::checked(int rc) {
  if (rc == SQLITE_OK) return sorvane::ok();
  return sorvane::err(last_error_of(db_));
}

// Parameter indexes start at 1. A statement that has been stepped must be reset before it is bound
// again.
DbResult<void> Statement::bind_int(int index, std::int64_t value) {
  return checked(sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind_real(int index, double value) {
  return checked(sqlite3_bind_double(stmt_, index, value));
}

DbResult<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before step.
  // A view with a null data pointer binds NULL, not ''.
  return checked(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind_blob(int index, std::string_view bytes) {
  return checked(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

DbResult<void> Statement::bind_null(int index) { return checked(sqlite3_bind_null(stmt_, index)); }

DbResult<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

// True means a row is ready, false that the statement has finished. On failure the error is copied
// before the reset, which can change the connection's error state.
DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError error = last_error_of(db_);
  sqlite3_reset(stmt_);
  return sorvane::err(std::move(error));
}

DbResult<void> Statement::run() {
  for (;;) {
    SORVANE_ASSIGN_OR_RETURN(auto more, step());
    if (!more) return sorvane::ok();
  }
}

// Bound values survive a reset. Its return code only repeats an error that step has already
// reported.
void Statement::reset() { sqlite3_reset(stmt_); }

// ---- Connection ----

DbResult<Connection> Connection::open_with_flags(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // A failed open usually still yields a handle. It carries the message and must be closed, in
  // that order.
  if (rc != SQLITE_OK) {
    DbError error = last_error_of(db);
    sqlite3_close_v2(db);
    return sorvane::err(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
  auto connection = open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) return connection;
  // With a timeout, a locked database is retried for that long before SQLITE_BUSY is returned.
  sqlite3_busy_timeout(connection->raw(), static_cast<int>(busy_timeout.count()));
  return connection;
}

DbResult<Connection> Connection::open_read_only(const std::filesystem::path& path) {
  // A missing file is an error here, as nothing may be created. NOMUTEX means the connection must
  // not be used by two threads at once, and no busy timeout is set.
  return open_with_flags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // close_v2 defers the close until every statement is finalised.
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminating zero. Only the first statement in the
  // text is compiled.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sorvane::err(last_error_of(db_));
  }
  // Empty text or a lone comment compiles successfully but yields no statement.
  if (stmt == nullptr) return sorvane::err(DbError{SQLITE_MISUSE, "no statement in the SQL text"});
  return Statement(db_, stmt);
}

DbResult<void> Connection::execute(std::string_view sql) {
  SORVANE_ASSIGN_OR_RETURN(auto statement, prepare(sql));
  return statement.run();
}

// This setting belongs to the connection, not the file, and SQLite ignores it inside a
// transaction.
DbResult<void> Connection::enable_foreign_keys() { return execute("PRAGMA foreign_keys=ON"); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

DbError Connection::last_error() const { return last_error_of(db_); }

}  // namespace mdb
