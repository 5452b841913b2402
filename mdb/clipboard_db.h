#pragma once
// clipboard.db, the clipboard history: the one encrypted database. SQLCipher
// encrypts every page under a key made once per user account and kept in the
// user's key store (account "mbfzxro-be", service "com.vantrel.macos"). The
// key is 64 letters and digits and goes to SQLCipher as a passphrase; it is
// never written to a file, a log or a command line.
//
// Which key is used:
//   stored item of 64 letters/digits      that key (nothing is stored)
//   the store says there is no such item  a new key, stored; clipboard.db
//   and there is no clipboard.db          is made under it
//   anything else: the store is locked,   no key: this run keeps its history
//   out of reach or refuses, the stored   in a database in memory (the same
//   value is unusable, the item is        schema), one line on standard error
//   missing but clipboard.db exists, or   says why, and clipboard.db and its
//   a new key could not be stored         companion files are not touched
//
// When the key does not open the file (the journal-mode probe fails with
// SQLITE_NOTADB) the file is reset: clipboard.db and its -wal, -journal and
// -shm files are moved aside under one time-stamped name
// ("clipboard.db.unreadable-<UTC time>"), so no history is destroyed and no
// log written under the old key is ever applied to the new file, and an empty
// database is made under the current key. Any other probe or WAL failure
// (a busy file, say) prints its line and keeps the file.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "mdb/connection.h"
#include "mdb/init_context.h"
#include "platform/key_store.h"

namespace mdb {

inline constexpr std::string_view kClipboardDbFile = "clipboard.db";
inline constexpr std::string_view kClipboardKeyAccount = "mbfzxro-be";
inline constexpr std::string_view kClipboardKeyService = "com.vantrel.macos";
inline constexpr std::size_t kClipboardKeyLength = 64;
inline constexpr std::string_view kResetSuffix = ".unreadable-";

// Whether the connection keeps the history in memory, not in clipboard.db.
bool holds_history_in_memory(const Connection& connection);

// Keys a new connection; must come before any statement that reads the file.
// The key's bytes go to sqlite3_key (the passphrase form), so the key is
// never part of an SQL text.
DbResult<void> set_db_key(Connection& connection, std::string_view key);

// Opens (creating when missing), keys and prepares clipboard.db in the
// application-data folder, which the main database has already made. The
// error is the text that ends start-up.
sorvane::Result<Connection> init_clipboard_db(const std::filesystem::path& app_data_dir,
                                              platform::KeyStore& key_store,
                                              const InitContext& context = {});

}  // namespace mdb
