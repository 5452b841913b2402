/*
 * Gives out the connection only inside a Guard that owns the mutex, whichever way the lock was
 * taken; a failed try yields an empty optional.
 */
#include "mdb/shared_connection.h"

namespace mdb {

SharedConnection::Guard SharedConnection::lock() {
  // The guard keeps plain references to this object's mutex and connection, so the
  // SharedConnection must outlive it.
  return Guard(std::unique_lock<std::timed_mutex>(mutex_), &connection_);
}

std::optional<SharedConnection::Guard> SharedConnection::try_lock() {
  std::unique_lock<std::timed_mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return Guard(std::move(lock), &connection_);
}

std::optional<SharedConnection::Guard> SharedConnection::try_lock_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::timed_mutex> lock(mutex_, limit);
  if (!lock.owns_lock()) return std::nullopt;
  return Guard(std::move(lock), &connection_);
}

bool ConnectionCell::set(std::shared_ptr<SharedConnection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null is refused too, since a null value is what marks the cell as empty.
  if (value_ || !connection) return false;
  value_ = std::move(connection);
  return true;
}

std::shared_ptr<SharedConnection> ConnectionCell::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return value_;
}

}  // namespace mdb
