#include "mdb/plain_database.h"

#include <fcntl.h>
#include <unistd.h>

namespace mdb {

namespace fs = std::filesystem;

sorvane::Result<Connection> open_plain_database(const fs::path& app_data_dir,
                                                const PlainDatabase& database,
                                                const InitContext& context) {
  const fs::path path = app_data_dir / database.file_name;

  std::error_code ec;
  const bool folder_exists = fs::exists(app_data_dir, ec);
  if (ec) {
    const std::string line = std::string(database.folder_error) + ec.message();
    *context.out << line << std::endl;
    return sorvane::err(line);
  }
  // Only the folder itself is made; missing parents are a broken set-up.
  if (!folder_exists && !fs::create_directory(app_data_dir, ec) && ec) {
    return sorvane::err(std::string(database.folder_error) + ec.message());
  }

  // An empty file first; when this fails the open below creates it anyway.
  if (!fs::exists(path, ec)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }

  auto connection = Connection::open(path, context.busy_timeout);
  if (!connection) {
    return sorvane::err(std::string(kCannotCreateDatabase) + ": " + connection.error().message);
  }
  if (auto fk = connection->enable_foreign_keys(); !fk) {
    return sorvane::err(std::string(kCannotCreateDatabase) + ": " + fk.error().message);
  }
  ensure_wal_mode(*connection, database.journal, context);
  return std::move(connection).value();
}

sorvane::Result<void> run_schema_step(Connection& connection, const SchemaStep& step) {
  if (auto done = connection.execute(step.sql); !done) {
    return sorvane::err(std::string(step.fatal_text) + ": " + done.error().message);
  }
  return sorvane::ok();
}

}  // namespace mdb
