/*
 * Runs each realm upkeep operation against a realm database and an item index that belong to the
 * test, then reads back what it left behind. Most tests seed Realms and RealmItems with plain SQL,
 * call one operation with the fixture's context, and compare rows, the realm's own index, recorded
 * rebuild requests or captured output. The fixture's clock stands at 5000 and seeded rows carry 0,
 * so an iat or uat of 5000 marks what an operation wrote. The last two tests work without the
 * fixture, on a realm database that is not open.
 */
#include "realms/realm_membership.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "commands/test_services.h"
#include "custom_commands/custom_commands.h"
#include "realms/realm_membership_test_support.h"

namespace realms {
namespace {

using test_support::item_doc;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Has the same name as its base in test_support, so the base must be named with its namespace; an
// unqualified SetUp() call inside SetUp would call itself without end.
class RealmMembershipTest : public test_support::RealmMembershipTest {
 protected:
  void SetUp() override {
    test_support::RealmMembershipTest::SetUp();
    // Must follow the base's SetUp, which points the context at the realm_db cell that this call
    // fills.
    open_realm_db();
  }

  // Only type and origin are given among the optional fields, so the row made from it must hold
  // NULL for the rest, such as icon.
  NewMemberItem command(const std::string& id) {
    return NewMemberItem{.id = id, .name = "Name " + id, .kind = "Command", .type = "Runs", .origin = "user"};
  }
};

TEST_F(RealmMembershipTest, TheKindSyncMakesTheRealmHoldExactlyTheIndexedItems) {
  add_realm("r", "all_bookmarks = 1");
  // The alias goes into the SQL as it stands, so it brings its own quotes. Seeing it again after
  // the sync shows that the row stayed in place and was not deleted and inserted anew.
  add_row("r", "kept", "Bookmark", 0, "'my alias'");
  add_row("r", "departed", "Bookmark", 1);
  add_row("r", "file", "File", 2);
  // The third document has no id, bundleID or path, so its url becomes its key. The Superlink must
  // not join, since the sync is for bookmarks.
  index_items({doc("kept", "Kept", "Bookmark"),
               doc("new", "New", "Bookmark",
                   {{fields.url, std::string("https://new.example")}, {fields.source_browser, std::string("Firefox")}}),
               item_doc({{fields.name, std::string("Keyed by url")},
                         {fields.kind, std::string("Bookmark")},
                         {fields.url, std::string("https://u.example")}}),
               doc("s", "Superlink", "Superlink")});
  add_all_items_of_kind_to_realm("r", "Bookmark", context);
  // Three rows share position 0 and are listed by item_id. The departed row's position 1 is not
  // closed up, and the File row stays at 2 because the sync leaves other kinds alone.
  EXPECT_THAT(positions("r"), ElementsAre("https://u.example@0", "kept@0", "new@0", "file@2"));
  // The kept row still has the name "kept" although the index says "Kept": the sync does not
  // rewrite rows that are already there. Only the two rows that joined carry iat 5000.
  EXPECT_THAT(
      rows("SELECT item_id || '|' || ifnull(alias, 'NULL') || '|' || name || '|' || ifnull(url, 'NULL') || "
           "'|' || ifnull(source_browser, 'NULL') || '|' || iat FROM RealmItems ORDER BY item_id"),
      ElementsAre("file|NULL|file|NULL|NULL|0", "https://u.example|NULL|Keyed by url|https://u.example|NULL|5000",
                  "kept|my alias|kept|NULL|NULL|0", "new|NULL|New|https://new.example|Firefox|5000"));
  // The recount covers the whole realm, so the File row counts too: three bookmarks and one file
  // make 4.
  EXPECT_EQ(count_and_uat("r"), "4 5000");
  EXPECT_THAT(reindexed, IsEmpty());
}

TEST_F(RealmMembershipTest, TheKindSyncTakesOnlyTheUsersCommands) {
  add_realm("r", "all_custom_commands = 1");
  // Both documents have the kind "Command", so only the origin can keep the second one out.
  index_items({doc("mine", "Mine", "Command", {{fields.origin, std::string("user")}}),
               doc("builtin", "Builtin", "Command", {{fields.origin, std::string("vantrel")}})});
  add_all_items_of_kind_to_realm("r", "Command", context);
  EXPECT_THAT(positions("r"), ElementsAre("mine@0"));
}

TEST_F(RealmMembershipTest, WithoutAnAnswerFromTheIndexTheKindSyncRemovesNothing) {
  add_realm("r", "all_bookmarks = 1");
  add_row("r", "b1", "Bookmark", 0);
  // No bookmark indexed yet (they are indexed later at start).
  index_items({doc("c", "C", "Command", {{fields.origin, std::string("user")}})});
  add_all_items_of_kind_to_realm("r", "Bookmark", context);
  EXPECT_THAT(positions("r"), ElementsAre("b1@0"));
  // The reader held by someone else for longer than the wait.
  index_items({doc("b2", "B2", "Bookmark")});
  {
    // The sync runs on another thread, as in the program: a thread must not
    // try a lock it holds.
    std::unique_lock busy(cells.search_reader()->lock);
    // Joining inside the block keeps the lock held until the sync has given up; the fixture's
    // waits of 20 ms keep that short.
    std::thread([&] { add_all_items_of_kind_to_realm("r", "Bookmark", context); }).join();
  }
  // The index now holds b2 and not b1, so a sync that got through would have replaced b1 with b2.
  EXPECT_THAT(positions("r"), ElementsAre("b1@0"));
  // add_row does not touch item_count, so the realm has one row and a count of 0; a recount would
  // have made it 1.
  EXPECT_EQ(count_and_uat("r"), "0 0") << "not even recounted";
  // Without an item index at all.
  items::ItemIndexCells none;
  // The context keeps only a pointer, so the empty cells must live until the call below is done.
  context.cells = &none;
  add_all_items_of_kind_to_realm("r", "Bookmark", context);
  EXPECT_THAT(positions("r"), ElementsAre("b1@0"));
}

TEST_F(RealmMembershipTest, ANewItemGoesFirstInEveryFlaggedRealmAndIntoItsIndex) {
  add_realm("flagged", "all_custom_commands = 1");
  add_realm("holder", "all_custom_commands = 1");
  add_realm("plain");
  add_row("flagged", "x", "File", 0);
  add_row("holder", "c1", "Command", 0);
  add_row("holder", "y", "File", 1);
  // add_row leaves item_count at 0, so it is set to the two rows by hand. The later "2 0" then
  // shows that neither count nor uat was written for a realm that held the item.
  execute("UPDATE Realms SET item_count = 2 WHERE realm_id = 'holder'");
  add_row("plain", "z", "File", 0);
  // Only this realm gets an index of its own; the addition must also cope with "holder", which has
  // none.
  add_realm_index("flagged");
  index_items({doc("c1", "Name c1", "Command", {{fields.origin, std::string("user")}})});

  ::testing::internal::CaptureStdout();
  auto_add_item_to_flagged_realms(command("c1"), context);
  // The number is that of the flagged realms, so "holder" counts although it gained no row.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[realm-auto-add] Added Command 'Name c1' to 2 realm(s)\n");
  EXPECT_THAT(positions("flagged"), ElementsAre("c1@0", "x@1"));
  EXPECT_THAT(positions("holder"), ElementsAre("c1@1", "y@2")) << "held already: not again, yet shifted";
  EXPECT_THAT(positions("plain"), ElementsAre("z@0"));
  // The count was seeded as 0 despite the row x, and ends at 1 with two rows present: the addition
  // adds one to the stored count and does not recount.
  EXPECT_EQ(count_and_uat("flagged"), "1 5000");
  EXPECT_EQ(count_and_uat("holder"), "2 0");
  EXPECT_THAT(rows("SELECT kind || '|' || type || '|' || origin || '|' || ifnull(icon, 'NULL') FROM RealmItems "
                   "WHERE realm_id = 'flagged' AND item_id = 'c1'"),
              ElementsAre("Command|Runs|user|NULL"));
  // The ids are read through the searcher in the maps, which was opened on an empty index, so the
  // new document must be visible there and not merely committed.
  EXPECT_THAT(realm_index_ids("flagged"), ElementsAre("c1"));
  // A second addition replaces the document instead of doubling it.
  ::testing::internal::CaptureStdout();
  auto_add_item_to_flagged_realms(command("c1"), context);
  ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(realm_index_ids("flagged"), ElementsAre("c1"));
}

TEST_F(RealmMembershipTest, AnAdditionNoRealmFollowsChangesNothingAndSaysNothing) {
  add_realm("plain");
  add_row("plain", "z", "File", 0);
  ::testing::internal::CaptureStdout();
  auto_add_item_to_flagged_realms(command("c1"), context);
  NewMemberItem app = command("a");
  app.kind = "Application";
  // Sets the flag on every realm, yet the addition must do nothing: "Application" is not among the
  // kinds that realms follow here.
  execute("UPDATE Realms SET all_applications = 1");
  auto_add_item_to_flagged_realms(app, context);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(positions("plain"), ElementsAre("z@0"));
}

TEST_F(RealmMembershipTest, AnUpdateChangesOnlyTheValuesGivenAndAsksForRebuilds) {
  add_realm("a");
  add_realm("b");
  add_realm("c");
  // The rows are inserted directly because add_row does not fill icon, url, description or abbrev,
  // the values that must survive an update of the name alone.
  for (const char* realm : {"a", "b"}) {
    execute(std::string("INSERT INTO RealmItems (realm_id, item_id, name, kind, icon, url, description, abbrev, "
                        "position, iat) VALUES ('") +
            realm + "', 'item', 'Old', 'Superlink', 'i.png', 'https://x', 'd', 'ab', 0, 0)");
  }
  // Realm c holds another item only, so it must be missing from the rebuild requests.
  add_row("c", "other", "Superlink", 0);
  update_item_in_realms("item", {.name = "New"}, context);
  EXPECT_THAT(rows("SELECT realm_id || '|' || name || '|' || icon || '|' || url || '|' || description || '|' || abbrev "
                   "FROM RealmItems WHERE item_id = 'item' ORDER BY realm_id"),
              ElementsAre("a|New|i.png|https://x|d|ab", "b|New|i.png|https://x|d|ab"));
  EXPECT_THAT(reindexed, ::testing::UnorderedElementsAre("a", "b"));
  reindexed.clear();
  update_item_in_realms("item", {.icon = "j.png", .url = "https://y", .description = "e", .abbrev = "cd"}, context);
  EXPECT_THAT(rows("SELECT name || '|' || icon || '|' || url || '|' || description || '|' || abbrev "
                   "FROM RealmItems WHERE realm_id = 'a'"),
              ElementsAre("New|j.png|https://y|e|cd"));
}

TEST_F(RealmMembershipTest, TheBulkFlagAsksForRebuildsOfTheFlaggedRealmsOnly) {
  add_realm("commands", "all_custom_commands = 1");
  add_realm("superlinks", "all_superlinks = 1");
  add_realm("both", "all_superlinks = 1, all_custom_commands = 1");
  add_realm("apps", "all_applications = 1");
  // "Application" expects no realm although "apps" has its flag set, as that kind has no sync flag
  // column; "Bookmark" expects none because no realm here sets its flag.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Command", {"both", "commands"}},
      {"Superlink", {"both", "superlinks"}},
      {"Bookmark", {}},
      {"Application", {}},
  };
  for (const auto& [kind, expected] : cases) {
    reindexed.clear();
    realms_with_bulk_flag(kind, context);
    // The order of the requests is not part of what is checked, so they are sorted to match the
    // alphabetical lists above.
    std::sort(reindexed.begin(), reindexed.end());
    EXPECT_EQ(reindexed, expected) << kind;
  }
}

TEST_F(RealmMembershipTest, ARemovedItemLeavesEveryRealmAndItsIndexes) {
  add_realm("a");
  add_realm("b");
  add_row("a", "gone", "Command", 0);
  add_row("a", "stay", "Command", 1);
  add_row("b", "gone", "Command", 0);
  add_realm_index("a");
  // This commits without reloading the realm's searcher, so the final look at the ids also needs
  // the removal to make its result visible there.
  add_to_realm_index("a", {doc("gone", "Gone", "Command"), doc("stay", "Stay", "Command")});
  ::testing::internal::CaptureStdout();
  remove_item_from_all_realms("gone", "Command", context);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[realm-remove] Removed 'Command' (gone) from 2 realm(s)\n");
  // The remaining item keeps position 1; a removal does not close the gap.
  EXPECT_THAT(positions("a"), ElementsAre("stay@1"));
  EXPECT_THAT(positions("b"), IsEmpty());
  // Both counts were seeded as 0, so 1 for the row left in a, and 0 for b, can only come from a
  // recount; subtracting one would give -1.
  EXPECT_EQ(count_and_uat("a"), "1 5000");
  EXPECT_EQ(count_and_uat("b"), "0 5000");
  EXPECT_THAT(realm_index_ids("a"), ElementsAre("stay"));

  ::testing::internal::CaptureStdout();
  remove_item_from_all_realms("nowhere", "Command", context);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(RealmMembershipClosed, WithoutTheRealmDatabaseEveryOperationGivesUpQuietly) {
  // Nothing is ever set in this cell, which is the state before the realm database is opened.
  mdb::ConnectionCell closed;
  RealmHooks hooks;  // empty: a rebuild request would stop the test
  RealmContext context;
  context.realm_db = &closed;
  context.hooks = &hooks;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  add_all_items_of_kind_to_realm("r", "Bookmark", context);
  auto_add_item_to_flagged_realms({.id = "c", .name = "C", .kind = "Command"}, context);
  update_item_in_realms("c", {.name = "D"}, context);
  realms_with_bulk_flag("Command", context);
  remove_item_from_all_realms("c", "Command", context);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RealmMembershipInstall, CustomCommandsReachTheRealmsUpkeepAfterTheInstall) {
  commands::testing::TestServices installed;
  install_realms(installed.services);
  // Goes through the custom commands' own context, so the calls below take the route that module
  // uses and do not name the realm functions directly.
  const custom_commands::RealmUpkeep& upkeep = custom_commands::program_context().realms;
  // The realm database of this test process is not open: the real upkeep
  // gives up without a word.
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  upkeep.auto_add_item_to_flagged_realms(
      {.id = "c", .name = "C", .kind = "Command", .type = "", .description = "", .origin = ""});
  upkeep.update_item_in_realms("c", "D");
  upkeep.remove_item_from_all_realms("c", "Command");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace realms
