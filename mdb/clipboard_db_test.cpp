/*
 * These tests drive init_clipboard_db through real SQLite files in temporary folders, with a fake
 * key store and captured output standing in for the surroundings of a start. A typical test seeds
 * a history with make_history, sets the store's item and failure switches, runs the start, then
 * reopens the files with contents_of to see what reached the disk. The expectations separate three
 * outcomes: the file is used, the old file is moved aside and a new one begun, or the run stays in
 * memory with the folder untouched. Errors such as a locked database must not be taken for a wrong
 * key.
 */
#include "mdb/clipboard_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "mdb/db_key.h"
#include "mdb/test_support.h"
#include "platform/fake_key_store.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;
using testing::files_in;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::columns_of;
using testing::indexes_of;
using testing::one_value;
using testing::rows_of;
using testing::schema_objects;
using testing::TempDir;

using testing::Output;

// The connection to `path` keyed with `key` (none: unkeyed), when that key
// reads the file; std::nullopt when it does not.
std::optional<Connection> open_with(const fs::path& path, std::optional<std::string> key) {
  // Setting a key does not prove it right, because the file is first decrypted when a page is
  // read. The query on sqlite_master forces that read, so a wrong key gives std::nullopt here. The
  // open itself creates a missing file, so callers that care must check for the file first.
  auto connection = Connection::open(path);
  if (!connection) return std::nullopt;
  if (key && !set_db_key(*connection, *key).ok()) return std::nullopt;
  if (!connection->execute("SELECT count(*) FROM sqlite_master").ok()) return std::nullopt;
  return std::move(connection).value();
}

// A failed open returns a marker row instead of an empty list. Otherwise a check with IsEmpty
// would pass for a file the key cannot read.
std::vector<std::string> contents_of(const fs::path& path, const std::string& key) {
  auto connection = open_with(path, key);
  if (!connection) return {"<key does not open the file>"};
  return rows_of(*connection, "SELECT content FROM ClipboardItems ORDER BY id");
}

