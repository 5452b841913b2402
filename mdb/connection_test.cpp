/*
 * Runs connections and statements against real SQLite databases. One test writes a file, lets the
 * writer go and reads it back through a read-only connection; the other fills an in-memory table
 * through bound parameters and steps over its rows.
 */
#include "mdb/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mdb/test_support.h"

namespace mdb {
namespace {

using ::testing::HasSubstr;

TEST(ConnectionTest, ReadOnlyConnectionReadsAndRefusesWrites) {
  testing::TempDir dir;
  const auto file = dir.path() / "store.sqlite";
  {
    // The writer lives in this block only, so it is gone before the reader opens the file.
    auto writer = Connection::open(file);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->execute("CREATE TABLE ZSHORTCUT (Z_PK INTEGER, ZNAME TEXT)").ok());
    ASSERT_TRUE(writer->execute("INSERT INTO ZSHORTCUT VALUES (1, 'Morning')").ok());
  }
  auto reader = Connection::open_read_only(file);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(testing::one_value(*reader, "SELECT ZNAME FROM ZSHORTCUT"), "Morning");
  auto write = reader->execute("INSERT INTO ZSHORTCUT VALUES (2, 'Evening')");
  ASSERT_FALSE(write.ok());
  // primary_code() keeps the low byte, so an extended read-only code would match as well.
  EXPECT_EQ(write.error().primary_code(), SQLITE_READONLY);

  // A read-only open does not create the file, unlike open().
  auto missing = Connection::open_read_only(dir.path() / "absent.sqlite");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, HasSubstr("unable to open"));
}

TEST(ConnectionTest, BoundParametersAndLastInsertRowId) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c REAL)").ok());
  auto insert = db->prepare("INSERT INTO t (a, b, c) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(insert.ok());
  ASSERT_TRUE(insert->bind_text(1, "it's; DROP TABLE t").ok());  // data, never SQL
  ASSERT_TRUE(insert->bind_int(2, -5).ok());
  ASSERT_TRUE(insert->bind_real(3, 1.5).ok());
  ASSERT_TRUE(insert->run().ok());
  EXPECT_EQ(db->last_insert_rowid(), 1);
  // SQLite refuses a new binding on a statement that has been stepped and not reset. The bindings
  // stay, so the second row gets NULL for a but again -5 and 1.5.
  insert->reset();
  ASSERT_TRUE(insert->bind_optional_text(1, std::nullopt).ok());
  ASSERT_TRUE(insert->run().ok());
  EXPECT_EQ(db->last_insert_rowid(), 2);

  auto select = db->prepare("SELECT a, b, c FROM t ORDER BY id");
  ASSERT_TRUE(select.ok());
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->row().get_text("a"), "it's; DROP TABLE t");
  EXPECT_EQ(*select->row().get_int("b"), -5);
  EXPECT_EQ(*select->row().get_real("c"), 1.5);
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(*select->row().get_optional_text("a"), std::nullopt);
  // The same NULL that the optional form accepts is an error here.
  EXPECT_THAT(select->row().get_text("a").error().message, HasSubstr("name: a"));
  EXPECT_THAT(select->row().get_int("zzz").error().message, HasSubstr("zzz"));
  EXPECT_FALSE(*select->step());
}

}  // namespace
}  // namespace mdb
