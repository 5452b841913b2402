/*
 * Exercises the tree crawl end to end on real files and checks the resulting index, the printed
 * lines and the pending content lists. The fixture supplies the folders, the index and the query
 * helpers; a test lays out files, runs the crawl and reads back with no commit of its own. Runs
 * within one test share an index, so documents add up from one run to the next. The name filter
 * needs none of this and is tested as a plain table.
 */
#include "files/folder_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "files/file_index_test_support.h"

namespace files {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FolderTreeTest : public test_support::FileIndexTest {};

TEST_F(FolderTreeTest, RefusesTheHomeFolderAndItsLibraryFolders) {
  // Gives a walk of the home folder something to find, so the empty index after the loop shows
  // that none of these roots was walked.
  tree.file("home/Documents/kept.txt", "x");
  const std::string h = home.string();
  for (const auto& root : {h, h + "/", h + "/Library", h + "/Library/Caches", h + "/Library/Containers",
                           h + "/Library/Application Support"}) {
    ::testing::internal::CaptureStderr();
    index_folder_tree(root, tree_context());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "FORBIDDEN_PATH_ERR: You cannot add this folder to Vantrel: " + root + "\n");
  }
  EXPECT_THAT(indexed_paths(), IsEmpty());

  // A folder below the home folder is no refused root.
  index_folder_tree(h + "/Documents", tree_context());
  EXPECT_THAT(indexed_paths(), ElementsAre(h + "/Documents", h + "/Documents/kept.txt"));
}

TEST_F(FolderTreeTest, IndexesWhatTheFiltersKeepAndIsSearchableAtOnce) {
  const auto root = tree.dir("home/Sync");
  // Both "deep" and "dir" hold nothing but refused entries, yet are indexed themselves: the
  // filters drop entries, not the parents they leave empty.
  for (const char* file :
       {"app/main.c", "Notes.app/Contents/x.txt", "node_modules/lib/a.js", "Caches/c.txt", "My.photoslibrary/p.jpg",
        "tmp", "dir/tmp/inner.txt", "report.log", "deep/trace.log", ".hidden.txt", "plain.txt"}) {
    tree.file(std::string("home/Sync/") + file, "words");
  }
  // Written to the data folder, outside the walked tree, and before the run that reads it. The
  // pattern has no slash, so it hides "report.log" and "deep/trace.log" alike.
  std::ofstream(data / "vantrel_ignore.txt") << "*.log\n";

  index_folder_tree(root.string(), tree_context());
  const std::string r = root.string();
  // The root's own "dir" comes first; a folder named "app" is kept, "tmp"
  // is refused as a file and as a folder.
  EXPECT_THAT(indexed_paths(),
              ElementsAre(r, r + "/app", r + "/app/main.c", r + "/deep", r + "/dir", r + "/plain.txt"));
  // The root, "app", "deep" and "dir".
  EXPECT_EQ(hits(fields().kind, "dir"), 4u);
  // No commit by anyone else is needed.
  EXPECT_EQ(hits(fields().name_exact, "plain.txt"), 1u);
}

TEST_F(FolderTreeTest, ICloudContainersGiveDisplayNamesAndICloudPaths) {
  const auto container = tree.dir("home/Library/Mobile Documents/iCloud~com~example~notes");
  tree.file("home/Library/Mobile Documents/iCloud~com~example~notes/Documents/Vault/Plan - Draft.txt", "x");
  index_folder_tree((home / "Library/Mobile Documents").string(), tree_context());

  auto vault = found(fields().name, "vault");
  ASSERT_EQ(vault.size(), 1u);
  EXPECT_THAT(texts(vault[0], fields().name), ElementsAre("Vault - Notes"));
  EXPECT_THAT(texts(vault[0], fields().name_raw), ElementsAre("vault - notes"));
  EXPECT_THAT(texts(vault[0], fields().icloud_path), ElementsAre("~/iCloud Drive/Notes/Vault"));
  EXPECT_THAT(texts(vault[0], fields().parent_folder), ElementsAre("Documents"));
  EXPECT_EQ(hits(fields().name_exact, "vault"), 1u);

  // The container itself is the first component with two "~": its own
  // piece names it too.
  auto own = found(fields().path, container.string());
  ASSERT_EQ(own.size(), 1u);
  EXPECT_THAT(texts(own[0], fields().name), ElementsAre("iCloud~com~example~notes - Notes"));

  // A file keeps its name; one with " - " under the iCloud root gets an
  // iCloud path all the same.
  auto plan = found(fields().name_exact, "plan - draft.txt");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_THAT(texts(plan[0], fields().name), ElementsAre("Plan - Draft.txt"));
  EXPECT_THAT(texts(plan[0], fields().icloud_path), ElementsAre("~/iCloud Drive/Draft.txt/Plan - Draft.txt"));

  // Outside the iCloud root the path stands for itself.
  const auto other = tree.dir("home/Elsewhere/a~b~c/Inner");
  index_folder_tree(other.string(), tree_context());
  auto inner = found(fields().path, other.string());
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_THAT(texts(inner[0], fields().name), ElementsAre("Inner - C"));
  EXPECT_THAT(texts(inner[0], fields().icloud_path), ElementsAre(other.string()));
}

