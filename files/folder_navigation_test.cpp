/*
 * Checks name splitting, document form and schema on their own, then whole navigations sent
 * through a command registry. A navigation test builds a temporary tree, navigates to it, and
 * compares the JSON reply, the printed lines or the paths the index holds afterwards. The cells
 * start empty, so a test that reads the index must open it first; several tests leave it closed
 * because the listing does not need it. Clearings run inline in the fixture, so no test has to
 * wait for a background task.
 */
#include "files/folder_navigation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/folder_nav_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"
#include "sorvane/schema/schema_json.h"
#include "sorvane/testing/faulty_directory.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using items::test_support::captured;
using platform::testing_support::TempTree;
using test_support::Reply;
using test_support::set_modified;

// Adds opening the index and reading it back to the shared fixture. The cells belong to the
// fixture object, which the test framework makes anew for each test, so no document carries over.
class FolderNavigation : public test_support::FolderNavTest {
 protected:
  // The start-up lines read here are info lines.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  void open_index() {
    const auto [out, err] = captured([&] { open_folder_nav_index(cells); });
    // The whole output is compared, so any extra line fails as well; the captured error text is
    // shown on a mismatch.
    ASSERT_EQ(out, "ALT_VEZO initialized successfully\n") << err;
  }
  // The paths the index holds, from its current reader.
  std::set<std::string> indexed_paths() {
    // Needs an open index, as reader() is null before that. Nothing is reloaded here: the searcher
    // shows what the reader holds after refill_index has reloaded it.
    const auto searcher = cells.reader()->reader.searcher();
    // At most 1000 hits are returned, far more than the one or two documents these tests index.
    auto hits = sorvane::search_top_docs(*searcher, sorvane::AllQuery(), 1000, 0);
    EXPECT_TRUE(hits);
    std::set<std::string> paths;
    const auto path = *searcher->schema().get_field("path");
    for (const auto& hit : *hits) {
      auto doc = searcher->fetch_document(hit.key);
      auto fields = sorvane::document_to_named_fields(*doc, searcher->schema());
      // Each named field maps to a list of values. A document gets exactly one path, so the first
      // element is the whole of it.
      paths.insert(sorvane::named_fields_to_json(fields)[std::string(searcher->schema().get_field_name(path))][0]);
    }
    return paths;
  }
  static std::vector<std::string> listed_names(const Reply& reply) {
    std::vector<std::string> names;
    // Kept in a local because the loop runs over a reference into it; looping over
    // reply.value()["files"] directly could leave that reference without its object.
    const auto value = reply.value();
    for (const auto& file : value["files"]) names.push_back(file["name"]);
    return names;
  }
};

TEST(FolderNavWords, SplitByTheFirstRuleThatApplies) {
  // The rows cover the order of the rules as well as their results: "my file.txt" keeps its dot
  // because the blank is tried first, and "readme" stays whole because it equals its lower-case
  // form.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"fooBar", {"fooB", "ar"}},
      {"MyFile", {"M", "yF", "ile"}},
      {"ABC", {"A", "B", "C"}},
      {"my file.txt", {"my", "file.txt"}},
      {"report.pdf", {"report", "pdf"}},
      {"readme", {"readme"}},
      {".bashrc", {"", "bashrc"}},
      {"a__b-c", {"a", "", "b-c"}},
      {"archive.tar.gz", {"archive", "tar", "gz"}},
      {"Ölfass", {"Ö", "lfass"}},
  };
  for (const auto& [name, words] : cases) EXPECT_EQ(split_name_words(name), words) << name;
}

TEST(FolderNavDocument, HoldsTheNameFormsInTheirOrder) {
  const auto schema = build_folder_nav_schema();
  const auto fields = FolderNavFields::resolve(schema);
  ASSERT_TRUE(fields);
  FileInfo info;
  info.name = "Café_Menu 2.PDF";
  info.path = info.type_ = info.location = "/d/Café_Menu 2.PDF";
  info.kind = "File";
  info.extension = "PDF";
  info.last_modified = 1700000000;
  info.executable = true;
  // JSON arrays compare in order, so this pins the sequence of the values inside name_raw and
  // words, while the order of the fields themselves does not matter. Equality also means that no
  // value is written for type, icon, abbrev or bundleID.
  const auto json =
      sorvane::named_fields_to_json(sorvane::document_to_named_fields(folder_nav_document(info, *fields), schema));
  // In words the normalized name comes first, then the stripped one, the suffixes starting at the
  // second and third word, and last the name without diacritics. All the whole-name forms appear
  // because each differs from "café_menu 2.pdf".
  EXPECT_EQ(json, nlohmann::json::parse(R"({
    "name_length": [16],
    "name_raw": ["café_menu 2.pdf", "cafémenu2pdf", "cafe_menu 2.pdf"],
    "name_tokens": ["cafe menu 2 pdf"],
    "name": ["Café_Menu 2.PDF"],
    "path": ["/d/Café_Menu 2.PDF"],
    "location": ["/d/Café_Menu 2.PDF"],
    "last_modified": [1700000000],
    "extension": ["PDF"],
    "kind": ["File"],
    "executable": [1],
    "usage": [1],
    "words": ["café menu 2.pdf", "cafémenu2pdf", "menu 2.pdf", "2.pdf", "cafe_menu 2.pdf"]
  })"));
}

