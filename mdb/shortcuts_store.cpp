/*
 * Looks for the store first and opens it only if something is there, so a missing file stays apart
 * from one that fails to open.
 */
#include "mdb/shortcuts_store.h"

#include <memory>
#include <system_error>

#include "platform/log.h"

namespace mdb {

std::filesystem::path shortcuts_store_path(const std::filesystem::path& home) {
  return home / "Library" / "Shortcuts" / "Shortcuts.sqlite";
}

bool open_shortcuts_store(const std::filesystem::path& home, ConnectionCell& cell, std::ostream& out) {
  const auto path = shortcuts_store_path(home);
  std::error_code error;
  // With an error code, exists does not throw, and a missing file is a plain false rather than an
  // error.
  const bool exists = std::filesystem::exists(path, error);
  if (error) return false;
  if (!exists) {
    // The usual case on Linux: not a fault.
    platform::log_stream(platform::LogLevel::Info, out) << "Shortcuts database could not be found" << std::endl;
    return false;
  }
  auto connection = Connection::open_read_only(path);
  if (!connection) {
    out << "ERR: Failed to open Shortcuts database: " << connection.error().message << std::endl;
    return false;
  }
  // If the cell was already filled, this answers false and the new connection is dropped.
  return cell.set(std::make_shared<SharedConnection>(std::move(connection).value()));
}

}  // namespace mdb
