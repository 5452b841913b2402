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
// realm database, the clipboard database; each fills its cell. A failure
// stops the program with its fixed text followed by ": " and the error.
struct OpenedDatabases {
  bool clipboard_in_memory = false;  // the key could not be read: nothing is saved
};
OpenedDatabases open_databases(platform::KeyStore& key_store, const InitContext& context = {});

}  // namespace mdb