TEST(FolderNavSchema, WritesItsJsonFormWithoutCoerce) {
  sorvane::JsonWriter w(sorvane::JsonStyle::Compact);
  sorvane::write_json(w, build_folder_nav_schema());
  const auto schema = nlohmann::json::parse(w.take());
  // Asserted rather than expected, because the loop below indexes the array by position and must
  // not run past its end.
  ASSERT_EQ(schema.size(), 16u);
  const auto words =
      R"({"indexing":{"record":"position","fieldnorms":true,"tokenizer":"default"},"stored":true,"fast":false})";
  const auto raw = R"({"indexing":{"record":"basic","fieldnorms":true,"tokenizer":"raw"},"stored":true,"fast":false})";
  const auto number = R"({"indexed":true,"fieldnorms":true,"fast":false,"stored":true})";
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"name", "text", words},
      {"type", "text", raw},
      {"name_raw", "text", raw},
      {"abbrev", "text", raw},
      {"icon", "text", words},
      {"bundleID", "text", raw},
      {"path", "text", raw},
      {"location", "text", raw},
      {"last_modified", "i64", number},
      {"extension", "text", raw},
      {"kind", "text", raw},
      {"executable", "i64", number},
      {"usage", "i64", number},
      {"name_length", "i64", R"({"indexed":false,"fieldnorms":false,"fast":true,"stored":false})"},
      {"name_tokens", "text",
       R"({"indexing":{"record":"position","fieldnorms":true,"tokenizer":"default"},"stored":false,"fast":false})"},
      {"words", "text", raw},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, type, options] = expected[i];
    // Whole objects are compared, so a member beyond the listed ones, such as coerce, would fail
    // the test too.
    EXPECT_EQ(schema[i], nlohmann::json({{"name", name}, {"type", type}, {"options", nlohmann::json::parse(options)}}))
        << name;
  }
}

TEST_F(FolderNavigation, AnEmptyFolderListsNothingAndEmptiesTheIndex) {
  open_index();
  TempTree before, empty;
  before.file("old.txt");
  navigate(before.root());
  // Shows that the index held something, so that the empty set at the end proves a removal and not
  // an index that was never filled.
  ASSERT_EQ(indexed_paths().size(), 1u);
  const auto reply = navigate(empty.root());
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, R"({"files":[],"success":true})");
  EXPECT_TRUE(indexed_paths().empty());
}

TEST_F(FolderNavigation, ListsOneLevelOfFilesAndFoldersOnly) {
  TempTree tree;
  tree.file(".DS_Store");
  tree.file("._report.pdf");
  tree.file(".bashrc");
  // Creates Sub along with the file. Sub must be listed, while inner.txt lies one level too deep
  // and must not be.
  tree.file("Sub/inner.txt");
  // The link and the pipe below are neither regular files nor folders, so both have to be missing
  // from the reply.
  fs::create_symlink(tree / ".bashrc", tree / "link");
  ::mkfifo((tree / "pipe").c_str(), 0600);
  // The times are set after all entries exist, since creating inner.txt changes the time of Sub.
  // Sub gets the later one and is therefore expected first.
  set_modified(tree / ".bashrc", 1600000000);
  set_modified(tree / "Sub", 1700000000);
  const auto reply = navigate(tree.root());
  ASSERT_TRUE(reply.ok) << reply.text;
  const auto dir = (tree / "Sub").string();
  const auto rc = (tree / ".bashrc").string();
  // The folder has null for executable, whereas .bashrc has false: only files are examined for it.
  // The leading dot of .bashrc does not begin an extension, yet it does split the name into an
  // empty piece and "bashrc".
  EXPECT_EQ(reply.value(), nlohmann::json::parse(R"({"files":[
    {"abbrev":null,"executable":null,"extension":null,"icon":null,"kind":"dir","kindDisplay":"",
     "last_modified":1700000000,"location":")" + dir +
                                                 R"(","name":"Sub","path":")" + dir + R"(",
     "type":")" + dir + R"(","usage":1,"words":["S","ub"]},
    {"abbrev":null,"executable":false,"extension":null,"icon":null,"kind":"File","kindDisplay":"",
     "last_modified":1600000000,"location":")" + rc +
                                                 R"(","name":".bashrc","path":")" + rc + R"(",
     "type":")" + rc + R"(","usage":1,"words":["","bashrc"]}],"success":true})"));
  // Members in byte order of their names.
  EXPECT_TRUE(reply.text.starts_with(R"({"files":[{"abbrev":null,"executable":null,"extension":null,"icon":null,)"));
}

