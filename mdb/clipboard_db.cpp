#include "mdb/clipboard_db.h"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "mdb/db_key.h"
#include "mdb/journal_mode.h"
#include "platform/log.h"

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

constexpr std::string_view kCreateUatIndex =
    "CREATE INDEX IF NOT EXISTS idx_uat ON ClipboardItems (uat DESC)";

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

sorvane::Result<Connection> open_keyed(const fs::path& path, std::string_view key,
                                       const InitContext& context) {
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

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

// Moves the database and its companion files aside under one new name.
// Returns false, with clipboard.db still in place, when the database cannot
// be moved or a log that would be replayed into a new file cannot be moved.
bool move_aside(const fs::path& path) {
  const std::string stem = path.string() + std::string(kResetSuffix) + utc_stamp();
  fs::path aside = stem;
  for (int n = 2; present(aside) || present(with_suffix(aside, "-wal")) ||
                  present(with_suffix(aside, "-journal"));
       ++n) {
    aside = stem + "-" + std::to_string(n);
  }

  std::error_code ec;
  // The logs first: a -wal or hot -journal left beside a new clipboard.db
  // would be replayed into it.
  std::vector<std::string_view> moved;
  for (std::string_view log : {"-wal", "-journal"}) {
    if (!present(with_suffix(path, log))) continue;
    fs::rename(with_suffix(path, log), with_suffix(aside, log), ec);
    if (ec) {
      for (std::string_view back : moved) {
        fs::rename(with_suffix(aside, back), with_suffix(path, back), ec);
      }
      return false;
    }
    moved.push_back(log);
  }
  fs::rename(path, aside, ec);
  if (ec) {
    for (std::string_view back : moved) {
      fs::rename(with_suffix(aside, back), with_suffix(path, back), ec);
    }
    return false;
  }
  // The shared-memory index only describes a log; without one it is rebuilt,
  // so a copy that cannot be moved is removed instead.
  if (present(with_suffix(path, "-shm"))) {
    fs::rename(with_suffix(path, "-shm"), with_suffix(aside, "-shm"), ec);
    if (ec) fs::remove(with_suffix(path, "-shm"), ec);
  }
  return true;
}

// clipboard.db keyed with `key`; a file the key does not open is moved aside
// and made afresh.
sorvane::Result<Connection> open_file(const fs::path& path, std::string_view key,
                                      const InitContext& context) {
  auto connection = open_keyed(path, key, context);
  if (!connection) return connection;

  // The probe is the first statement that reads the file, so a key that does
  // not fit shows here as "file is not a database".
  const JournalReport report = ensure_wal_mode(*connection, {"JOURNAL_ERR: ", "WAL_ERR: "}, context);
  if (report.probe_error && report.probe_error->primary_code() == SQLITE_NOTADB) {
    // Close first so that nothing of the old connection touches the files
    // while they move.
    connection->close();
    const bool reset = move_aside(path);
    connection = open_keyed(path, key, context);
    if (!connection) return connection;
    // There is no second reset. When the file could not be moved, the
    // unreadable file stays and the table step ends start-up.
    if (reset) ensure_wal_mode(*connection, {"JOURNAL_ERR_2: ", "WAL_ERR_2: "}, context);
  }
  return connection;
}

// A database in memory for this run's history; the folder is not touched.
sorvane::Result<Connection> open_in_memory(std::string_view reason, const InitContext& context) {
  *context.err << "clipboard history kept in memory this run: " << reason << std::endl;
  auto connection = Connection::open(kInMemory, context.busy_timeout);
  if (!connection) {
    return sorvane::err(std::string(kCannotOpen) + ": " + connection.error().message);
  }
  if (auto fk = connection->enable_foreign_keys(); !fk) {
    return sorvane::err(std::string(kCannotOpen) + ": " + fk.error().message);
  }
  return std::move(connection).value();
}

}  // namespace

bool holds_history_in_memory(const Connection& connection) {
  const char* file = sqlite3_db_filename(connection.raw(), "main");
  return file == nullptr || *file == '\0';
}

DbResult<void> set_db_key(Connection& connection, std::string_view key) {
  const int rc = sqlite3_key(connection.raw(), key.data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) return sorvane::err(connection.last_error());
  return sorvane::ok();
}

sorvane::Result<Connection> init_clipboard_db(const fs::path& app_data_dir,
                                              platform::KeyStore& key_store,
                                              const InitContext& context) {
  const fs::path path = app_data_dir / kClipboardDbFile;
  const KeyChoice choice = obtain_key(key_store, path);
  auto connection = choice.reason.empty() ? open_file(path, choice.key, context)
                                          : open_in_memory(choice.reason, context);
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

}  // namespace mdb
