#pragma once
// One SQLite connection (SQLCipher build) and its prepared statements.
//
// Connection::open gives the settings every database of the program shares:
// read-write, the file created when missing, and a busy timeout (a statement
// that meets another connection's lock retries for that long before failing).
// Foreign keys are off by default in this library build; the database
// initialisers switch them on (enable_foreign_keys) right after keying.
//
// Statements bind positional parameters (?1, ?2, ... or ?) and read the
// current row by column index or by column name.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mdb/db_error.h"
#include "mdb/sqlite.h"
#include "sorvane-common/result.h"

namespace mdb {

template <class T>
using DbResult = sorvane::Result<T, DbError>;

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A view on the current row of a statement; valid until the statement steps,
// resets or ends.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  std::string_view column_name(int index) const;
  std::optional<int> column_index(std::string_view name) const;

  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int index) const;
  bool is_null(int index) const { return column_type(index) == SQLITE_NULL; }
  std::int64_t column_int(int index) const;
  double column_real(int index) const;
  std::string column_text(int index) const;  // also the bytes of a blob

  // Typed reads by column name. A missing column, NULL where a value is
  // needed, or a value of another storage class gives an error naming the
  // column. The optional forms read NULL as std::nullopt.
  DbResult<std::int64_t> get_int(std::string_view name) const;
  DbResult<double> get_real(std::string_view name) const;
  DbResult<std::string> get_text(std::string_view name) const;
  DbResult<std::optional<std::int64_t>> get_optional_int(std::string_view name) const;
  DbResult<std::optional<std::string>> get_optional_text(std::string_view name) const;

 private:
  DbResult<int> index_of(std::string_view name) const;
  DbError type_error(int index, const char* wanted) const;

  sqlite3_stmt* stmt_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1. Text and blobs are copied.
  DbResult<void> bind_int(int index, std::int64_t value);
  DbResult<void> bind_real(int index, double value);
  DbResult<void> bind_text(int index, std::string_view value);
  DbResult<void> bind_blob(int index, std::string_view bytes);
  DbResult<void> bind_null(int index);
  DbResult<void> bind_optional_text(int index, const std::optional<std::string>& value);

  // true while a row is available (read it with row()), false when done.
  DbResult<bool> step();
  // Steps to the end, discarding rows.
  DbResult<void> run();
  // Back to the first step, keeping the bindings.
  void reset();

  Row row() const { return Row(stmt_); }
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DbResult<void> checked(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Read-write, created when missing, with the given busy timeout.
  static DbResult<Connection> open(const std::filesystem::path& path,
                                   std::chrono::milliseconds busy_timeout = kBusyTimeout);
  // Read-only, without the library's own mutex (the caller's lock guards it).
  static DbResult<Connection> open_read_only(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // One statement without parameters, run to its end.
  DbResult<void> execute(std::string_view sql);
  DbResult<Statement> prepare(std::string_view sql);
  DbResult<void> enable_foreign_keys();

  std::int64_t last_insert_rowid() const;
  // The library's last error on this connection.
  DbError last_error() const;
  sqlite3* raw() const { return db_; }
  void close();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  static DbResult<Connection> open_with_flags(const std::filesystem::path& path, int flags);

  sqlite3* db_ = nullptr;
};

// The error of the last call on `db` (or of a failed open).
DbError last_error_of(sqlite3* db);

}  // namespace mdb
