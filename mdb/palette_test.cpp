/*
 * Checks how palette rows are read and how "Recents" is kept in existence. Row reading is tried on
 * constant SELECTs in an in-memory database, loading on a database prepared by init_main_db, and
 * the failures on an in-memory database whose Palettes table is first missing and then impossible
 * to fill.
 */
#include "mdb/palette.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "mdb/main_db.h"
#include "mdb/test_support.h"

namespace mdb {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::one_value;

TEST(PaletteTest, ReadPaletteRowTable) {
  struct Case {
    const char* select;
    std::optional<Palette> expected;  // nullopt: a conversion error
    const char* error_names = "";     // the field the error names
  };
  // Constant SELECTs give full control over which columns exist and what type they have, without a
  // table. The failing rows each have one fault, a missing column, a NULL or a wrong type, and the
  // error must name that column.
  const std::vector<Case> cases = {
      {"SELECT 7 AS id, 'Warm' AS name, 'flame' AS icon, 3 AS color_count, 100 AS uat",
       Palette{7, "Warm", "flame", 3, 100}},
      {"SELECT 7 AS id, 'Warm' AS name, NULL AS icon, 3 AS color_count, 100 AS uat",
       Palette{7, "Warm", std::nullopt, 3, 100}},
      {"SELECT 7 AS id, 'Warm' AS name, 3 AS color_count, 100 AS uat",  // no icon column
       Palette{7, "Warm", std::nullopt, 3, 100}},
      {"SELECT 'extra' AS other, 7 AS id, 'Warm' AS name, 3 AS color_count, 100 AS uat",
       Palette{7, "Warm", std::nullopt, 3, 100}},
      {"SELECT 'Warm' AS name, 3 AS color_count, 100 AS uat", std::nullopt, "id"},
      {"SELECT 7 AS id, 'Warm' AS name, 'three' AS color_count, 100 AS uat", std::nullopt, "color_count"},
      {"SELECT 7 AS id, NULL AS name, 3 AS color_count, 100 AS uat", std::nullopt, "name"},
      {"SELECT 7 AS id, 'Warm' AS name, 5 AS icon, 3 AS color_count, 100 AS uat", std::nullopt, "icon"},
      {"SELECT 7 AS id, 'Warm' AS name, 3 AS color_count", std::nullopt, "uat"},
  };
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    auto statement = db->prepare(c.select);
    ASSERT_TRUE(statement.ok());
    // The row is read while the statement still stands on it, so step has to report a row first.
    ASSERT_TRUE(*statement->step());
    auto palette = read_palette_row(statement->row());
    if (c.expected) {
      ASSERT_TRUE(palette.ok()) << palette.error().message;
      EXPECT_EQ(*palette, *c.expected);
    } else {
      ASSERT_FALSE(palette.ok());
      EXPECT_THAT(palette.error().message, HasSubstr(c.error_names));
    }
  }
}

TEST(PaletteTest, LoadRecentsPaletteRecreatesADeletedRow) {
  testing::TempDir dir;
  std::ostringstream out, err;
  auto db = init_main_db(dir.path(), {&out, &err});
  ASSERT_TRUE(db.ok()) << db.error();

  auto first = load_recents_palette(*db);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->name, "Recents");
  EXPECT_EQ(first->icon, std::nullopt);
  EXPECT_EQ(first->color_count, 0);
  // The bounds tell the units apart: a present-day time is about 1.7 billion in seconds but about
  // 1.7 trillion in milliseconds, far over the upper limit.
  EXPECT_GT(first->uat, 1'700'000'000);  // seconds, not milliseconds
  EXPECT_LT(first->uat, 10'000'000'000);

  // The count is set to 5 before the delete so that the 0 read afterwards can only come from a
  // newly inserted row.
  ASSERT_TRUE(db->execute("UPDATE Palettes SET color_count = 5 WHERE name = 'Recents'").ok());
  ASSERT_TRUE(db->execute("DELETE FROM Palettes WHERE name = 'Recents'").ok());
  auto again = load_recents_palette(*db);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->color_count, 0);
  EXPECT_EQ(one_value(*db, "SELECT count(*) FROM Palettes WHERE name = 'Recents'"), "1");
}

TEST(PaletteTest, EnsureRecentsPaletteReportsItsFailures) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  std::ostringstream out, err;
  {
    SCOPED_TRACE("no Palettes table: the statement cannot be prepared");
    auto ensured = ensure_recents_palette(*db, {&out, &err});
    ASSERT_FALSE(ensured.ok());
    EXPECT_THAT(ensured.error().message, StartsWith("FAILED TO PRELOAD RECENTS PALETTE: no such table"));
  }
  {
    SCOPED_TRACE("the insert fails: printed and returned");
    // The current time is positive, so the CHECK lets the statement be prepared but rejects the
    // row when it runs.
    ASSERT_TRUE(db->execute("CREATE TABLE Palettes (id INTEGER PRIMARY KEY, name TEXT, icon TEXT, "
                            "color_count INTEGER, uat INTEGER CHECK (uat < 0))")
                    .ok());
    auto ensured = ensure_recents_palette(*db, {&out, &err});
    ASSERT_FALSE(ensured.ok());
    // The stream is shared with the block above and not cleared, so this match at its start also
    // shows that the failed prepare printed nothing.
    EXPECT_THAT(out.str(), StartsWith("ENSURE_RECENTS_PALETTE_ERR -- CHECK constraint failed"));
    // Loading stops at the failed insert. Had it gone on to the SELECT, the error would be "Query
    // returned no rows" instead.
    auto loaded = load_recents_palette(*db, {&out, &err});
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error().message, HasSubstr("CHECK constraint failed"));
  }
}

}  // namespace
}  // namespace mdb
