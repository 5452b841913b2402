/*
 * Walks real folder trees into the test index and checks which entries become documents and what
 * their fields hold. The fixture tests lay out files first, then call walk(), which adds, commits
 * and reloads in that order, and query the index afterwards. The name filter is also checked on
 * its own, without an index.
 */
#include "files/folder_walker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files/file_index_test_support.h"

namespace files {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class FolderWalkerTest : public test_support::FileIndexTest {
 protected:
  // Walks into the published writer, as a realm does into its own, and
  // commits.
  void walk(const std::filesystem::path& folder, std::size_t limit = kFolderWalkLimit) {
    auto context = doc_context();
    context.ignore_file = data / "vantrel_ignore.txt";
    auto* writer = cells.index_writer();
    std::lock_guard lock(writer->lock);
    walk_folder_with_ignore(writer->writer, folder, fields(), context, limit);
    ASSERT_TRUE(writer->writer.commit());
    // The reader keeps its older searcher until it is reloaded, so the commit alone would not show
    // up in the queries that follow.
    ASSERT_TRUE(cells.search_reader()->reader.reload());
  }
};

TEST_F(FolderWalkerTest, KeepsToItsDepthFilterAndIgnoreRules) {
  const auto root = tree.dir("realm");
  // Folders 1 to 6 take up six levels, so seven.txt and the folder 7 sit at the seventh and stay,
  // while eight.txt at the eighth is cut off.
  tree.file("realm/1/2/3/4/5/6/seven.txt");
  tree.file("realm/1/2/3/4/5/6/7/eight.txt");
  for (const char* file :
       {"node_modules/m.js", "tmp/t.txt", "Tool.app/inside.txt", "Pics.photoslibrary/p.jpg", ".secret",
        "notes/.hidden/h.txt", "notes/build.log", "notes/deeper/run.log", "notes/keep.md", "top.log"}) {
    tree.file(std::string("realm/") + file, "x");
  }
  // The ignore file is read for every folder, its rules relative to it.
  std::ofstream(data / "vantrel_ignore.txt") << "*.log\n";
  // "notes" holds an entry that is kept, so a walk that followed the link would show up as an
  // extra path such as link/keep.md.
  std::filesystem::create_directory_symlink(root / "notes", root / "link");

  walk(root);
  const std::string r = root.string();
  EXPECT_THAT(indexed_paths(), ElementsAre(r + "/1", r + "/1/2", r + "/1/2/3", r + "/1/2/3/4", r + "/1/2/3/4/5",
                                           r + "/1/2/3/4/5/6", r + "/1/2/3/4/5/6/7", r + "/1/2/3/4/5/6/seven.txt",
                                           r + "/link", r + "/notes", r + "/notes/deeper", r + "/notes/keep.md"));
  // The link is one File, not followed.
  auto link = found(fields().path, r + "/link");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_THAT(texts(link[0], fields().kind), ElementsAre("File"));
}

TEST_F(FolderWalkerTest, StopsAfterTheLimitAndSkipsMissingFolders) {
  const auto root = tree.dir("realm");
  for (int i = 0; i < 6; ++i) tree.file("realm/f" + std::to_string(i));
  walk(root, 4);
  EXPECT_EQ(indexed_paths().size(), 4u);

  // Both walks run with the default limit, so a count still at 4 shows that they added nothing,
  // not that a limit stopped them.
  walk(root / "missing");
  walk(root / "f1");  // a file is no folder to walk
  EXPECT_EQ(indexed_paths().size(), 4u);
}

TEST_F(FolderWalkerTest, DocumentFieldsOfAnAccentedName) {
  const auto root = tree.dir("realm");
  const auto file = tree.file("realm/Résumé.pdf", "x");
  walk(root);
  auto docs = found(fields().path, file.string());
  ASSERT_EQ(docs.size(), 1u);
  const auto& doc = docs[0];
  EXPECT_THAT(texts(doc, fields().id), ElementsAre(file.string()));
  EXPECT_THAT(texts(doc, fields().name), ElementsAre("Résumé.pdf"));
  // Lower-casing keeps the accents in this field; the plain spelling is found among the words
  // instead.
  EXPECT_THAT(texts(doc, fields().name_raw), ElementsAre("résumé.pdf"));
  EXPECT_THAT(texts(doc, fields().first_letter), ElementsAre("r"));
  EXPECT_THAT(texts(doc, fields().extension), ElementsAre("pdf"));
  EXPECT_THAT(texts(doc, fields().mime_type), ElementsAre("application/pdf"));
  EXPECT_THAT(texts(doc, fields().parent_folder), ElementsAre("realm"));
  EXPECT_THAT(texts(doc, fields().words), Contains("resume.pdf"));
  EXPECT_EQ(hits(fields().name_exact, "résumé.pdf"), 1u);
  EXPECT_EQ(hits(fields().name_tokens, "pdf"), 1u);
}

// The endings include their dot, so "Music.musiclibrary" does not match ".library". "\xfe.app" is
// kept in spite of its ending because it is not UTF-8.
TEST(WalkEntryFilter, NamesAndEndings) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {{"tmp", false},         {"node_modules", false},      {"Caches", true},
               {"A.app", false},       {"x.library", false},         {"de.lproj", false},
               {"y.localized", false}, {"Music.musiclibrary", true}, {"\xfe.app", true},
               {"Tmp", true}};
  for (const auto& c : cases) EXPECT_EQ(walk_entry_filter(c.name), c.kept) << c.name;
}

}  // namespace
}  // namespace files
