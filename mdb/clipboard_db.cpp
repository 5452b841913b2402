#include "mdb/clipboard_db.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mdb/databases.h"
#include "mdb/db_key.h"
#include "mdb/journal_mode.h"
#include "mdb/set_aside.h"
#include "platform/log.h"
#include "platform/named_thread.h"
#include "runtime/required.h"
#include "sorvane-common/thread_safety.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotOpen = "cannot open clipboard.db";
constexpr std::string_view kCannotKey = "failed to set SQLCipher key";
constexpr std::string_view kInMemory = ":memory:";

constexpr std::string_view kCreateClipboardItems =
    "CREATE TABLE IF NOT EXISTS ClipboardItems ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "content TEXT, "
    "rich_text_content TEXT, "
    "ocr_text TEXT, "
    "name TEXT, "
    "source TEXT, "
    "source_app_id TEXT, "
    "domain TEXT, "
    "webpage TEXT, "
    "link INTEGER NOT NULL DEFAULT 0, "
    "syntax TEXT, "
    "type TEXT NOT NULL, "
    "pinned INTEGER NOT NULL DEFAULT 0, "
    "deleted INTEGER NOT NULL DEFAULT 0, "
    "link_resolved INTEGER NOT NULL DEFAULT 0, "
    "uat INTEGER NOT NULL, "
    "file_type TEXT, "
    "file_path TEXT, "
    "file_width INTEGER, "
    "file_height INTEGER, "
    "og_desc TEXT, "
    "og_image TEXT, "
    "og_title TEXT, "
    "favicon TEXT, "
    "category_id INTEGER)";

constexpr std::string_view kCreateUatIndex = "CREATE INDEX IF NOT EXISTS idx_uat ON ClipboardItems (uat DESC)";

// A cache of 64,000 KiB.
constexpr std::string_view kCacheSize = "PRAGMA cache_size = -64000";