TEST_F(FolderNavigation, ListsNewestFirst) {
  TempTree tree;
  // The times are mixed so that neither the order of the names nor its reverse, d, c, b, a,
  // matches the expected d, b, c, a.
  const std::vector<std::pair<std::string, std::int64_t>> entries = {
      {"a.txt", 100}, {"b.txt", 300}, {"c.txt", 200}, {"d.txt", 400}};
  for (const auto& [name, secs] : entries) {
    tree.file(name);
    set_modified(tree / name, secs);
  }
  EXPECT_EQ(listed_names(navigate(tree.root())), (std::vector<std::string>{"d.txt", "b.txt", "c.txt", "a.txt"}));
}

TEST_F(FolderNavigation, MarksExecutablesByPermissionAndOnDrivesByExtension) {
  TempTree tree;
  // Makes media inside the tree count as the place where drives are mounted. Below it the
  // permission bits do not decide: photo.jpg and tool carry the same bits as run.SH, but only
  // run.SH is executable, by its extension in either case.
  platform::paths().set_override(platform::Folder::Volumes, tree / "media");
  const std::vector<std::tuple<std::string, fs::perms, bool>> cases = {
      {"home/run.sh", fs::perms::owner_all, true},
      {"home/photo.jpg", fs::perms::owner_all, true},
      {"home/notes.txt", fs::perms::owner_read | fs::perms::owner_write, false},
      {"media/disk/photo.jpg", fs::perms::owner_all, false},
      {"media/disk/run.SH", fs::perms::owner_all, true},
      {"media/disk/tool", fs::perms::owner_all, false},
  };
  for (const auto& [relative, perms, executable] : cases) {
    fs::permissions(tree.file(relative), perms);
  }
  // The loops check only what was listed, so the count is needed to notice an entry that is
  // missing: three from each folder, six in all.
  std::size_t listed = 0;
  for (const auto& folder : {"home", "media/disk"}) {
    const auto reply = navigate(tree / folder).value();
    for (const auto& file : reply["files"]) {
      ++listed;
      const auto relative = fs::relative(file["path"].get<std::string>(), tree.root()).string();
      const auto it =
          std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return std::get<0>(c) == relative; });
      ASSERT_NE(it, cases.end()) << relative;
      EXPECT_EQ(file["executable"], std::get<2>(*it)) << relative;
    }
  }
  EXPECT_EQ(listed, cases.size());
  // The override was set on platform::paths(), not on an object of this test, so it has to be
  // taken back before the tree goes away.
  platform::paths().set_override(platform::Folder::Volumes, std::nullopt);
}

