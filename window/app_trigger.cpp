/*
 * Looks up an application's realm with one prepared query, turning every failure along the way
 * into an empty result.
 */
#include "window/app_trigger.h"

namespace window {

std::optional<std::string> app_trigger_realm(mdb::ConnectionCell& realm_db, const std::string& app_id) {
  auto shared = realm_db.get();
  if (!shared) return std::nullopt;
  // Declared before the statement, so the statement is destroyed while the lock is still held.
  auto db = shared->lock();
  auto statement = db->prepare(kAppTriggerQuery);
  if (!statement || !statement->bind_text(1, app_id)) return std::nullopt;
  auto row = statement->step();
  // A failed step and a step without a row end alike.
  if (!row || !*row) return std::nullopt;
  auto id = statement->row().get_text("realm_id");
  if (!id) return std::nullopt;
  return std::move(*id);
}

}  // namespace window