bool is_usable_key(std::string_view key) {
  if (key.size() != kClipboardKeyLength) return false;
  for (char c : key) {
    if (kKeyAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The key for clipboard.db, or why this run keeps its history in memory.
struct KeyChoice {
  std::string key;     // set when the file is used
  std::string reason;  // set when the history stays in memory
};

KeyChoice obtain_key(platform::KeyStore& store, const fs::path& path) {
  auto stored = store.get(kClipboardKeyAccount, kClipboardKeyService);
  if (stored) {
    const std::string_view key = trim(*stored);
    if (is_usable_key(key)) return {std::string(key), {}};
    // A value that is no key of ours is left in place: overwriting it would
    // lose it for good.
    return {{}, "the stored key is not a database key"};
  }
  // A store that is locked or out of reach may still hold the key of the
  // existing file: nothing is made, and the file is not touched.
  if (!stored.error().not_found()) {
    return {{}, "the key store is out of reach: " + stored.error().detail};
  }
  // A file without its key is kept as it is: the item may come back (another
  // keyring, a restored one), and a new key would never read it.
  if (present(path)) return {{}, "the key store holds no key for the existing clipboard.db"};
  std::string key = generate_db_key(kClipboardKeyLength);
  // A key the store did not keep would make a file no later run can read.
  if (auto kept = store.store(kClipboardKeyAccount, kClipboardKeyService, key); !kept) {
    return {{}, "the key store did not keep a new key: " + kept.error().detail};
  }
  return {std::move(key), {}};
}

sorvane::Result<Connection> open_keyed(const fs::path& path, std::string_view key, const InitContext& context) {
  auto connection = Connection::open(path, context.busy_timeout);
  if (!connection) {
    return sorvane::err(std::string(kCannotOpen) + ": " + connection.error().message);
  }
  if (auto keyed = set_db_key(*connection, key); !keyed) {
    return sorvane::err(std::string(kCannotKey) + ": " + keyed.error().message);
  }
  if (auto fk = connection->enable_foreign_keys(); !fk) {
    return sorvane::err(std::string(kCannotOpen) + ": " + fk.error().message);
  }
  return std::move(connection).value();
}

// clipboard.db keyed with `key`; a file the key does not open is moved aside
// and made afresh.
sorvane::Result<Connection> open_file(const fs::path& path, std::string_view key, const InitContext& context) {
  auto connection = open_keyed(path, key, context);
  if (!connection) return connection;

  // The probe is the first statement that reads the file, so a key that does
  // not fit shows here as "file is not a database".
  const JournalReport report = ensure_wal_mode(*connection, {"JOURNAL_ERR: ", "WAL_ERR: "}, context);
  if (report.probe_error && report.probe_error->primary_code() == SQLITE_NOTADB) {
    // Close first so that nothing of the old connection touches the files
    // while they move.
    connection->close();
    const auto aside = move_database_aside(path);
    if (aside) {
      if (context.set_aside) context.set_aside(path, *aside);
    } else {
      *context.err << "cannot set clipboard.db aside: " << aside.error() << std::endl;
    }
    connection = open_keyed(path, key, context);
    if (!connection) return connection;
    // There is no second reset. When the file could not be moved, the
    // unreadable file stays and the table step ends start-up.
    if (aside) ensure_wal_mode(*connection, {"JOURNAL_ERR_2: ", "WAL_ERR_2: "}, context);
  }
  return connection;
}

constexpr std::string_view kInMemoryLine = "clipboard history kept in memory this run: ";

sorvane::Result<Connection> open_memory(const InitContext& context) {
  auto connection = Connection::open(kInMemory, context.busy_timeout);
  if (!connection) {
    return sorvane::err(std::string(kCannotOpen) + ": " + connection.error().message);
  }
  if (auto fk = connection->enable_foreign_keys(); !fk) {
    return sorvane::err(std::string(kCannotOpen) + ": " + fk.error().message);
  }
  return std::move(connection).value();
}

// A database in memory for this run's history; the folder is not touched.
sorvane::Result<Connection> open_in_memory(std::string_view reason, const InitContext& context) {
  *context.err << kInMemoryLine << reason << std::endl;
  return open_memory(context);
}

// The history's table, its index and the cache size on a new connection.
sorvane::Result<Connection> prepare_history(sorvane::Result<Connection> connection, const InitContext& context) {
  if (!connection) return connection;
  if (auto created = connection->execute(kCreateClipboardItems); !created) {
    return sorvane::err("FAILED TO RUN CLIPBOARD MIG: " + created.error().message);
  }
  if (auto indexed = connection->execute(kCreateUatIndex); indexed) {
    platform::log_stream(platform::LogLevel::Info, *context.out) << "uat index created successfully" << std::endl;
  } else {
    *context.err << "Failed to create index: " << indexed.error().message << std::endl;
  }
  if (auto cached = connection->execute(kCacheSize); !cached) {
    *context.err << "Failed to set cache_size: " << cached.error().message << std::endl;
  }
  return connection;
}

// ---- the key that comes after the start

sorvane::Mutex key_wait_mutex;
ClipboardKeyWait key_wait_settings GUARDED_BY(key_wait_mutex);

ClipboardKeyWait current_key_wait() {
  sorvane::MutexLock lock(key_wait_mutex);
  return key_wait_settings;
}

// The connection of the history that awaits its key (there is at most one).
std::atomic<sqlite3*> waiting_history{nullptr};

struct StatementFree {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFree>;

sorvane::Result<StatementPtr> prepare_raw(const Connection& connection, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection.raw(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return sorvane::err(std::string(sqlite3_errmsg(connection.raw())));
  }
  return StatementPtr(statement);
}

// The history awaiting its key: in memory, its ids counted on from the
// time in milliseconds. An earlier run's ids in clipboard.db stay below
// that (they count up from 1, or from an earlier such start, and no one
// copies a thousand times a second), so the rows keep their ids when they
// move into the file.
sorvane::Result<Connection> open_waiting_history(const InitContext& context) {
  auto connection = prepare_history(open_memory(context), context);
  if (!connection) return connection;
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  if (auto based = connection->execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('ClipboardItems', " +
                                       std::to_string(now_ms) + ")");
      !based) {
    return sorvane::err(std::string(kCannotOpen) + ": " + based.error().message);
  }
  waiting_history.store(connection->raw());
  platform::log_stream(platform::LogLevel::Info, *context.out)
      << "the key store has not answered yet: the clipboard history waits for its key in memory" << std::endl;
  return connection;
}

// Writes every row of `from`'s history into `to`'s, in one transaction, with
// its id unless an id as high is already taken there (then `to` numbers
// them). Gives the number of rows.
sorvane::Result<std::size_t> write_rows(const Connection& from, Connection& to) {
  SORVANE_ASSIGN_OR_RETURN(auto lowest, prepare_raw(from, "SELECT min(id) FROM ClipboardItems"));
  if (sqlite3_step(lowest.get()) != SQLITE_ROW || sqlite3_column_type(lowest.get(), 0) == SQLITE_NULL) {
    return std::size_t{0};
  }
  SORVANE_ASSIGN_OR_RETURN(auto taken, prepare_raw(to, "SELECT EXISTS (SELECT 1 FROM ClipboardItems WHERE id >= ?)"));
  sqlite3_bind_int64(taken.get(), 1, sqlite3_column_int64(lowest.get(), 0));
  if (sqlite3_step(taken.get()) != SQLITE_ROW) return sorvane::err(std::string(sqlite3_errmsg(to.raw())));
  const bool keep_ids = sqlite3_column_int(taken.get(), 0) == 0;

  SORVANE_ASSIGN_OR_RETURN(auto rows, prepare_raw(from, "SELECT * FROM ClipboardItems ORDER BY id"));
  std::string names, places;
  std::vector<int> columns;
  for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
    const std::string name = sqlite3_column_name(rows.get(), i);
    if (name == "id" && !keep_ids) continue;
    names += (names.empty() ? "\"" : ", \"") + name + "\"";
    places += places.empty() ? "?" : ", ?";
    columns.push_back(i);
  }
  SORVANE_ASSIGN_OR_RETURN(auto insert,
                           prepare_raw(to, "INSERT INTO ClipboardItems (" + names + ") VALUES (" + places + ")"));
  if (auto began = to.execute("BEGIN IMMEDIATE"); !began) return sorvane::err(began.error().message);
  std::size_t written = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    for (std::size_t place = 0; place < columns.size(); ++place) {
      sqlite3_bind_value(insert.get(), static_cast<int>(place + 1), sqlite3_column_value(rows.get(), columns[place]));
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE) break;
    sqlite3_reset(insert.get());
    ++written;
  }
  if (rc != SQLITE_DONE) {
    std::string error = sqlite3_errmsg(rc == SQLITE_ROW ? to.raw() : from.raw());
    (void)to.execute("ROLLBACK");
    return sorvane::err(std::move(error));
  }
  if (auto committed = to.execute("COMMIT"); !committed) {
    (void)to.execute("ROLLBACK");
    return sorvane::err(committed.error().message);
  }
  return written;
}

// The cell once the start has filled it.
std::shared_ptr<SharedConnection> filled(ConnectionCell& cell) {
  for (;;) {
    if (auto shared = cell.get()) return shared;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// On the key's thread, once the key store has answered after the start went
// on without it.
void take_late_key(const KeyChoice& choice, const fs::path& path, std::chrono::milliseconds busy_timeout,
                   const ClipboardKeyWait& settings) {
  std::ostream& out = *settings.out;
  std::ostream& err = *settings.err;
  const InitContext context{&out, &err, busy_timeout, settings.set_aside};
  auto stay_in_memory = [&](std::string_view reason) {
    err << kInMemoryLine << reason << std::endl;
    waiting_history.store(nullptr);
    if (settings.not_saved) settings.not_saved();
  };
  if (!choice.reason.empty()) return stay_in_memory(choice.reason);
  auto file = prepare_history(open_file(path, choice.key, context), context);
  if (!file) return stay_in_memory(file.error());

  auto shared = filled(runtime::required(settings.cell, "ClipboardKeyWait::cell"));
  auto history = shared->lock();
  if (history->raw() != waiting_history.load()) return stay_in_memory("the history was replaced meanwhile");
  auto written = write_rows(*history, *file);
  if (!written) return stay_in_memory("the copies made meanwhile were not written to clipboard.db: " + written.error());
  *history = std::move(*file);
  waiting_history.store(nullptr);
  platform::log_stream(platform::LogLevel::Info, out)
      << "clipboard.db opened when its key came; " << *written << " copies made meanwhile written to it" << std::endl;
}

// What the start hears from the key store within its wait.
struct KeyAnswer {
  sorvane::Mutex mutex;
  std::condition_variable came;
  std::optional<KeyChoice> choice GUARDED_BY(mutex);
  bool start_went_on GUARDED_BY(mutex) = false;
};

// The key store's answer, or none when it did not come within the wait;
// then the answer is taken on the key's thread when it comes.
std::optional<KeyChoice> await_key(platform::KeyStore& store, const fs::path& path,
                                   std::chrono::milliseconds busy_timeout) {
  const ClipboardKeyWait settings = current_key_wait();
  auto answer = std::make_shared<KeyAnswer>();
  auto ask = [answer, &store, path, busy_timeout, settings] {
    KeyChoice choice = obtain_key(store, path);
    {
      sorvane::MutexLock lock(answer->mutex);
      if (!answer->start_went_on) {
        answer->choice = std::move(choice);
        answer->came.notify_all();
        return;
      }
    }
    take_late_key(choice, path, busy_timeout, settings);
  };
  auto thread = platform::start_thread({"clipboard-key", 0}, ask);
  if (!thread) return obtain_key(store, path);  // no thread to spare: the start waits
  thread->detach();
  sorvane::MutexLock lock(answer->mutex);
  if (answer->came.wait_for(lock.native(), settings.wait,
                            [&]() REQUIRES(answer->mutex) { return answer->choice.has_value(); })) {
    return std::move(answer->choice);
  }
  answer->start_went_on = true;
  return std::nullopt;
}

}  // namespace

bool holds_history_in_memory(const Connection& connection) {
  if (awaits_clipboard_key(connection)) return false;
  const char* file = sqlite3_db_filename(connection.raw(), "main");
  return file == nullptr || *file == '\0';
}

DbResult<void> set_db_key(Connection& connection, std::string_view key) {
  const int rc = sqlite3_key(connection.raw(), key.data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) return sorvane::err(connection.last_error());
  return sorvane::ok();
}

bool awaits_clipboard_key(const Connection& connection) {
  return connection.raw() != nullptr && connection.raw() == waiting_history.load();
}

void set_clipboard_key_wait(ClipboardKeyWait wait) {
  sorvane::MutexLock lock(key_wait_mutex);
  key_wait_settings = std::move(wait);
}

sorvane::Result<Connection> init_clipboard_db(const fs::path& app_data_dir, platform::KeyStore& key_store,
                                              const InitContext& context) {
  const fs::path path = app_data_dir / kClipboardDbFile;
  const auto choice = await_key(key_store, path, context.busy_timeout);
  if (!choice) return open_waiting_history(context);
  return prepare_history(
      choice->reason.empty() ? open_file(path, choice->key, context) : open_in_memory(choice->reason, context),
      context);
}

}  // namespace mdb
