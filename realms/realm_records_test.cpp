/*
 * Checks how rows become the JSON objects the pages receive and how a folder's child count is
 * parsed out of its description. The conversion tests need no realm tables: they write a row as
 * literals in a SELECT, and first_row runs it on an in-memory database and passes the row to the
 * converter. The converters read by position, so the literals must stand in the order of
 * kRealmJsonColumns and kRealmItemJsonColumns.
 */
#include "realms/realm_records.h"

#include <gtest/gtest.h>

#include "mdb/connection.h"

namespace realms {
namespace {

using nlohmann::json;

// Runs `select` on an in-memory database and converts its first row.
template <class Convert>
mdb::DbResult<json> first_row(const std::string& select, Convert convert) {
  auto db = mdb::Connection::open(":memory:");
  EXPECT_TRUE(db) << db.error().message;
  auto statement = db->prepare(select);
  EXPECT_TRUE(statement) << statement.error().message;
  auto stepped = statement->step();
  EXPECT_TRUE(stepped && *stepped);
  // The conversion runs while the connection and the statement are still alive; only the finished
  // JSON leaves the function.
  return convert(statement->row());
}

TEST(RealmToJson, ReadsTheNineColumnsWithNullsForAbsentTexts) {
  auto realm = first_row("SELECT 'r1', 'Work', NULL, 'i.png', NULL, NULL, 3, 10, 20",
                         [](const mdb::Row& row) { return realm_to_json(row); });
  ASSERT_TRUE(realm) << realm.error().message;
  EXPECT_EQ(*realm, json::parse(R"({"realm_id": "r1", "name": "Work", "description": null, "icon": "i.png",
                                    "theme_id": null, "shortcut": null, "item_count": 3, "iat": 10, "uat": 20})"));
  // name is a required text, so a NULL in the second column fails the whole conversion, where a
  // NULL description just becomes null.
  EXPECT_FALSE(first_row("SELECT 'r1', NULL, NULL, NULL, NULL, NULL, 3, 10, 20",
                         [](const mdb::Row& row) { return realm_to_json(row); }));
}

TEST(ChildrenCount, ReadsTheCountOutOfAFolderDescription) {
  // Two signs or a leading space make the rest no number and give 0, as do twenty digits, which
  // overflow. Taking the prefix out twice from "children_count:1children_count:2" leaves "12". The
  // text "children_count" has 14 bytes, one too few for the prefix, and gives none instead of 0.
  const struct {
    std::string description;
    std::optional<std::int64_t> count;
  } cases[] = {
      {"children_count:12", 12},
      {"children_count:+7", 7},
      {"children_count:-3", -3},
      {"children_count:abc", 0},
      {"children_count:", 0},
      {"children_count:+-1", 0},
      {"children_count: 5", 0},
      {"children_count:99999999999999999999", 0},
      {"children_count:9223372036854775807", 9223372036854775807},
      {"children_count:1children_count:2", 12},
      {"children_count", std::nullopt},
      {"A folder of mine", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(children_count_of(c.description), c.count) << c.description;
}

// The sixteen columns of kRealmItemJsonColumns in order; {browser} stands after the last one, so
// that a value put there becomes column 16.
constexpr const char* kItemRow =
    "SELECT 5, 'r1', '/home/u/src', 'src', NULL, 'dir', NULL, {description}, NULL, '/home/u/src', NULL, NULL, "
    "NULL, NULL, 2, 100{browser}";

// Both arguments are SQL text: a description brings its own quotes or is NULL, and a browser
// begins with the comma that adds the column. 13 and 9 are the lengths of the placeholders with
// their braces.
std::string item_row(const std::string& description, const std::string& browser = "") {
  std::string select = kItemRow;
  select.replace(select.find("{description}"), 13, description);
  select.replace(select.find("{browser}"), 9, browser);
  return select;
}

TEST(RealmItemToJson, FolderRowGivesItsChildrenCountAndLocation) {
  auto item = first_row(item_row("'children_count:12'", ", 'chrome'"),
                        [](const mdb::Row& row) { return realm_item_to_json(row, true); });
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(*item, json::parse(R"({"id": 5, "realm_id": "r1", "item_id": "/home/u/src", "name": "src",
      "alias": null, "kind": "dir", "type": null, "description": null, "icon": null, "path": "/home/u/src",
      "location": "/home/u/src", "bundle_id": null, "url": null, "abbrev": null, "origin": null,
      "position": 2, "iat": 100, "source_browser": "chrome", "children_count": 12})"));
}

TEST(RealmItemToJson, PlainDescriptionStaysAndSourceBrowserIsNullWithoutTheColumn) {
  auto item = first_row(item_row("'My sources'"), [](const mdb::Row& row) { return realm_item_to_json(row, false); });
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ((*item)["description"], "My sources");
  EXPECT_EQ((*item)["children_count"], 0);
  EXPECT_TRUE((*item)["source_browser"].is_null());
  // A source_browser that is not text reads as null; the row still counts.
  auto odd = first_row(item_row("NULL", ", 7"), [](const mdb::Row& row) { return realm_item_to_json(row, true); });
  ASSERT_TRUE(odd);
  EXPECT_TRUE((*odd)["source_browser"].is_null());
}

TEST(RealmItemToJson, RowWithAMissingRequiredValueIsAnError) {
  std::string no_position = item_row("NULL");
  no_position.replace(no_position.find(", 2, 100"), 8, ", NULL, 100");
  EXPECT_FALSE(first_row(no_position, [](const mdb::Row& row) { return realm_item_to_json(row, false); }));
  std::string no_kind = item_row("NULL");
  no_kind.replace(no_kind.find("'dir'"), 5, "NULL");
  EXPECT_FALSE(first_row(no_kind, [](const mdb::Row& row) { return realm_item_to_json(row, false); }));
}

}  // namespace
}  // namespace realms
