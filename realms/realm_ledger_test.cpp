/*
 * Checks the folder ledger against real folders in a temporary tree, together with the realm
 * database and the realm indexes. The reconcile and sync tests change the disk first, then run the
 * code, then compare table rows, item counts, document ids and printed lines. One fixture supplies
 * the tree and the row readers; a second builds on it with three realms whose indexes are filled
 * before a test starts, so that a sync has documents to drop, move or add.
 */
#include "realms/realm_ledger.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <regex>

#include "platform/temp_tree_test_support.h"
#include "realms/realm_index_test_support.h"

namespace realms {
namespace {

namespace fs = std::filesystem;
using Ids = std::multiset<std::string>;

class RealmLedgerTest : public test_support::RealmIndexFixture {
 protected:
  // The mount folder is one inside the temporary tree, so a test can mount or unplug a drive by
  // moving a plain folder in or out of it.
  void SetUp() override {
    RealmIndexFixture::SetUp();
    context_.volume_roots = {tree_ / "Volumes"};
  }

  // A rename within one file system keeps the inode, which is what the ledger finds a folder by;
  // copying and deleting would not do. A failed assertion leaves only this helper, and the test
  // body goes on.
  static void move(const fs::path& from, const fs::path& to) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
  }
  std::string at(std::string_view relative) { return (tree_ / relative).string(); }
  // The ordering makes the result comparable with a fixed list; the columns of a row come back
  // joined by "|".
  std::vector<std::string> ledger() { return rows("SELECT realm_id, path FROM Ledger ORDER BY realm_id, path"); }
  std::vector<std::string> folder_items() {
    return rows(
        "SELECT realm_id, item_id, path, name, description FROM RealmItems WHERE kind = 'dir' "
        "ORDER BY realm_id, item_id");
  }
  std::vector<std::string> counts() { return rows("SELECT realm_id, item_count FROM Realms ORDER BY realm_id"); }
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  static int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  platform::testing_support::TempTree tree_;
};

// Four followed folders each meet a different fate: renamed in place, moved to another parent,
// replaced by a file, and gone along with its drive. The Application item shows that rows of other
// kinds are left alone.
TEST_F(RealmLedgerTest, ReconcilingFollowsRenamesAndDropsFoldersThatLeftTheirParent) {
  tree_.file("home/renamed/a.txt");
  tree_.file("home/moved/a.txt");
  tree_.file("home/now-a-file/a.txt");
  tree_.dir("elsewhere");
  tree_.file("Volumes/Drive/docs/a.txt");
  add_realm("r");
  follow("r", tree_ / "home/renamed");
  follow("r", tree_ / "home/moved");
  follow("r", tree_ / "home/now-a-file");
  // The 1 places the folder on an attached drive; without it the missing folder would count as
  // deleted in the first pass.
  follow("r", tree_ / "Volumes/Drive/docs", 1);
  add_item("r", {.item_id = "app", .name = "App", .kind = "Application"});

  move(tree_ / "home/renamed", tree_ / "home/new name");
  // With a.txt the folder now has two visible files and a hidden one; the children_count:2
  // expected below shows that the hidden one is not counted.
  tree_.file("home/new name/b.txt");
  tree_.file("home/new name/.hidden");
  move(tree_ / "home/moved", tree_ / "elsewhere/moved");
  // The old path exists again after the next step, but as a file with another inode, so finding
  // something at the path is not enough to keep the row.
  move(tree_ / "home/now-a-file", tree_ / "elsewhere/was-here");
  tree_.file("home/now-a-file", "a file where the folder was");
  // The drive is not mounted: its folder is gone with it.
  move(tree_ / "Volumes/Drive", tree_ / "unplugged");

  reconcile_realm_ledger("r", context_);
  EXPECT_EQ(ledger(), (std::vector<std::string>{"r|" + at("Volumes/Drive/docs"), "r|" + at("home/new name")}));
  EXPECT_EQ(folder_items(),
            (std::vector<std::string>{
                "r|" + at("Volumes/Drive/docs") + "|" + at("Volumes/Drive/docs") + "|docs|children_count:1",
                "r|" + at("home/new name") + "|" + at("home/new name") + "|new name|children_count:2",
            }));
  // Three remain of five: the folder on the drive, the renamed folder and the application.
  EXPECT_EQ(counts(), (std::vector<std::string>{"r|3"}));
  const std::string out = out_.str();
  EXPECT_NE(out.find("[realm-hydrate] Reconciled renamed folder: " + at("home/renamed") + " -> " + at("home/new name") +
                     " (realm: r)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[realm-hydrate] Removed deleted folder from realm r: " + at("home/moved") + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("[realm-hydrate] Removed deleted folder from realm r: " + at("home/now-a-file") + "\n"),
            std::string::npos);
  // A folder that waits for its drive is passed over without a line of output.
  EXPECT_EQ(occurrences(out, "Drive"), 0) << out;

  // Once the drive is back but its folder gone, the folder leaves too.
  move(tree_ / "unplugged", tree_ / "Volumes/Drive");
  // The drive folder itself is present again, so the missing docs folder now counts as deleted and
  // the total falls from three to two.
  fs::remove_all(tree_ / "Volumes/Drive/docs");
  reconcile_realm_ledger("r", context_);
  EXPECT_EQ(ledger(), (std::vector<std::string>{"r|" + at("home/new name")}));
  EXPECT_EQ(counts(), (std::vector<std::string>{"r|2"}));
}

TEST_F(RealmLedgerTest, DriveFoldersAreMissingOnlyOnAnAttachedDriveThatIsGone) {
  tree_.dir("Volumes/Here");
  // The second mount folder lies inside the first. For Volumes/Here/inner/Gone/x the outer one
  // would look at "Here", which exists, while the inner one looks at "Gone", which does not; the
  // expected answer is therefore missing.
  const std::vector<fs::path> roots{tree_ / "Volumes", tree_ / "Volumes/Here/inner"};
  struct Case {
    std::string path;
    std::int64_t drive;
    bool missing;
  };
  // The last two cases have no folder below a mount folder to look for: one path is outside them,
  // the other is the mount folder itself. Both count as not missing.
  const Case cases[] = {
      {at("Volumes/Gone/docs"), 1, true},
      {at("Volumes/Gone/docs"), 0, false},  // not on a drive
      {at("Volumes/Here/docs"), 1, false},
      {at("Volumes/Here/inner/Gone/x"), 1, true},  // the deepest mount folder decides
      {at("elsewhere/docs"), 1, false},
      {at("Volumes"), 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(drive_folder_missing(c.path, c.drive, roots), c.missing) << c.path;
}

TEST_F(RealmLedgerTest, RealmsContainAPathOnlyBelowAFolderTheyFollowByItsExactName) {
  add_realm("exact");
  add_realm("cased");
  add_realm("plain");
  add_realm("wild");
  // The names hold "_" and "%", which are wildcards in an SQL LIKE, and differ in case, which LIKE
  // ignores for ASCII letters by default. The "plain" realm follows /h/a without its contents, so
  // it must not turn up for a path below it.
  run_sql(
      "INSERT INTO Ledger (sub, path, realm_id, include_children, iat) VALUES "
      "(1, '/h/a_b', 'wild', 1, 1), (2, '/h/10%', 'wild', 1, 1), (3, '/H/A', 'cased', 1, 1), "
      "(4, '/h/a', 'exact', 1, 1), (5, '/h/a/deep', 'exact', 1, 1), (6, '/h/a', 'plain', 0, 1)");
  struct Case {
    std::string path;
    std::vector<std::string> realms;
  };
  // /h/a/deep/f lies below two folders of "exact", yet the realm is expected once. /h/a is not
  // below itself, and /h/ab/f only shares its first letters with /h/a.
  const Case cases[] = {
      {"/h/aXb/f", {}},       {"/h/a_b/f", {"wild"}}, {"/h/10x/f", {}},
      {"/h/10%/f", {"wild"}}, {"/h/a/f", {"exact"}},  {"/h/a/deep/f", {"exact"}},
      {"/h/a", {}},           {"/h/ab/f", {}},        {"/H/A/f", {"cased"}},
  };
  for (const auto& c : cases) EXPECT_EQ(realms_containing_path(c.path, realm_db_), c.realms) << c.path;
  mdb::ConnectionCell closed;
  EXPECT_TRUE(realms_containing_path("/h/a/f", closed).empty());
}

TEST_F(RealmLedgerTest, ResolvingLooksOnlyInTheOldParent) {
  const auto folder = tree_.dir("p/old");
  // The inode is read before the first move, while the old path still leads to the folder.
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  move(folder, tree_ / "p/new");
  std::ostringstream out;
  EXPECT_EQ(resolve_inode_in_parent(st.st_ino, folder, out), at("p/new"));
  EXPECT_EQ(out.str(), "[realm-sync] Resolved inode " + std::to_string(st.st_ino) + " -> " + at("p/new") + "\n");
  // The folder still exists with the same inode, but outside p, so the lookup must give up and say
  // so.
  move(tree_ / "p/new", tree_ / "q");
  out.str("");
  EXPECT_EQ(resolve_inode_in_parent(st.st_ino, folder, out), std::nullopt);
  EXPECT_EQ(out.str(),
            "[realm-sync] Inode " + std::to_string(st.st_ino) + " not found in parent dir: " + at("p") + "\n");
  out.str("");
  // Here the parent itself does not exist; the result is again none, but nothing is printed.
  EXPECT_EQ(resolve_inode_in_parent(st.st_ino, tree_ / "gone/old", out), std::nullopt);
  EXPECT_EQ(out.str(), "");
}

// ---- file events

class RealmSyncTest : public RealmLedgerTest {
 protected:
  // Two realms following the same folder, and one holding a single file of
  // it; every realm's index built.
  void SetUp() override {
    RealmLedgerTest::SetUp();
    tree_.file("shared/a.txt");
    tree_.file("shared/sub/b.txt");
    tree_.file("loose.txt");
    for (const char* realm : {"one", "two"}) {
      add_realm(realm);
      follow(realm, tree_ / "shared");
    }
    add_realm("held");
    add_item("held", {.item_id = at("loose.txt"), .name = "loose.txt", .kind = "File", .path = at("loose.txt")});
    add_item("held", {.item_id = "app", .name = "App", .kind = "Application"});
    // The rows must be in place before this call, since each index is filled from what its realm
    // holds.
    for (const char* realm : {"one", "two", "held"}) hydrate_realm_ledger(realm, context_);
    ASSERT_EQ(err_.str(), "");
    // Drops the lines printed while the indexes were built, so that a test counts only those of
    // its own sync.
    out_.str("");
  }
  void sync(const std::vector<std::string>& removed, const std::vector<std::string>& added) {
    std::vector<files::RemovedPath> left;
    for (const auto& path : removed) left.push_back({path, path});
    std::vector<fs::path> entered(added.begin(), added.end());
    sync_realms_on_file_event(left, entered, context_);
  }
  // The documents expected for a realm following this folder: the folder itself, its file, its
  // subfolder and the file in that.
  Ids shared_ids(const std::string& folder) {
    return {folder, folder + "/a.txt", folder + "/sub", folder + "/sub/b.txt"};
  }
};

TEST_F(RealmSyncTest, FilesLeavingAndEnteringAFollowedFolderFollowInEveryRealm) {
  fs::remove(tree_ / "shared/a.txt");
  tree_.file("shared/sub/c.txt");
  // Taken before the sync to prove that files below a followed folder change the index alone and
  // leave the rows as they were.
  const auto rows_before = rows("SELECT * FROM RealmItems ORDER BY id");
  sync({at("shared/a.txt")}, {at("shared/sub/c.txt")});
  for (const char* realm : {"one", "two"}) {
    EXPECT_EQ(realm_doc_ids(realm),
              (Ids{at("shared"), at("shared/sub"), at("shared/sub/b.txt"), at("shared/sub/c.txt")}))
        << realm;
    EXPECT_EQ(realm_count(realm, "name_raw", "c.txt"), 1u);
  }
  EXPECT_EQ(realm_doc_ids("held"), (Ids{at("loose.txt"), "app"}));
  EXPECT_EQ(rows("SELECT * FROM RealmItems ORDER BY id"), rows_before) << "files below a folder have no rows";
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RealmSyncTest, AFollowedFolderRenamedInPlaceIsResolvedOnceAndMovesInBothRealms) {
  move(tree_ / "shared", tree_ / "common");
  sync({at("shared")}, {at("common")});
  // Both realms follow the same inode, so one lookup in the parent has to serve both; a lookup per
  // realm would print two lines.
  EXPECT_EQ(occurrences(out_.str(), "[realm-sync] Resolved inode"), 1) << out_.str();
  EXPECT_EQ(ledger(), (std::vector<std::string>{"one|" + at("common"), "two|" + at("common")}));
  EXPECT_EQ(folder_items(), (std::vector<std::string>{
                                "one|" + at("common") + "|" + at("common") + "|common|children_count:2",
                                "two|" + at("common") + "|" + at("common") + "|common|children_count:2",
                            }));
  for (const char* realm : {"one", "two"}) EXPECT_EQ(realm_doc_ids(realm), shared_ids(at("common"))) << realm;
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RealmSyncTest, AFollowedFolderMovedAwayLeavesItsRealmsAndTheirIndexes) {
  tree_.dir("elsewhere");
  move(tree_ / "shared", tree_ / "elsewhere/shared");
  sync({at("shared")}, {});
  EXPECT_EQ(ledger(), std::vector<std::string>{});
  EXPECT_EQ(folder_items(), std::vector<std::string>{});
  // The realm that does not follow the folder keeps its count of two, while the others drop from
  // one to zero.
  EXPECT_EQ(counts(), (std::vector<std::string>{"held|2", "one|0", "two|0"}));
  for (const char* realm : {"one", "two"}) EXPECT_EQ(realm_doc_ids(realm), Ids{}) << realm;
}

TEST_F(RealmSyncTest, AnItemHeldByARealmThatLeavesLosesItsRowAndDocument) {
  fs::remove(tree_ / "loose.txt");
  sync({at("loose.txt")}, {});
  EXPECT_EQ(rows("SELECT item_id FROM RealmItems WHERE realm_id = 'held'"), std::vector<std::string>{"app"});
  EXPECT_EQ(counts(), (std::vector<std::string>{"held|1", "one|1", "two|1"}));
  EXPECT_EQ(realm_doc_ids("held"), Ids{"app"});
}

TEST_F(RealmSyncTest, NothingHappensBeforeTheItemIndexIsReady) {
  // Cells in which no item index has been published; the sync must then leave the realm index
  // untouched, so a.txt is still listed although its file is gone.
  items::ItemIndexCells unpublished;
  context_.cells = &unpublished;
  fs::remove(tree_ / "shared/a.txt");
  sync({at("shared/a.txt")}, {});
  EXPECT_EQ(realm_doc_ids("one"), shared_ids(at("shared")));
}

}  // namespace
}  // namespace realms