// Files in `dir` whose names start with "clipboard.db.unreadable-".
std::vector<fs::path> set_aside(const fs::path& dir) {
  // The prefix also matches companion files, such as a -wal file beside a moved database, so
  // callers that expect exactly one entry rule those out too.
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    if (entry.path().filename().string().rfind("clipboard.db.unreadable-", 0) == 0) {
      found.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

// The error_code overload does not throw on a file system error; such a path counts as absent.
bool present_file(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The key is generated on the first call and kept for the whole process, so a history written by
// make_history can be opened later by any test here.
const std::string& old_key() {
  static const std::string key = generate_db_key(kClipboardKeyLength);
  return key;
}

// A history made by an earlier start under old_key(): one row, "old copy".
void make_history(const fs::path& dir) {
  // The store is local, so the caller's own store starts without this item and its call count is
  // unaffected. The connection closes on return; as the last one on a WAL database it normally
  // checkpoints, which puts the row in clipboard.db itself. A failed ASSERT here leaves only this
  // helper, not the calling test.
  platform::FakeKeyStore store;
  store.put(kClipboardKeyAccount, kClipboardKeyService, old_key());
  Output output;
  auto db = init_clipboard_db(dir, store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('old copy', 'text', 1)").ok());
}

// With neither a file nor a stored key, the start must build the complete schema. The exact lists
// make an added, dropped or reordered column fail here, so a schema change has to update them as
// well.
TEST(ClipboardDbTest, FreshFileHasTheHistoryTableItsIndexAndWal) {
  TempDir dir;
  platform::FakeKeyStore store;
  Output output;
  auto db = init_clipboard_db(dir.path(), store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();

  EXPECT_EQ(one_value(*db, "PRAGMA journal_mode"), "wal");
  // A negative cache_size counts KiB rather than pages, so the limit does not vary with the page
  // size.
  EXPECT_EQ(one_value(*db, "PRAGMA cache_size"), "-64000");
  EXPECT_EQ(one_value(*db, "PRAGMA foreign_keys"), "1");
  EXPECT_THAT(schema_objects(*db), ElementsAre("table ClipboardItems", "index idx_uat"));
  EXPECT_THAT(columns_of(*db, "ClipboardItems"),
              ElementsAreArray(std::vector<std::string>{"id INTEGER PRIMARY KEY",
                                                        "content TEXT",
                                                        "rich_text_content TEXT",
                                                        "ocr_text TEXT",
                                                        "name TEXT",
                                                        "source TEXT",
                                                        "source_app_id TEXT",
                                                        "domain TEXT",
                                                        "webpage TEXT",
                                                        "link INTEGER NOT NULL DEFAULT 0",
                                                        "syntax TEXT",
                                                        "type TEXT NOT NULL",
                                                        "pinned INTEGER NOT NULL DEFAULT 0",
                                                        "deleted INTEGER NOT NULL DEFAULT 0",
                                                        "link_resolved INTEGER NOT NULL DEFAULT 0",
                                                        "uat INTEGER NOT NULL",
                                                        "file_type TEXT",
                                                        "file_path TEXT",
                                                        "file_width INTEGER",
                                                        "file_height INTEGER",
                                                        "og_desc TEXT",
                                                        "og_image TEXT",
                                                        "og_title TEXT",
                                                        "favicon TEXT",
                                                        "category_id INTEGER"}));
  EXPECT_THAT(indexes_of(*db, "ClipboardItems"), ElementsAre("idx_uat (uat DESC)"));
  // The column list above shows only "INTEGER PRIMARY KEY", so AUTOINCREMENT has to be looked for
  // in the stored SQL. It keeps the ids of deleted rows from being given out again.
  EXPECT_THAT(one_value(*db, "SELECT sql FROM sqlite_master WHERE name = 'ClipboardItems'"),
              HasSubstr("id INTEGER PRIMARY KEY AUTOINCREMENT"));
  // Comparing the whole text also proves that nothing else was printed.
  EXPECT_EQ(output.out.str(), "uat index created successfully\n");
  EXPECT_EQ(output.err.str(), "");
}

const std::string& other_key() {
  static const std::string key = generate_db_key(kClipboardKeyLength);
  return key;
}

// Where the history of the start goes.
enum class FileKey {
  Old,        // clipboard.db under old_key(), the history's own key
  StoredNow,  // clipboard.db under the key the store holds after the start
  Memory,     // a database in memory; the folder is left exactly as it was
};

// Each row sets up one combination of stored item, existing file and store failure, then checks
// the same things: where the new row went, whether the item changed, and whether the old file was
// moved. The common rule is that a key which cannot be had or used leads to memory, while a
// well-formed key that fails to open the file leads to a reset.
TEST(ClipboardDbTest, KeyChoiceOverTheKeyStore) {
  struct Case {
    const char* name;
    std::optional<std::string> item;  // the stored value before the start
    bool history = false;             // an earlier history under old_key()
    bool get_unavailable = false;
    bool store_unavailable = false;
    std::size_t stores;  // store calls made
    bool item_replaced;  // the stored item changed
    bool reset;          // the old history was moved aside
    FileKey file_key;
  };
  const std::string& k = old_key();
  // Values follow the field order of Case. For "file, item deleted" they read: no item, a history,
  // a working store, 0 store calls, no replacement, no reset, Memory. A newly made key could not
  // open that history, so none is stored. For "store refuses to store" the count is 1, since the
  // attempt is counted although it fails, and the run then falls back to memory.
  const std::vector<Case> cases = {
      {"no item, no file", std::nullopt, false, false, false, 1, true, false, FileKey::StoredNow},
      {"item, no file", k, false, false, false, 0, false, false, FileKey::Old},
      {"item and its file", k, true, false, false, 0, false, false, FileKey::Old},
      {"item with a trailing newline", k + "\n", true, false, false, 0, false, false, FileKey::Old},
      {"item that does not open the file", other_key(), true, false, false, 0, false, true, FileKey::StoredNow},
      {"file, item deleted", std::nullopt, true, false, false, 0, false, false, FileKey::Memory},
      {"store unreachable, no file", std::nullopt, false, true, false, 0, false, false, FileKey::Memory},
      {"store unreachable, item and file", k, true, true, false, 0, false, false, FileKey::Memory},
      {"store refuses to store", std::nullopt, false, false, true, 1, false, false, FileKey::Memory},
      {"stored value is no key", std::string("short"), true, false, false, 0, false, false, FileKey::Memory},
      {"stored value has a symbol", std::string(63, 'a') + "-", false, false, false, 0, false, false, FileKey::Memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.history) make_history(dir.path());
    // The snapshot is taken after the history is made and before the start, so the Memory rows can
    // compare the folder byte for byte.
    const auto before = files_in(dir.path());
    platform::FakeKeyStore store;
    if (c.item) store.put(kClipboardKeyAccount, kClipboardKeyService, *c.item);
    store.get_unavailable = c.get_unavailable;
    store.store_unavailable = c.store_unavailable;

    Output output;
    {
      // The connection lives only in this scope, so the checks further down see what is on disk
      // after it has closed.
      auto db = init_clipboard_db(dir.path(), store, output.context());
      ASSERT_TRUE(db.ok()) << db.error();
      EXPECT_EQ(holds_history_in_memory(*db), c.file_key == FileKey::Memory);
      // WAL needs a file, so SQLite reports "memory" as the journal mode of an in-memory database.
      EXPECT_EQ(one_value(*db, "PRAGMA journal_mode"), c.file_key == FileKey::Memory ? "memory" : "wal");
      EXPECT_THAT(schema_objects(*db), ElementsAre("table ClipboardItems", "index idx_uat"));
      EXPECT_EQ(one_value(*db, "PRAGMA cache_size"), "-64000");
      EXPECT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('new copy', 'text', 2)").ok());
    }

    EXPECT_EQ(store.store_count(), c.stores);
    const std::string* item = store.find(kClipboardKeyAccount, kClipboardKeyService);
    // Only "no item, no file" sets this. The new key's value is not known in advance, so its
    // length is checked, and that it is not old_key().
    if (c.item_replaced) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->size(), kClipboardKeyLength);
      EXPECT_NE(*item, k);
    } else if (c.item) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(*item, *c.item) << "the stored item is left as it was";
    } else {
      EXPECT_EQ(item, nullptr);
    }

    const fs::path file = dir.path() / "clipboard.db";
    switch (c.file_key) {
      case FileKey::Old:
        // "item, no file" has no earlier row, so only the new one is expected; with a history both
        // rows must be there, in id order.
        EXPECT_THAT(contents_of(file, k), ElementsAreArray(c.history ? std::vector<std::string>{"old copy", "new copy"}
                                                                     : std::vector<std::string>{"new copy"}));
        break;
      case FileKey::StoredNow:
        ASSERT_NE(item, nullptr);
        // This covers a key made during the start as well as a reset, where the stored key is kept
        // and opens the new file. Either way the old row must not appear.
        EXPECT_THAT(contents_of(file, *item), ElementsAre("new copy"));
        break;
      case FileKey::Memory:
        // The comparison comes before open_with below, which opens the same file for writing and
        // could change the folder.
        EXPECT_EQ(files_in(dir.path()), before) << "names and bytes unchanged";
        EXPECT_THAT(output.err.str(), HasSubstr("clipboard history kept in memory this run: "));
        break;
    }
    // Without this check open_with would create a missing file, and a new empty database opens
    // without a key, so the expectation would fail in Memory rows that began with no file.
    if (present_file(file)) {
      EXPECT_FALSE(open_with(file, std::nullopt)) << "the file is encrypted";
    }

    const auto aside = set_aside(dir.path());
    // The moved file must still open under its original key with its row intact, so a reset loses
    // no data.
    if (c.reset) {
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_THAT(contents_of(aside[0], k), ElementsAre("old copy")) << "history kept aside";
      EXPECT_THAT(output.err.str(), HasSubstr("JOURNAL_ERR: file is encrypted or is not a database"));
      EXPECT_THAT(output.err.str(), HasSubstr("WAL_ERR: "));
    } else {
      EXPECT_THAT(aside, IsEmpty());
      EXPECT_THAT(output.err.str(), Not(HasSubstr("JOURNAL_ERR")));
    }
    EXPECT_THAT(output.out.str(), HasSubstr("uat index created successfully"));

    // The key is never printed.
    EXPECT_THAT(output.all(), Not(HasSubstr(k)));
    // Only an item of key length is searched for. A value like "short" could turn up in an
    // ordinary message.
    if (item && item->size() == kClipboardKeyLength) {
      EXPECT_THAT(output.all(), Not(HasSubstr(*item)));
    }
  }
}

// An unavailable key store says nothing about whether the key is right. Two starts therefore run
// in memory and must leave the database and its log byte-identical, and a third start with the key
// back must find both rows.
TEST(ClipboardDbTest, AnUnreadableKeyLeavesTheHistoryAndItsLogForTheNextStart) {
  // The newest row of the earlier start is only in the -wal file.
  TempDir before, dir;
  make_history(before.path());
  {
    // The writer has to stay open until the copy is done. Closing the last connection would
    // checkpoint the log into clipboard.db and remove the -wal file.
    auto writer = open_with(before.path() / "clipboard.db", old_key());
    ASSERT_TRUE(writer);
    // With automatic checkpoints off, the inserted row stays in the log.
    ASSERT_TRUE(writer->execute("PRAGMA wal_autocheckpoint=0").ok());
    ASSERT_TRUE(
        writer->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('in the log', 'text', 2)").ok());
    // The -shm file is left out because SQLite rebuilds that index from the log.
    for (const char* name : {"clipboard.db", "clipboard.db-wal"}) {
      fs::copy_file(before.path() / name, dir.path() / name);
    }
  }
  const auto history = files_in(dir.path());
  // Guards the setup: with an empty log, the later checks would not show that the log is
  // preserved.
  ASSERT_GT(history.at("clipboard.db-wal").size(), 0u);

  platform::FakeKeyStore store;
  store.put(kClipboardKeyAccount, kClipboardKeyService, old_key());
  store.get_unavailable = true;  // a locked keyring
  // The second pass shows that "this run" from the first was not kept: its table begins empty
  // again.
  for (int run = 0; run < 2; ++run) {
    Output output;
    auto db = init_clipboard_db(dir.path(), store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems"), IsEmpty());
    ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('this run', 'text', 3)").ok());
    EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems"), ElementsAre("this run"));
  }
  EXPECT_EQ(files_in(dir.path()), history);
  // Storing a new key here would overwrite the one key that opens the history.
  EXPECT_EQ(store.store_count(), 0u);

  store.get_unavailable = false;  // the keyring is unlocked again
  Output output;
  auto db = init_clipboard_db(dir.path(), store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_FALSE(holds_history_in_memory(*db));
  EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems ORDER BY id"), ElementsAre("old copy", "in the log"));
  EXPECT_EQ(output.err.str(), "");
}

// Opening an existing history must be repeatable without errors or a reset. The index message is
// expected even though the index is already there.
TEST(ClipboardDbTest, ASecondStartWithTheRightKeyChangesNothing) {
  TempDir dir;
  make_history(dir.path());
  platform::FakeKeyStore store;
  store.put(kClipboardKeyAccount, kClipboardKeyService, old_key());
  Output output;
  auto db = init_clipboard_db(dir.path(), store, output.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems"), ElementsAre("old copy"));
  EXPECT_EQ(output.err.str(), "");
  EXPECT_EQ(output.out.str(), "uat index created successfully\n");
  EXPECT_THAT(set_aside(dir.path()), IsEmpty());
}

TEST(ClipboardDbTest, AResetKeepsTheLogWithTheOldHistory) {
  // A start that ended without a checkpoint: the newest row is only in the
  // -wal file, written under the old key. It must end up with the old
  // history, never in the new file.
  TempDir before, dir;
  make_history(before.path());
  {
    // This connection must outlive the copy below, since closing it would fold the log into the
    // main file.
    auto writer = open_with(before.path() / "clipboard.db", old_key());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute("PRAGMA wal_autocheckpoint=0").ok());
    ASSERT_TRUE(
        writer->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('in the log', 'text', 2)").ok());
    for (const char* name : {"clipboard.db", "clipboard.db-wal"}) {
      fs::copy_file(before.path() / name, dir.path() / name);
    }
  }
  ASSERT_GT(fs::file_size(dir.path() / "clipboard.db-wal"), 0u);

  platform::FakeKeyStore store;  // a key that does not open the file
  store.put(kClipboardKeyAccount, kClipboardKeyService, other_key());
  Output output;
  {
    auto db = init_clipboard_db(dir.path(), store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_THAT(rows_of(*db, "SELECT content FROM ClipboardItems"), IsEmpty());
  }
  const auto aside = set_aside(dir.path());
  ASSERT_EQ(aside.size(), 1u);
  // Finding "in the log" proves that the log was kept with the database it belongs to, as the main
  // file alone holds just "old copy".
  EXPECT_THAT(contents_of(aside[0], old_key()), ElementsAre("old copy", "in the log"));
  // An empty result also proves that the new file opens under other_key(), because a failed open
  // would give the marker row.
  EXPECT_THAT(contents_of(dir.path() / "clipboard.db", other_key()), IsEmpty());
}

// The stored key is right here and the file is merely locked. The start must fail with an error
// instead of treating the lock as an unreadable file and moving the history away.
TEST(ClipboardDbTest, ABusyFileIsNotReset) {
  TempDir dir;
  make_history(dir.path());
  auto holder = open_with(dir.path() / "clipboard.db", old_key());
  ASSERT_TRUE(holder);
  // In WAL mode BEGIN EXCLUSIVE alone still lets other connections read. Exclusive locking mode
  // shuts them out, so the start meets "database is locked".
  ASSERT_TRUE(holder->execute("PRAGMA locking_mode=EXCLUSIVE").ok());
  ASSERT_TRUE(holder->execute("BEGIN EXCLUSIVE").ok());

  platform::FakeKeyStore store;
  store.put(kClipboardKeyAccount, kClipboardKeyService, old_key());
  Output output;
  auto db = init_clipboard_db(dir.path(), store, output.context());
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error(), StartsWith("FAILED TO RUN CLIPBOARD MIG: "));
  EXPECT_THAT(output.err.str(), HasSubstr("JOURNAL_ERR: database is locked"));
  EXPECT_THAT(set_aside(dir.path()), IsEmpty());

  // After the commit the holder can still read the old row, so the failed start did not damage the
  // history.
  ASSERT_TRUE(holder->execute("COMMIT").ok());
  EXPECT_THAT(rows_of(*holder, "SELECT content FROM ClipboardItems"), ElementsAre("old copy"));
  EXPECT_EQ(store.store_count(), 0u);
}

// Failures that have nothing to do with the key: a path that cannot be opened, a table that cannot
// be created and an index that cannot be created. The first two end the start with an error; the
// last is only printed.
TEST(ClipboardDbTest, InjectedFailures) {
  platform::FakeKeyStore store;
  store.put(kClipboardKeyAccount, kClipboardKeyService, old_key());
  {
    SCOPED_TRACE("clipboard.db is a directory");
    TempDir dir;
    fs::create_directory(dir.path() / "clipboard.db");
    Output output;
    auto db = init_clipboard_db(dir.path(), store, output.context());
    ASSERT_FALSE(db.ok());
    EXPECT_THAT(db.error(), StartsWith("cannot open clipboard.db: "));
  }
  struct Case {
    const char* name;
    std::string seed;
    std::string fatal;     // empty: start-up goes on
    std::string err_line;  // printed on standard error
  };
  // SQLite keeps tables and indexes in one namespace, so each seed blocks the creation of the
  // object whose name it takes.
  const std::vector<Case> cases = {
      {"an index holds the table's name", "CREATE INDEX ClipboardItems ON Decoy (x)",
       "FAILED TO RUN CLIPBOARD MIG: ", ""},
      {"a table holds the index's name", "CREATE TABLE idx_uat (x)", "", "Failed to create index: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      auto seed = Connection::open(dir.path() / "clipboard.db");
      ASSERT_TRUE(seed.ok());
      // The seed file uses the same key as the store. Otherwise the start would fail to read it
      // and never reach the name clash.
      ASSERT_TRUE(set_db_key(*seed, old_key()).ok());
      // Decoy gives the first seed a table to put its index on.
      ASSERT_TRUE(seed->execute("CREATE TABLE Decoy (x)").ok());
      ASSERT_TRUE(seed->execute(c.seed).ok());
    }
    Output output;
    auto db = init_clipboard_db(dir.path(), store, output.context());
    if (c.fatal.empty()) {
      ASSERT_TRUE(db.ok()) << db.error();
      EXPECT_THAT(output.out.str(), Not(HasSubstr("uat index created successfully")));
    } else {
      ASSERT_FALSE(db.ok());
      EXPECT_THAT(db.error(), StartsWith(c.fatal));
    }
    if (!c.err_line.empty()) {
      EXPECT_THAT(output.err.str(), HasSubstr(c.err_line));
    }
  }
}

}  // namespace
}  // namespace mdb
