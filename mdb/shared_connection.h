#pragma once
// SharedConnection: one open connection and the mutex that guards it. Whoever
// holds the mutex has the connection to itself. The mutex is not re-entrant
// (locking it twice on one thread deadlocks) and never poisoned: a holder
// that fails releases it on the way out and the next user proceeds.
//
// ConnectionCell: a process-wide write-once cell holding a reference-counted
// SharedConnection. It is empty until start-up fills it and is never emptied
// or replaced afterwards; a filled cell is published under its own lock, so a
// thread that sees the handle sees the complete connection.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "mdb/connection.h"

namespace mdb {

// What users answer when a cell is still empty, and when one try finds the
// connection's mutex held.
inline constexpr std::string_view kDatabaseNotInitialized = "Database not initialized";
inline constexpr std::string_view kDatabaseLocked = "Database is currently locked";

class SharedConnection {
 public:
  explicit SharedConnection(Connection connection) : connection_(std::move(connection)) {}

  // Holds the mutex for its lifetime and gives access to the connection.
  class Guard {
   public:
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_; }
    Connection& connection() const { return *connection_; }

   private:
    friend class SharedConnection;
    Guard(std::unique_lock<std::timed_mutex> lock, Connection* connection)
        : lock_(std::move(lock)), connection_(connection) {}
    std::unique_lock<std::timed_mutex> lock_;
    Connection* connection_;
  };

  // Waits until the mutex is free, without a time limit.
  Guard lock();
  // Takes the mutex only if it is free at this moment.
  std::optional<Guard> try_lock();
  // Takes the mutex when it comes free within `limit`.
  std::optional<Guard> try_lock_for(std::chrono::milliseconds limit);

 private:
  std::timed_mutex mutex_;
  Connection connection_;
};

class ConnectionCell {
 public:
  // Fills the cell. A cell that is already filled keeps its first connection
  // and the call answers false.
  bool set(std::shared_ptr<SharedConnection> connection);
  // The connection, or null while the cell is empty.
  std::shared_ptr<SharedConnection> get() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<SharedConnection> value_;
};

}  // namespace mdb
