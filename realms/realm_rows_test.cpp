/*
 * Tests the row readers, the folder count and the search document of a realm, and then the
 * view_all_realms command. The reader tests run on a realm database in a temporary folder and put
 * odd values in with plain SQL. The document tests compare the fields as "name=value" lines in the
 * order realm_document adds them. The command test publishes an item index, commits documents to
 * it and asks through the registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "items/item_index_test_support.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "realms/realm_commands.h"

namespace realms {
namespace {

class RealmRowsTest : public ::testing::Test {
 protected:
  // There is no connection until init_realm_db has answered, so db is an optional that is filled
  // here.
  RealmRowsTest() {
    auto opened = mdb::init_realm_db(dir.path());
    EXPECT_TRUE(opened) << opened.error();
    db.emplace(std::move(*opened));
  }
  void run(const std::string& sql) { ASSERT_TRUE(db->execute(sql)) << sql; }

  // Declared before db, so the connection is destroyed before its folder is.
  mdb::testing::TempDir dir;
  std::optional<mdb::Connection> db;
};

TEST_F(RealmRowsTest, AnEmptyTableGivesNoRows) {
  EXPECT_TRUE(read_realm_flag_rows(*db)->empty());
  EXPECT_TRUE(read_realm_summary_rows(*db)->empty());
}

TEST_F(RealmRowsTest, FlagsAreTrueOnlyForTheIntegerOne) {
  // The 2 in a's all_bookmarks and the blob in b's all_custom_commands are the values that must
  // read as false; the third row has a blob as realm_id.
  run("INSERT INTO Realms (realm_id, name, all_applications, all_superlinks, all_custom_commands, all_bookmarks, "
      "iat, uat) VALUES ('a', 'A', 1, 0, 1, 2, 0, 0), ('b', 'B', 0, 1, X'01', 1, 0, 0), (X'07', 'C', 1, 1, 1, 1, 0, "
      "0)");
  // The table refuses NULL flags; a copy of it without constraints holds them.
  run("CREATE TABLE Loose AS SELECT * FROM Realms WHERE 0");
  run("INSERT INTO Loose (realm_id, name, all_applications, all_superlinks, all_custom_commands, all_bookmarks, "
      "item_count, iat, uat) VALUES ('n', 'N', NULL, NULL, NULL, NULL, 0, 0, 0)");
  const auto rows = read_realm_flag_rows(*db).value();
  ASSERT_EQ(rows.size(), 2u);  // the realm whose id is no text is skipped
  EXPECT_EQ(rows[0].realm_id, "a");
  EXPECT_TRUE(rows[0].all_applications && rows[0].all_custom_commands);
  EXPECT_FALSE(rows[0].all_superlinks || rows[0].all_bookmarks);
  EXPECT_EQ(rows[1].realm_id, "b");
  EXPECT_TRUE(rows[1].all_superlinks && rows[1].all_bookmarks);
  EXPECT_FALSE(rows[1].all_custom_commands) << "a blob is not the integer 1";

  // The reader's query names Realms, so the loose copy has to take over that name.
  run("ALTER TABLE Realms RENAME TO Strict");
  run("ALTER TABLE Loose RENAME TO Realms");
  const auto loose = read_realm_flag_rows(*db).value();
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_FALSE(loose[0].all_applications || loose[0].all_superlinks || loose[0].all_custom_commands ||
               loose[0].all_bookmarks);
}

TEST_F(RealmRowsTest, SummariesGiveAbsentTextsForNullsAndSkipUnreadableRows) {
  // c has a blob as description, and d's 'many' stays text in item_count because it is no number,
  // so these two are skipped and a and b remain.
  run("INSERT INTO Realms (realm_id, name, description, icon, item_count, iat, uat) VALUES "
      "('a', 'A', NULL, NULL, 3, 0, 0), ('b', 'B', 'about b', 'b.png', 1, 0, 0), ('c', 'C', X'05', NULL, 0, 0, 0), "
      "('d', 'D', NULL, NULL, 'many', 0, 0)");
  const auto rows = read_realm_summary_rows(*db).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].realm_id, "a");
  EXPECT_FALSE(rows[0].description || rows[0].icon);
  EXPECT_EQ(rows[0].item_count, 3);
  EXPECT_EQ(rows[1].description, "about b");
  EXPECT_EQ(rows[1].icon, "b.png");
}

TEST_F(RealmRowsTest, AQueryThatCannotBePreparedGivesItsError) {
  // Without the table the prepare fails, which is the failure for_each_row reports.
  run("DROP TABLE Realms");
  for (const auto& error : {read_realm_flag_rows(*db).error(), read_realm_summary_rows(*db).error()}) {
    EXPECT_NE(error.find("no such table"), std::string::npos) << error;
  }
}

TEST(CountDirEntries, CountsVisibleUtf8NamesAndZeroForAnUnreadableFolder) {
  mdb::testing::TempDir dir;
  // ".git" is hidden and the bytes ff fe are no UTF-8, which leaves three of the five names.
  for (const char* name : {"a", "b c", "é", ".git", "\xff\xfe"}) {
    std::filesystem::create_directories(dir.path() / name);
  }
  EXPECT_EQ(count_dir_entries(dir.path()), 3);
  EXPECT_EQ(count_dir_entries(dir.path() / "missing"), 0);
}

TEST(RealmDocument, CarriesTheNameFormsTypeAndUsage) {
  const sorvane::Schema schema = items::build_item_schema();
  const items::SearchFields fields = items::resolve_search_fields(schema);
  EXPECT_EQ(
      items::test_support::doc_lines(realm_document(fields, {"r1", "My Work", std::nullopt, "w.png", 0}, 1), schema),
      (std::vector<std::string>{"id=r1", "abbrev=mywork", "name=My Work", "name_raw=my work", "name_length=7",
                                "first_letter=m", "type=Vantrel Realm with 0 items", "kind=Realm", "usage=1",
                                "icon=w.png", "words=mywork", "words=work"}));
  // The lines can be picked by index because the first nine fields are added unconditionally: 5 is
  // first_letter, 6 type, 8 usage. É is two bytes but one character, and is lower-cased as one.
  const auto one =
      items::test_support::doc_lines(realm_document(fields, {"r2", "Éa", std::nullopt, std::nullopt, 1}, 4), schema);
  EXPECT_EQ(one[5], "first_letter=é");
  EXPECT_EQ(one[6], "type=Vantrel Realm with 1 item");
  EXPECT_EQ(one[8], "usage=4");
  // The description "Mine" wins over the 9 items; an empty name still writes its length and an
  // empty first letter.
  const auto described =
      items::test_support::doc_lines(realm_document(fields, {"r3", "", "Mine", std::nullopt, 9}, 1), schema);
  EXPECT_EQ(described[4], "name_length=0");
  EXPECT_EQ(described[5], "first_letter=");
  EXPECT_EQ(described[6], "type=Mine");
  // A lower-case name without separators adds neither of its own forms to
  // words; an empty description is the type as it stands.
  EXPECT_EQ(items::test_support::doc_lines(realm_document(fields, {"r4", "home", "", std::nullopt, 3}, 4), schema),
            (std::vector<std::string>{"id=r4", "abbrev=home", "name=home", "name_raw=home", "name_length=4",
                                      "first_letter=h", "type=", "kind=Realm", "usage=4"}));
}

class ViewAllRealmsTest : public items::test_support::ItemIndexTest {
 protected:
  // Sends the command with an empty argument object and waits for the answer. A rejection comes
  // back as a JSON string, so it cannot pass for a list.
  nlohmann::json call(commands::CommandRegistry& registry) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(
        registry.dispatch(commands::testing::make_request("view_all_realms", nlohmann::json::object(), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->ok ? answer->value() : nlohmann::json("rejected: " + answer->text);
  }
};

TEST_F(ViewAllRealmsTest, ListsTheRealmDocumentsOfTheItemIndexAndNothingElse) {
  items::ItemIndexCells cells;
  publish(cells);
  const auto& fields = *cells.search_fields();
  add_and_commit(cells, {realm_document(fields, {"r1", "My Work", std::nullopt, std::nullopt, 0}, 1),
                         realm_document(fields, {"r2", "Home", std::nullopt, std::nullopt, 2}, 1),
                         items::test_support::item_doc({{fields.kind, std::string("Application")}})});
  commands::CommandRegistry registry;
  // The handlers read this object when they are called, not a copy from binding time: setting its
  // cells to null below changes the next reply. It has to live as long as the registry is used.
  RealmContext context;
  context.cells = &cells;
  bind_realm_commands(registry, context);
  const auto reply = call(registry);
  ASSERT_TRUE(reply.is_array());
  std::vector<std::string> ids;
  for (const auto& realm : reply) ids.push_back(realm.at("id").at(0).get<std::string>());
  // Sorted, as the order of the hits is not part of the check.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"r1", "r2"}));

  // Without an item index the reply is an empty list.
  context.cells = nullptr;
  EXPECT_EQ(call(registry), nlohmann::json::array());
}

}  // namespace
}  // namespace realms
