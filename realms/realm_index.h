#pragma once
// Building and changing the realm search indexes (the maps that hold them
// are items/realm_index_maps.h). A realm's index is made afresh from its rows:
// at start for every realm, and after every change of its items through the
// rebuild requests below; it is never read back from disk.
//
//   hydrate_realm_ledger           reconciles the realm's folder ledger
//                                  (realm_ledger.h), reads its item rows
//                                  once under the REALM_DB lock, builds a
//                                  new index after releasing it and installs
//                                  index and reader in the two maps
//   cleanup_realm_index            forgets the realm's index and reader
//   remove_item_from_realm_index   deletes the documents whose id or path is
//                                  a key from the realm's index
//   RealmReindexer                 gathers rebuild requests for a while, then
//                                  rebuilds each requested realm once, on one
//                                  worker thread at a time
//
// Each index write opens its own writer (15,000,000 bytes) and drops it when
// done; the engine allows one writer per index, so a write that meets
// another fails and is reported. The maps are locked one after the other,
// each tried for 100 ms, never while REALM_DB's lock is held.
//
// Lines (out: standard output, err: standard error):
//   out "[realm-sync] Cleaned up index for realm: <id>"
//   out "[realm] No items found for realm: <id>"
//   err "[realm] Database not initialized", "[realm] Search fields not
//       initialized", "[realm] Query prepare failed: <e>", "[realm-G] Failed
//       to create index: <e>", "[realm-G] Failed to create writer: <e>",
//       "[realm] Failed to add: <e>", "[realm] Failed to commit: <e>",
//       "[realm] Failed to create reader: <e>", "[realm-sync] Writer failed
//       for <id>: <e>", "[realm-sync] Commit failed for <id>: <e>"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "items/items.h"
#include "mdb/mdb.h"
#include "realms/realm_documents.h"

namespace realms {

inline constexpr std::uint32_t kRealmWriterBudget = 15'000'000;
inline constexpr std::chrono::milliseconds kRealmGatherDelay{500};

// What the realm index operations work on; tests give their own.
struct RealmIndexContext {
  mdb::ConnectionCell* realm_db = nullptr;  // required
  // SEARCH_FIELDS and the main index that supplies documents.
  const items::ItemIndexCells* cells = &items::item_index_cells();
  items::RealmIndexMaps* maps = &items::realm_index_maps();
  RealmDocContext documents;
  // The folders below which attached drives are mounted; a followed folder
  // below one whose drive folder is missing is kept as it is until the drive
  // is back (realm_ledger.h).
  std::vector<std::filesystem::path> volume_roots;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The program's: REALM_DB, the item index, the maps, the program's document
// context and the system's mount folders.
const RealmIndexContext& program_realm_index_context();

void cleanup_realm_index(const std::string& realm_id, const RealmIndexContext& context);
void hydrate_realm_ledger(const std::string& realm_id, const RealmIndexContext& context);
void remove_item_from_realm_index(const std::string& realm_id, const std::string& key,
                                  const RealmIndexContext& context);

// The realm's item rows in position order (rows that cannot be read are
// skipped), read under the REALM_DB lock; the prepare failure's text.
sorvane::Result<std::vector<RealmItem>> read_realm_item_rows(mdb::Connection& db, const std::string& realm_id);

// Debounced rebuilds. schedule() records the realm (once, however often it
// is asked) and starts the worker thread unless one runs. The worker waits
// (`gather`: 500 ms by default) so that a burst of requests is served by one
// rebuild per realm, takes every recorded realm and rebuilds each; when it is
// done it looks at the record again, so a request that came while it worked
// is served before it ends. At most one worker runs; the state outlives the
// object while a worker still runs.
class RealmReindexer {
 public:
  using Rebuild = std::function<void(const std::string& realm_id)>;
  using Gather = std::function<void()>;
  explicit RealmReindexer(Rebuild rebuild, Gather gather = {});

  void schedule(const std::string& realm_id);
  // Whether a worker runs now.
  bool running() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

// The program's: cleanup_realm_index, then hydrate_realm_ledger, with the
// program's context.
RealmReindexer& program_realm_reindexer();

// Sets schedule_realm_reindex and cleanup_realm_index of the realm hooks to
// the program's reindexer and context.
struct RealmHooks;
void set_realm_index_steps(RealmHooks& hooks);

}  // namespace realms
