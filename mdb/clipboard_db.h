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
// ("clipboard.db.unreadable-<UTC time>", set_aside.h), so no history is
// destroyed and no log written under the old key is ever applied to the new
// file, the context's set_aside hears of it, and an empty database is made
// under the current key. Any other probe or WAL failure
// (a busy file, say) prints its line and keeps the file.
//
// The start does not wait on a key store that takes its time: a keyring
// locked behind an unlock prompt, a first start whose store prompts to make a
// login keyring, a service that does not answer. When the key's answer has
// not come within ClipboardKeyWait::wait, the history starts in a database in
// memory that awaits its key, and the answer is awaited on a thread of its
// own ("clipboard-key"). When the key comes, clipboard.db is opened under it
// (as above), the rows of the waiting database are written into it, and the
// connection in the cell becomes the file's; the rows keep their ids, so work
// started on a row meanwhile (its link preview, say) still finds it. When no
// key comes, the line above says why and `not_saved` runs: the history stays
// in memory for the run.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string_view>

#include "mdb/connection.h"
#include "mdb/init_context.h"
#include "mdb/shared_connection.h"
#include "platform/key_store.h"

namespace mdb {

inline constexpr std::string_view kClipboardDbFile = "clipboard.db";
inline constexpr std::string_view kClipboardKeyAccount = "mbfzxro-be";
inline constexpr std::string_view kClipboardKeyService = "com.vantrel.macos";
inline constexpr std::size_t kClipboardKeyLength = 64;

// Whether the connection keeps the history in memory for the whole run, not
// in clipboard.db. A history that awaits its key is not.
bool holds_history_in_memory(const Connection& connection);

// Whether the connection is the history in memory that awaits its key.
bool awaits_clipboard_key(const Connection& connection);

// How a start that cannot wait for the key goes on. The key store given to
// init_clipboard_db must outlive a late answer: the program keeps its own for
// the whole run.
struct ClipboardKeyWait {
  // How long the start waits for the key store's answer.
  std::chrono::milliseconds wait{1000};
  // The cell the start fills with the waiting database, where a late key's
  // connection replaces it; a start that may go on without the key sets it.
  ConnectionCell* cell = nullptr;
  // Runs on the key's thread when no key came: the history is not saved.
  std::function<void()> not_saved;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // Runs on the key's thread when the key that came does not open
  // clipboard.db and the file was set aside (InitContext::set_aside).
  std::function<void(const std::filesystem::path& file, const std::filesystem::path& aside)> set_aside = nullptr;
};

// Replaces the settings for the next init_clipboard_db (process-wide).
void set_clipboard_key_wait(ClipboardKeyWait wait);

// Keys a new connection; must come before any statement that reads the file.
// The key's bytes go to sqlite3_key (the passphrase form), so the key is
// never part of an SQL text.
DbResult<void> set_db_key(Connection& connection, std::string_view key);

// Opens (creating when missing), keys and prepares clipboard.db in the
// application-data folder, which the main database has already made. The
// error is the text that ends start-up.
sorvane::Result<Connection> init_clipboard_db(const std::filesystem::path& app_data_dir, platform::KeyStore& key_store,
                                              const InitContext& context = {});

}  // namespace mdb
