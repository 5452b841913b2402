#pragma once
// A fixture Notes store for tests and benchmarks: the two tables the notes
// query reads, with the given folders and notes, written in one
// transaction.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mdb/connection.h"
#include "mdb/shared_connection.h"

namespace items::test_support {

// Seconds between the Unix epoch and 2001-01-01, the store's epoch.
inline constexpr double kNotesEpoch = 978307200;

struct FixtureFolder {
  int key;
  std::string title;
};

struct FixtureNote {
  int key;
  std::optional<std::string> title;
  std::optional<std::string> snippet = std::nullopt;
  std::optional<int> folder = std::nullopt;
  std::optional<double> created = std::nullopt;   // Unix seconds
  std::optional<double> modified = std::nullopt;  // Unix seconds
  int password_protected = 0;
  int marked_for_deletion = 0;
};

inline constexpr const char* kFixtureStoreUuid = "5F1E2D3C-0000-4000-8000-00000000ABCD";

// Writes the store at `path` (its folders made first); false on a failure.
inline bool write_notes_store(const std::filesystem::path& path, const std::vector<FixtureFolder>& folders,
                              const std::vector<FixtureNote>& notes) {
  std::filesystem::create_directories(path.parent_path());
  auto db = mdb::Connection::open(path);
  if (!db) return false;
  if (!db->execute("CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZTITLE1 VARCHAR, ZSNIPPET "
                   "VARCHAR, ZFOLDER INTEGER, ZTITLE2 VARCHAR, ZCREATIONDATE1 TIMESTAMP, ZMODIFICATIONDATE1 "
                   "TIMESTAMP, ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER)") ||
      !db->execute("CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)") ||
      !db->execute("BEGIN")) {
    return false;
  }
  auto meta = db->prepare("INSERT INTO Z_METADATA (Z_VERSION, Z_UUID) VALUES (1, ?1)");
  if (!meta || !meta->bind_text(1, kFixtureStoreUuid) || !meta->run()) return false;
  auto folder = db->prepare(
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE2, ZISPASSWORDPROTECTED, ZMARKEDFORDELETION) "
      "VALUES (?1, ?2, 0, 0)");
  if (!folder) return false;
  for (const auto& f : folders) {
    folder->reset();
    if (!folder->bind_int(1, f.key) || !folder->bind_text(2, f.title) || !folder->run()) return false;
  }
  auto note = db->prepare(
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZSNIPPET, ZFOLDER, ZCREATIONDATE1, ZMODIFICATIONDATE1, "
      "ZISPASSWORDPROTECTED, ZMARKEDFORDELETION) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!note) return false;
  for (const auto& n : notes) {
    note->reset();
    bool bound = note->bind_int(1, n.key) && note->bind_optional_text(2, n.title) &&
                 note->bind_optional_text(3, n.snippet) &&
                 (n.folder ? note->bind_int(4, *n.folder) : note->bind_null(4)) &&
                 (n.created ? note->bind_real(5, *n.created - kNotesEpoch) : note->bind_null(5)) &&
                 (n.modified ? note->bind_real(6, *n.modified - kNotesEpoch) : note->bind_null(6)) &&
                 note->bind_int(7, n.password_protected) && note->bind_int(8, n.marked_for_deletion);
    if (!bound || !note->run()) return false;
  }
  return static_cast<bool>(db->execute("COMMIT"));
}

// The id the query gives a note of the fixture store.
inline std::string fixture_note_id(int key) {
  return std::string("x-coredata://") + kFixtureStoreUuid + "/ICNote/p" + std::to_string(key);
}

// Hides the note `id` in the main database (a HiddenItems row of kind
// "Note"); false on a failure.
inline bool hide_note(const mdb::ConnectionCell& main_db, const std::string& id) {
  auto guard = main_db.get()->lock();
  auto insert = guard->prepare("INSERT INTO HiddenItems (alt_id, name, kind, uat) VALUES (?1, 'n', 'Note', 0)");
  return insert && insert->bind_text(1, id) && insert->run();
}

}  // namespace items::test_support