TEST_F(FolderTreeTest, QueuesContentByTypeOnTheCloudLists) {
  const auto root = tree.dir("home/Sync");
  // A kind needs a file: the folder "folder.txt" is not queued, and "x" and "h.zip" have no
  // extraction kind. "d.gif" and "e.svg" are left out, while their upper-case twins pass the
  // case-sensitive check and count as images.
  for (const char* file : {"a.txt", "b.pdf", "c.png", "d.gif", "e.svg", "f.GIF", "g.SVG", "h.zip", "folder.txt/x"}) {
    tree.file(std::string("home/Sync/") + file, "x");
  }
  index_folder_tree(root.string(), tree_context());
  auto lists = pending_content_lists(Scope::Cloud).take();
  const std::string r = root.string();
  EXPECT_THAT(lists["text"], ElementsAre(r + "/a.txt"));
  EXPECT_THAT(lists["pdf"], ElementsAre(r + "/b.pdf"));
  EXPECT_THAT(lists["image"], ElementsAre(r + "/c.png", r + "/f.GIF", r + "/g.SVG"));
  EXPECT_THAT(pending_content_lists(Scope::Default).take()["text"], IsEmpty());
}

TEST_F(FolderTreeTest, StopsAtTheLimitAfterAddingTheLastDocument) {
  const auto root = tree.dir("home/Many");
  for (int i = 0; i < 9; ++i) tree.file("home/Many/f" + std::to_string(i) + ".dat");
  auto context = tree_context();
  // An odd limit over an even batch size leaves the last document unflushed when the walk quits,
  // so the final flush is tested too.
  context.limits = {.batch = 2, .max_documents = 5};
  ::testing::internal::CaptureStdout();
  index_folder_tree(root.string(), context);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Vantrel index limit reached\n"));
  // The root and four files: the fifth document is added, no sixth.
  EXPECT_EQ(indexed_paths().size(), 5u);

  context.limits = {.batch = 4, .max_documents = 10};
  index_folder_tree(root.string(), context);  // under the limit: all ten, no line
  // Flushes after documents 4 and 8 leave two for the final one. The run adds without removing
  // earlier documents, so 5 + 10 gives 15, five paths being stored twice.
  EXPECT_EQ(indexed_paths().size(), 15u);
}

TEST_F(FolderTreeTest, UnreadableFoldersAreReportedAndTheWalkGoesOn) {
  const auto root = tree.dir("home/Mixed");
  tree.file("home/Mixed/locked/secret.txt");
  tree.file("home/Mixed/open/seen.txt");
  std::filesystem::permissions(root / "locked", std::filesystem::perms::none);
  ::testing::internal::CaptureStderr();
  index_folder_tree(root.string(), tree_context());
  const auto err = ::testing::internal::GetCapturedStderr();
  std::filesystem::permissions(root / "locked", std::filesystem::perms::owner_all);
  // The superuser can read the folder whatever its mode, so no error line is expected then.
  if (::geteuid() != 0) {
    EXPECT_THAT(err, HasSubstr("FILE_INDEX_ERR -- "));
  }
  EXPECT_EQ(hits(fields().name_exact, "seen.txt"), 1u);
}

// Matching is case-sensitive, so "Tmp" and "Notes.App" stay. ".app" is refused because an ending
// may be the whole name, while "app" lacks the dot. "\xff.app" is kept because invalid UTF-8 is
// settled before the endings are tried.
TEST(FolderTreeFilter, NamesAndEndings) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {{"tmp", false},
               {"Tmp", true},
               {".yarn", false},
               {"Caches", false},
               {"caches", true},
               {"Group Containers", false},
               {"Application Scripts", false},
               {"Notes.app", false},
               {".app", false},
               {"app", true},
               {"Music.musiclibrary", false},
               {"en.lproj", false},
               {"x~mobilemail", false},
               {"com~preferences", false},
               {"Notes.App", true},
               {"\xff.app", true},
               {"report.txt", true}};
  for (const auto& c : cases) EXPECT_EQ(folder_tree_keeps(c.name), c.kept) << c.name;
}

}  // namespace
}  // namespace files
