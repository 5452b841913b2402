#pragma once
// The program's database connections, each in a process-wide write-once cell:
//
//   MAIN_DB        vantrel.db      init_main_db
//   REALM_DB       deduziva.db     init_realm_db
//   CLIPBOARD_DB   clipboard.db    init_clipboard_db (keyed)
//   SHORTCUTS_DB   the read-only Apple Shortcuts store, filled by the setup
//                  when the store exists and opens
//
// Every use of a database takes its connection's mutex first and holds it
// until its statements are done. The mutexes are independent; no code holds
// two of them at once. Connections are never closed by the program.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mdb/init_context.h"
#include "mdb/shared_connection.h"
#include "platform/key_store.h"

namespace mdb {

inline ConnectionCell MAIN_DB;
inline ConnectionCell REALM_DB;
inline ConnectionCell CLIPBOARD_DB;
inline ConnectionCell SHORTCUTS_DB;

// The four cells, as the setup hands them to the subsystems.
struct Databases {
  ConnectionCell& main = MAIN_DB;
  ConnectionCell& realm = REALM_DB;
  ConnectionCell& clipboard = CLIPBOARD_DB;
  ConnectionCell& shortcuts = SHORTCUTS_DB;
};

// The start-up step that opens the three databases, in this fixed order: the
// main database (it makes the application-data folder when missing), the
// realm database, the clipboard database; each fills its cell. A file that
// cannot be used is set aside and made afresh (plain_database.h; clipboard.db
// when its key does not open it); finish() lists those. Any other failure stops the program with its fixed text
// followed by ": " and the error.
//
// Opening clipboard.db derives its key from the passphrase, which takes about
// a tenth of a second, so start_opening_databases fills the first two cells
// and opens clipboard.db on a thread of its own while the rest of the start
// goes on; finish() waits for it, writes the lines it printed (held until
// then, so nothing interleaves) and fills CLIPBOARD_DB or stops the program.
// The key store must outlive the DatabasesOpening (dropped unfinished, it
// still waits for the thread), the context's streams its finish().
// open_databases does both steps at once.
// A database file that could not be used and was moved aside, a new one
// made in its place (plain_database.h).
struct SetAsideDatabase {
  std::filesystem::path file;
  std::filesystem::path aside;
};

struct OpenedDatabases {
  bool clipboard_in_memory = false;         // the key could not be read: nothing is saved
  std::vector<SetAsideDatabase> set_aside;  // in the order of the opening
};

// The toast's words for a database that was set aside.
std::string set_aside_notice(const SetAsideDatabase& set_aside);

class DatabasesOpening {
 public:
  DatabasesOpening(platform::KeyStore& key_store, const InitContext& context);
  DatabasesOpening(const DatabasesOpening&) = delete;
  DatabasesOpening& operator=(const DatabasesOpening&) = delete;
  ~DatabasesOpening();  // waits for the clipboard's open

  OpenedDatabases finish();

 private:
  struct Clipboard;
  InitContext context_;
  std::vector<SetAsideDatabase> set_aside_;
  std::unique_ptr<Clipboard> clipboard_;
};

DatabasesOpening start_opening_databases(platform::KeyStore& key_store, const InitContext& context = {});
OpenedDatabases open_databases(platform::KeyStore& key_store, const InitContext& context = {});

}  // namespace mdb
