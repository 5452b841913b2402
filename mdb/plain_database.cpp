#include "mdb/plain_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "mdb/set_aside.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;

// A failure of the open, with whether setting the file aside would help.
struct OpenFailure {
  std::string text;
  bool unusable_file = false;
};

sorvane::Result<Connection, OpenFailure> open_once(const fs::path& app_data_dir, const PlainDatabase& database,
                                                   const InitContext& context, const SchemaSetup& schema) {
  const fs::path path = app_data_dir / database.file_name;

  std::error_code ec;
  const bool folder_exists = fs::exists(app_data_dir, ec);
  if (ec) {
    const std::string line = std::string(database.folder_error) + ec.message();
    *context.out << line << std::endl;
    return sorvane::err(OpenFailure{line});
  }
  // Only the folder itself is made; missing parents are a broken set-up.
  if (!folder_exists && !fs::create_directory(app_data_dir, ec) && ec) {
    return sorvane::err(OpenFailure{std::string(database.folder_error) + ec.message()});
  }

  // An empty file first; when this fails the open below creates it anyway.
  if (!fs::exists(path, ec)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }

  auto connection = Connection::open(path, context.busy_timeout);
  if (!connection) {
    return sorvane::err(OpenFailure{std::string(kCannotCreateDatabase) + ": " + connection.error().message});
  }
  if (auto fk = connection->enable_foreign_keys(); !fk) {
    return sorvane::err(OpenFailure{std::string(kCannotCreateDatabase) + ": " + fk.error().message});
  }
  ensure_wal_mode(*connection, database.journal, context);
  if (auto prepared = schema(*connection); !prepared) {
    return sorvane::err(OpenFailure{prepared.error().message, leaves_file_unusable(prepared.error())});
  }
  return std::move(connection).value();
}

// A file whose first bytes are not the library's header is no database.
// Seen before the library opens it, its companion files are still as they
// were when they move aside. An empty file is made a database by the open.
bool foreign_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char header[16];
  in.read(header, sizeof header);
  const auto read = in.gcount();
  return read > 0 && (read < static_cast<std::streamsize>(sizeof header) ||
                      std::memcmp(header, "SQLite format 3", sizeof header) != 0);
}

}  // namespace

bool leaves_file_unusable(const DbError& error) {
  const int code = error.primary_code();
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR;
}

sorvane::Result<Connection> open_plain_database(const fs::path& app_data_dir, const PlainDatabase& database,
                                                const InitContext& context, const SchemaSetup& schema) {
  const fs::path path = app_data_dir / database.file_name;
  auto named = [&path](const std::string& text) { return text + " (" + path.string() + ")"; };
  std::string why;
  if (foreign_file(path)) {
    why = "file is not a database";
  } else {
    auto first = open_once(app_data_dir, database, context, schema);
    if (first) return std::move(first).value();
    if (!first.error().unusable_file) return sorvane::err(named(first.error().text));
    why = first.error().text;
  }

  // A failed connection is closed by now: nothing of it touches the files
  // while they move.
  auto aside = move_database_aside(path);
  if (!aside) return sorvane::err(named(why) + "; it cannot be set aside: " + aside.error());
  *context.err << path.string() << " cannot be used (" << why << "); it was moved to " << aside->string()
               << " and a new one is made" << std::endl;
  if (context.set_aside) context.set_aside(path, *aside);
  auto second = open_once(app_data_dir, database, context, schema);
  if (!second) return sorvane::err(named(second.error().text));
  return std::move(second).value();
}

DbResult<void> run_schema_step(Connection& connection, const SchemaStep& step) {
  if (auto done = connection.execute(step.sql); !done) {
    DbError error = std::move(done).error();
    error.message = std::string(step.fatal_text) + ": " + error.message;
    return sorvane::err(std::move(error));
  }
  return sorvane::ok();
}

}  // namespace mdb
