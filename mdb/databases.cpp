#include "mdb/databases.h"

#include <memory>
#include <string>

#include "mdb/clipboard_db.h"
#include "mdb/main_db.h"
#include "mdb/realm_db.h"
#include "platform/paths.h"
#include "platform/program_stop.h"

namespace mdb {
namespace {

std::filesystem::path app_data_dir_or_stop(std::string_view failure_prefix) {
  auto dir = platform::paths().app_data_dir();
  if (!dir) platform::stop_program(std::string(failure_prefix) + dir.error());
  return *dir;
}

void fill(ConnectionCell& cell, sorvane::Result<Connection> connection) {
  if (!connection) platform::stop_program(connection.error());
  cell.set(std::make_shared<SharedConnection>(std::move(connection).value()));
}

}  // namespace

OpenedDatabases open_databases(platform::KeyStore& key_store, const InitContext& context) {
  fill(MAIN_DB, init_main_db(app_data_dir_or_stop("INIT_DB_ERR_A: "), context));
  fill(REALM_DB, init_realm_db(app_data_dir_or_stop("DEDUZIVA_DB_ERR_A: "), context));
  fill(CLIPBOARD_DB, init_clipboard_db(app_data_dir_or_stop("cannot build app-data path: "),
                                       key_store, context));
  return {holds_history_in_memory(*CLIPBOARD_DB.get()->lock())};
}

}  // namespace mdb