TEST_F(FolderNavigation, RefusesWhatIsNotAFolderAndLeavesTheIndexAlone) {
  open_index();
  TempTree tree;
  tree.file("kept.txt");
  navigate(tree.root());
  const auto file = tree.file("plain.txt").string();
  // A plain file, two paths that do not exist, a location that is not text, an object without one,
  // and two values that are no objects. "bundle.app" shows that ".app" has to be the whole last
  // component, not just an ending.
  const std::vector<nlohmann::json> refused = {
      {{"location", file}},
      {{"location", (tree / "missing").string()}},
      {{"location", (tree / "bundle.app").string()}},
      {{"location", 42}},
      {{"path", tree.root().string()}},
      "not an object",
      nullptr,
  };
  for (const auto& folder_object : refused) {
    Reply reply;
    const auto [out, err] = captured([&] { reply = call("navigate_to_folder", {{"folderObject", folder_object}}); });
    // A refused location is still an answered command: the reply is ok, and the refusal stands in
    // the body as success false.
    EXPECT_TRUE(reply.ok) << folder_object;
    EXPECT_EQ(reply.text, R"({"message":"Arguments to nav0 are incorrect","success":false})") << folder_object;
    EXPECT_EQ(out, "NAV0_ERR -- Arguments to nav0 are incorrect\n");
    EXPECT_TRUE(err.starts_with("Usage: ") && err.ends_with(" <absolute-path>\n")) << err;
  }
  // plain.txt was created in the same folder after the navigation, so finding kept.txt alone shows
  // that no refused call refilled or emptied the index.
  EXPECT_EQ(indexed_paths(), std::set<std::string>{(tree / "kept.txt").string()});
  // Without the argument the call is refused as any missing argument is.
  EXPECT_FALSE(call("navigate_to_folder", nlohmann::json::object()).ok);
}

TEST_F(FolderNavigation, AcceptsAPathEndingInAnAppComponent) {
  TempTree tree;
  // Neither component exists. The location passes by its last component alone, and the walk then
  // finds no entries, which gives an empty listing and not an error.
  const auto reply = navigate(tree / "missing" / ".app");
  EXPECT_EQ(reply.text, R"({"files":[],"success":true})");
}

TEST_F(FolderNavigation, ASecondFolderReplacesTheFirst) {
  open_index();
  TempTree first, second;
  first.file("one.txt");
  first.file("two.txt");
  second.file("three.txt");
  navigate(first.root());
  EXPECT_EQ(indexed_paths().size(), 2u);
  std::string out;
  // Only the second navigation is captured, so the clearing lines belong to it. The merge and
  // collection lines in between are left unchecked; just the first line and the last two are
  // fixed.
  std::tie(out, std::ignore) = captured([&] { navigate(second.root()); });
  EXPECT_EQ(indexed_paths(), std::set<std::string>{(second / "three.txt").string()});
  EXPECT_TRUE(out.starts_with("ALT_VEZO cleared\n")) << out;
  EXPECT_TRUE(out.ends_with("FREE_ALT_VEZO Complete\nAdded 1 items to ALT_VEZO\n")) << out;
}

TEST_F(FolderNavigation, ListsBeforeTheIndexIsOpenWithoutTouchingIt) {
  TempTree tree;
  tree.file("a.txt");
  Reply reply;
  const auto [out, err] = captured([&] { reply = navigate(tree.root()); });
  EXPECT_EQ(listed_names(reply), std::vector<std::string>{"a.txt"});
  // refill_index returns before its first line when there is no writer, so neither a clearing nor
  // an "Added" line may appear. The null writer below shows that navigating does not open the
  // index by itself.
  EXPECT_EQ(out, "");
  EXPECT_EQ(cells.writer(), nullptr);
}

TEST_F(FolderNavigation, ReportsAFailedCommitAndStillAnswersTheListing) {
  auto dir = sorvane::create_temp_mmap_directory();
  ASSERT_TRUE(dir);
  auto faulty = std::make_unique<sorvane::testing_support::FaultyDirectory>(
      std::make_unique<sorvane::MmapDirectory>(std::move(*dir)));
  // Taken before the directory is moved into the index, since faulty is null afterwards. The
  // handle is what lets the test arm a fault once the index is open.
  const auto faults = faulty->faults();
  ASSERT_TRUE(open_folder_nav_index_in(cells, std::move(faulty)));
  TempTree tree;
  tree.file("a.txt");
  // The clearing's commit writes meta.json first, the refill's second.
  faults.fail_nth(sorvane::testing_support::FaultPoint::AtomicWrite, 2,
                  [](const sorvane::Path& path) { return path.string() == "meta.json"; });
  Reply reply;
  const auto [out, err] = captured([&] { reply = navigate(tree.root()); });
  EXPECT_EQ(listed_names(reply), std::vector<std::string>{"a.txt"});
  // The clearing's commit passes and only the refill's fails, so this is the first line on
  // standard error.
  EXPECT_TRUE(err.starts_with("ALT_VEZO_COMMIT_ERR -- ")) << err;
  // The closing line counts the records handed to the refill and is printed after a failed commit
  // too, so the failure shows on standard error alone.
  EXPECT_TRUE(out.ends_with("Added 1 items to ALT_VEZO\n")) << out;
}

}  // namespace
}  // namespace files
