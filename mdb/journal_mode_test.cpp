/*
 * Checks when the switch to WAL is made and what is printed when it fails. The first test traces
 * the SQL of two successive connections to one file; the second opens an encrypted file without
 * its key, so that both statements fail.
 */
#include "mdb/journal_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "mdb/test_support.h"

namespace mdb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records the text of every statement the connection runs.
int record_statement(unsigned, void* context, void* stmt, void*) {
  // For SQLITE_TRACE_STMT the third argument is the prepared statement; context is the vector
  // given to sqlite3_trace_v2.
  static_cast<std::vector<std::string>*>(context)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

TEST(JournalModeTest, SwitchesOnceAndLeavesAWalDatabaseAlone) {
  testing::TempDir dir;
  std::ostringstream out, err;
  const InitContext context{&out, &err};
  const JournalMessages messages{"JOURNAL_ERR: ", "WAL_ERR: "};
  std::vector<std::string> statements;
  {
    // This connection ends with the block, so the second one learns of WAL from the file alone.
    auto db = Connection::open(dir.path() / "a.db");
    ASSERT_TRUE(db.ok());
    // Set after the open, so only the statements of ensure_wal_mode are recorded.
    sqlite3_trace_v2(db->raw(), SQLITE_TRACE_STMT, record_statement, &statements);
    const JournalReport report = ensure_wal_mode(*db, messages, context);
    EXPECT_TRUE(report.switch_attempted);
    EXPECT_FALSE(report.probe_error);
    EXPECT_FALSE(report.wal_error);
    EXPECT_THAT(statements, ElementsAre("PRAGMA journal_mode", "PRAGMA journal_mode='WAL'"));
  }
  statements.clear();
  auto db = Connection::open(dir.path() / "a.db");
  ASSERT_TRUE(db.ok());
  sqlite3_trace_v2(db->raw(), SQLITE_TRACE_STMT, record_statement, &statements);
  const JournalReport report = ensure_wal_mode(*db, messages, context);
  EXPECT_FALSE(report.switch_attempted);
  // The probe answers "wal" and the switch is never sent.
  EXPECT_THAT(statements, ElementsAre("PRAGMA journal_mode"));
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(JournalModeTest, FailuresArePrintedWithTheirPrefixes) {
  // A keyed file read without its key: the probe and the switch both fail.
  testing::TempDir dir;
  {
    auto keyed = Connection::open(dir.path() / "k.db");
    ASSERT_TRUE(keyed.ok());
    ASSERT_EQ(sqlite3_key(keyed->raw(), "secret", 6), SQLITE_OK);
    // The write puts encrypted content into the file. Without it the file would be empty and would
    // open as a new database without a key.
    ASSERT_TRUE(keyed->execute("CREATE TABLE t (x)").ok());
  }
  std::ostringstream out, err;
  auto db = Connection::open(dir.path() / "k.db");
  // Opening succeeds even so: SQLite first reads the file when a statement needs it.
  ASSERT_TRUE(db.ok());
  const JournalReport report = ensure_wal_mode(*db, {"DEDUZIVA_JOURNAL_ERR: ", "DEDUZIVA_WAL_ERR: "}, {&out, &err});
  ASSERT_TRUE(report.probe_error);
  EXPECT_EQ(report.probe_error->primary_code(), SQLITE_NOTADB);
  // A failed probe counts as "delete", so the switch is tried and fails for the same reason.
  EXPECT_TRUE(report.switch_attempted);
  EXPECT_TRUE(report.wal_error);
  EXPECT_EQ(err.str(),
            "DEDUZIVA_JOURNAL_ERR: file is encrypted or is not a database\n"
            "DEDUZIVA_WAL_ERR: file is encrypted or is not a database\n");
  EXPECT_THAT(out.str(), IsEmpty());
}

}  // namespace
}  // namespace mdb
