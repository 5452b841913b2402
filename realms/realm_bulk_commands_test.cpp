/*
 * Drives the bulk add end to end: a request goes through the dispatcher to the command, which
 * reads a filled item index and writes a real realm database, and the tests read the rows back
 * with SQL. The inherited fixture supplies the database, the index, the clock and the list of
 * reindexed realms. A typical test opens the database, adds the realm and fills the index before
 * the call. The failure test leaves these steps out on purpose.
 */
#include "realms/realm_bulk_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "realms/realm_membership_test_support.h"

namespace realms {
namespace {

using nlohmann::json;
using test_support::item_doc;
using ::testing::ElementsAre;

class RealmBulkCommandsTest : public test_support::RealmMembershipTest {
 protected:
  void SetUp() override {
    RealmMembershipTest::SetUp();
    // The registry is a member of this class, so it is destroyed before the inherited context that
    // its handler points to.
    bind_realm_bulk_commands(registry, context);
  }

  // The page's call through the dispatcher: the reply, or the rejection text
  // prefixed with "rejected: ".
  json call(const std::string& name, json payload) {
    // The request shares ownership of the answer. Its fields are read after wait() has returned.
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->ok ? answer->value() : json("rejected: " + answer->text);
  }
  json bulk_add(const std::string& realm, const std::string& kind) {
    return call("bulk_add_realm_items", {{"realmId", realm}, {"kind", kind}});
  }
  commands::CommandRegistry registry;
};

// Three hits move the old rows from 0 and 1 to 3 and 4 and take 0 to 2 themselves. The Superlink
// document stays out.
TEST_F(RealmBulkCommandsTest, AddsTheKindAtTheFrontOfTheRealmAndKeepsItsOrder) {
  open_realm_db();
  add_realm("r");
  add_row("r", "old-a", "Bookmark", 0);
  add_row("r", "old-b", "Bookmark", 1);
  index_items({doc("b1", "One", "Bookmark", {{fields.url, std::string("https://one.example")}}),
               doc("b2", "Two", "Bookmark"), doc("b3", "Three", "Bookmark"), doc("s1", "Other", "Superlink")});
  EXPECT_EQ(bulk_add("r", "Bookmark"), json({{"added", 3}, {"skipped", 0}, {"success", true}}));
  EXPECT_THAT(rows("SELECT position FROM RealmItems WHERE realm_id = 'r' ORDER BY position"),
              ElementsAre("0", "1", "2", "3", "4"));
  EXPECT_THAT(rows("SELECT item_id FROM RealmItems WHERE position >= 3 ORDER BY position"),
              ElementsAre("old-a", "old-b"));
  // In SQLite a NULL operand makes the whole concatenation NULL, hence ifnull around the optional
  // url.
  EXPECT_THAT(rows("SELECT name || '|' || kind || '|' || ifnull(url, 'NULL') || '|' || iat FROM RealmItems "
                   "WHERE item_id = 'b1'"),
              ElementsAre("One|Bookmark|https://one.example|5000"));
  // The count is 3 although the table holds five rows: it grew by the number added, and add_row
  // had not counted its two rows.
  EXPECT_EQ(count_and_uat("r"), "3 5000");
  // One rebuild is queued for the whole batch, not one per item.
  EXPECT_THAT(reindexed, ElementsAre("r"));
}

TEST_F(RealmBulkCommandsTest, ASecondRunSkipsEveryItemButStillMovesTheOthers) {
  open_realm_db();
  add_realm("r");
  index_items({doc("b1", "One", "Bookmark"), doc("b2", "Two", "Bookmark")});
  ASSERT_EQ(bulk_add("r", "Bookmark")["added"], 2);
  add_row("r", "mine", "File", 0);
  // A later clock shows whether the second run writes the realm's time; 5000 below means it did
  // not.
  now = 6000;
  reindexed.clear();
  EXPECT_EQ(bulk_add("r", "Bookmark"), json({{"added", 0}, {"skipped", 2}, {"success", true}}));
  // "mine" sat at 0 and moved by the two hits, though both were skipped.
  EXPECT_EQ(rows("SELECT position FROM RealmItems WHERE item_id = 'mine'"), std::vector<std::string>{"2"});
  EXPECT_EQ(count_and_uat("r"), "2 5000") << "neither count nor time changes";
  EXPECT_TRUE(reindexed.empty());
}

TEST_F(RealmBulkCommandsTest, TakesOnlyTheUsersCommandsAndPassesOverNamelessDocuments) {
  open_realm_db();
  add_realm("r");
  index_items({doc("c1", "Mine", "Command", {{fields.origin, std::string("user")}}),
               doc("c2", "Builtin", "Command", {{fields.origin, std::string("vantrel")}}),
               item_doc({{fields.id, std::string("c3")},
                         {fields.kind, std::string("Command")},
                         {fields.origin, std::string("user")}})});
  // Neither the command of another origin nor the nameless one counts as skipped; that number is
  // for items already in the realm.
  EXPECT_EQ(bulk_add("r", "Command"), json({{"added", 1}, {"skipped", 0}, {"success", true}}));
  EXPECT_THAT(rows("SELECT item_id || '|' || origin FROM RealmItems"), ElementsAre("c1|user"));
}

TEST_F(RealmBulkCommandsTest, AnItemWithoutIdIsKeyedByPathThenUrlThenKindAndPosition) {
  open_realm_db();
  add_realm("r");
  index_items(
      {item_doc({{fields.name, std::string("P")},
                 {fields.kind, std::string("Thing")},
                 {fields.path, std::string("/p")},
                 {fields.url, std::string("u:p")}}),
       item_doc(
           {{fields.name, std::string("U")}, {fields.kind, std::string("Thing")}, {fields.url, std::string("u:u")}}),
       item_doc({{fields.name, std::string("N")}, {fields.kind, std::string("Thing")}})});
  EXPECT_EQ(bulk_add("r", "Thing")["added"], 3);
  // "P" has both a path and a url, and the path wins. "N" has neither and was third, so its
  // zero-based position gives Thing-2.
  EXPECT_THAT(rows("SELECT name || '=' || item_id FROM RealmItems ORDER BY name"),
              ElementsAre("N=Thing-2", "P=/p", "U=u:u"));
}

TEST_F(RealmBulkCommandsTest, AKindWithoutItemsLeavesTheRealmAlone) {
  open_realm_db();
  add_realm("r");
  add_row("r", "a", "File", 0);
  EXPECT_EQ(
      bulk_add("r", "Bookmark"),
      json({{"added", 0}, {"message", "No items found with kind 'Bookmark'"}, {"skipped", 0}, {"success", true}}));
  EXPECT_THAT(positions("r"), ElementsAre("a@0"));
  EXPECT_TRUE(reindexed.empty());
}

TEST_F(RealmBulkCommandsTest, FailuresNameWhatIsMissing) {
  auto failure = [](const std::string& error) { return json{{"error", error}, {"success", false}}; };
  EXPECT_EQ(bulk_add("r", "Bookmark"), failure("Database not initialized"));
  open_realm_db();
  items::ItemIndexCells empty;
  // The handler keeps a pointer to the context, so a change made after binding reaches the next
  // call.
  context.cells = &empty;
  EXPECT_EQ(bulk_add("r", "Bookmark"), failure("Search index not initialized"));
  context.cells = &cells;
  {
    // The command runs on another thread, as in the program: a thread must
    // not try a lock it holds.
    std::unique_lock busy(cells.search_reader()->lock);
    // Joining inside the block keeps the lock held until the command has given up and answered.
    std::thread([&] { EXPECT_EQ(bulk_add("r", "Bookmark"), failure("Could not acquire reader lock")); }).join();
  }
  // A missing key is refused while the arguments are decoded, so this is a rejection and not an
  // {"error", "success"} reply.
  EXPECT_EQ(call("bulk_add_realm_items", {{"realmId", "r"}}),
            json("rejected: \"invalid args `kind` for command `bulk_add_realm_items`: command bulk_add_realm_items "
                 "missing required key kind\""));
}

TEST(RealmBulkCommandsInstall, TheInstallBindsTheCommand) {
  commands::testing::TestServices installed;
  install_realms(installed.services);
  ASSERT_TRUE(installed.registry.bound("bulk_add_realm_items"));
  auto answer = std::make_shared<commands::testing::Answer>();
  installed.registry.dispatch(
      commands::testing::make_request("bulk_add_realm_items", {{"realmId", "r"}, {"kind", "Command"}}, answer));
  // Only the arrival of an answer is checked, not its content.
  ASSERT_TRUE(answer->wait());
}

}  // namespace
}  // namespace realms
