/*
 * Pins down what the file documents hold and in which order, by building them from real files in a
 * temporary tree and comparing their "field=value" lines. The fixture replaces the clock, the MIME
 * lookup and the content extractors, so results depend neither on the desktop nor on the day.
 * Path, name and MIME functions are checked apart from it, with tables of inputs and expected
 * answers. Where a test compares whole lists, order counts as much as the values do, because
 * stored values are read back in that order.
 */
#include "files/file_documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "items/item_index_test_support.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace files {
namespace {

using platform::testing_support::TempTree;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// Sets the access and modification times to the same whole second and hands that second back, so a
// test can derive both the clock and the expected "last_modified" from one number.
std::int64_t set_mtime(const std::filesystem::path& path, std::int64_t secs) {
  struct utimbuf times {
    secs, secs
  };
  ::utime(path.c_str(), &times);
  return secs;
}

// Each test gets its own tree, schema and context. A test that sets context.now fixes the usage
// level; one that leaves it unset must not check usage.
class FileDocumentsTest : public ::testing::Test {
 protected:
  // The fields are resolved from the schema, so `schema` has to stay declared above `fields`:
  // members are initialised in the order of their declaration, not of this list.
  FileDocumentsTest() : schema(items::build_item_schema()), fields(items::resolve_search_fields(schema)) {
    // With no answer from the platform, a type can come only from the archive marker or the fixed
    // table of extensions.
    context.mime_lookup = [](std::string_view) { return std::optional<std::string>(); };
    // The text and PDF extractors answer with different strings, so an expected content value also
    // shows which of the two was chosen.
    context.extractors.text = [](const std::string&) -> Extraction { return std::string("hello text"); };
    context.extractors.pdf = [](const std::string&) -> Extraction { return std::string("hello pdf"); };
    // An error in place of text lets a test see that a failed extraction still yields a document,
    // just without content.
    context.extractors.image = [](const std::string&) -> Extraction { return sorvane::err("skip: no text detected"); };
  }

  // is_directory follows links and is false for a path that does not exist, so a link to a file
  // and a missing file are both entered as File.
  platform::WalkEntry entry(const std::filesystem::path& path) const {
    return platform::WalkEntry{
        path.string(), 1, std::filesystem::is_directory(path) ? platform::EntryType::Dir : platform::EntryType::File};
  }

  TempTree tree;
  sorvane::Schema schema;
  items::SearchFields fields;
  FileDocContext context;
};

// The name is lowercased for "name_exact" but kept as written in "name". Its length is counted in
// bytes: 16 characters, two of them a two-byte "é", make 18.
TEST_F(FileDocumentsTest, TheCrawlRecipeAddsItsValuesInOrder) {
  const auto path = tree.file("Docs/Résumé Final.PDF", "x");
  const auto mtime = set_mtime(path, 1'700'000'000);
  // Thirty seconds after the change the usage level is 5; the watcher test below uses 120 seconds
  // and gets 4.
  context.now = mtime + 30;
  EXPECT_THAT(items::test_support::doc_lines(crawl_file_document(entry(path), fields, context), schema),
              ElementsAreArray(std::vector<std::string>{
                  "name_exact=résumé final.pdf",
                  "name_raw=résumé final.pdf",
                  "name_tokens=resume final pdf",
                  "name_length=18",
                  "name_raw=résuméfinalpdf",
                  "name_raw=resume final.pdf",
                  "name=Résumé Final.PDF",
                  "mime_type=application/pdf",
                  "path=" + path.string(),
                  "location=" + path.string(),
                  "last_modified=" + std::to_string(mtime),
                  "extension=PDF",
                  "kind=File",
                  "executable=0",
                  "usage=5",
                  "words=résuméfinalpdf",
                  "words=resume final.pdf",
                  "words=final.pdf",
                  "parent_folder=Docs",
              }));

  // A name that every spelling leaves as it is adds no words.
  const auto notes = tree.dir("notes");
  for (const auto& value : items::test_support::doc_lines(crawl_file_document(entry(notes), fields, context), schema)) {
    EXPECT_FALSE(value.starts_with("words=")) << value;
  }
}

// The same file is read at two clock settings, so only its age differs: 30 seconds gives level 5,
// two years (63,072,000 seconds) gives level 1.
TEST_F(FileDocumentsTest, UsageFollowsTheInjectedClock) {
  const auto path = tree.file("old.txt");
  const auto mtime = set_mtime(path, 1'600'000'000);
  struct Case {
    std::int64_t age;
    std::string usage;
  } cases[] = {{30, "usage=5"}, {2 * 365 * 86'400, "usage=1"}};
  for (const auto& c : cases) {
    context.now = mtime + c.age;
    EXPECT_THAT(items::test_support::doc_lines(crawl_file_document(entry(path), fields, context), schema),
                ::testing::Contains(c.usage));
  }
  // Unreadable metadata: time 0, usage 1.
  context.now = mtime;
  // The file was never created, so there is no metadata to read. The entry still gets a document,
  // with fallback values instead of an error.
  EXPECT_THAT(items::test_support::doc_lines(crawl_file_document(entry(tree / "gone.txt"), fields, context), schema),
              ::testing::IsSupersetOf({"last_modified=0", "usage=1", "executable=0"}));
}

// The metadata passed in disagrees with the disk on purpose: 1,700,000,000 against 1,600,000,000
// for the time, and execute bits the file does not have. The values in the document therefore tell
// which source was used.
TEST_F(FileDocumentsTest, TheCrawlsOwnMetadataStandsForTheStatUnlessItIsALink) {
  const auto target = tree.file("target.txt");
  const auto mtime = set_mtime(target, 1'600'000'000);
  const auto link = tree / "link.txt";
  std::filesystem::create_symlink(target, link);
  struct stat own {};
  own.st_mode = S_IFREG | 0755;
  own.st_mtim.tv_sec = 1'700'000'000;
  struct Case {
    std::filesystem::path path;
    mode_t mode;
    std::vector<std::string> values;
  } cases[] = {
      {target, S_IFREG | 0755, {"last_modified=1700000000", "executable=1"}},
      // A link's own metadata is not its target's: the stat follows it.
      {link, S_IFLNK | 0777, {"last_modified=" + std::to_string(mtime), "executable=0"}},
  };
  for (const auto& c : cases) {
    // Only the mode changes between the cases. entry() marks both paths as File, so the entry's
    // type cannot tell the recipe that one of them is a link; the type bits in the mode do.
    own.st_mode = c.mode;
    EXPECT_THAT(
        items::test_support::doc_lines(crawl_file_document(entry(c.path), fields, context, nullptr, &own), schema),
        ::testing::IsSupersetOf(c.values))
        << c.path;
  }
}

// These paths need not exist, as the answers come from the text alone. The byte \xff never occurs
// in valid UTF-8, which makes it the probe for undecodable names. A hex escape swallows all hex
// digits after it, so keep a character such as "/" or the closing quote behind it.
TEST(FileDocumentNames, NameParentAndExtensionOfAPath) {
  struct Case {
    std::string path;
    std::string name;
    std::optional<std::string> parent;
    std::string extension;
  } cases[] = {
      {"/home/ann/Docs/report.final.PDF", "report.final.PDF", "Docs", "PDF"},
      {"/top.txt", "top.txt", std::nullopt, "txt"},
      {"relative", "relative", std::nullopt, ""},
      {"a/b", "b", "a", ""},
      {"/home/.hidden", ".hidden", "home", ""},
      {"/home/ann/..", "File", "ann", ""},
      {"/home/./x.md", "x.md", ".", "md"},
      {"/home/ann/Docs/", "Docs", "ann", ""},  // one trailing "/" ignored
      {"/home//ann/x.c", "x.c", "ann", "c"},
      {"/home/\xff/x.c", "x.c", std::nullopt, "c"},  // a parent that is not UTF-8
      {"/home/x.\xff", "File", "home", ""},
      {"/", "File", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_name_of(c.path), c.name) << c.path;
    EXPECT_EQ(parent_folder_name(c.path), c.parent) << c.path;
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
  }
}

// The order differs from the crawl recipe's: here "parent_folder" comes before the "words" values,
// and the content follows last. The words hold the normalized name "my file copy.txt" and also its
// tails "file copy.txt" and "copy.txt", so a search can start at a later word.
TEST_F(FileDocumentsTest, TheWatcherRecipeAddsItsValuesInOrderWithContent) {
  const auto path = tree.file("Work/My_File - Copy.txt", "hello");
  const auto mtime = set_mtime(path, 1'700'000'000);
  context.now = mtime + 120;
  const auto docs = build_file_document(path.string(), schema, context);
  // A file yields exactly one document. The check has to stop the test on failure, since docs[0]
  // is read next.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_THAT(items::test_support::doc_lines(docs[0], schema), ElementsAreArray(std::vector<std::string>{
                                                                   "name_raw=my_file - copy.txt",
                                                                   "name_raw=myfilecopytxt",
                                                                   "name_raw=my_file - copy.txt",
                                                                   "name_tokens=my file copy txt",
                                                                   "name_length=18",
                                                                   "name=My_File - Copy.txt",
                                                                   "mime_type=text/plain",
                                                                   "path=" + path.string(),
                                                                   "location=" + path.string(),
                                                                   "last_modified=" + std::to_string(mtime),
                                                                   "extension=txt",
                                                                   "kind=File",
                                                                   "executable=0",
                                                                   "usage=4",
                                                                   "parent_folder=Work",
                                                                   "words=my file copy.txt",
                                                                   "words=myfilecopytxt",
                                                                   "words=file copy.txt",
                                                                   "words=copy.txt",
                                                                   "content=hello text",
                                                                   "content_exact=hello text",
                                                               }));

  // A PDF's text is also its preview; a failed extraction adds no content.
  const auto pdf = tree.file("Work/a.pdf", "x");
  EXPECT_THAT(items::test_support::doc_lines(build_file_document(pdf.string(), schema, context)[0], schema),
              ::testing::IsSupersetOf({"content=hello pdf", "content_exact=hello pdf", "content_preview=hello pdf"}));
  const auto png = tree.file("Work/a.png", "x");
  for (const auto& value :
       items::test_support::doc_lines(build_file_document(png.string(), schema, context)[0], schema)) {
    // The prefix covers "content", "content_exact" and "content_preview" at once, so none of the
    // three may appear.
    EXPECT_FALSE(value.starts_with("content")) << value;
  }
}

// The root counts as a component, so "/Users/ann" has three and leaves 8 - 3 = 5 levels. Nine
// folders below the root make ten components, where the subtraction would fall below zero and the
// minimum of 1 takes over.
TEST_F(FileDocumentsTest, TheWatcherWalksANewFolderByItsDepthAndRules) {
  EXPECT_EQ(watcher_walk_depth("/Users/ann"), 5u);
  EXPECT_EQ(watcher_walk_depth("/Users/ann/Documents"), 4u);
  EXPECT_EQ(watcher_walk_depth("/a/b/c/d/e/f"), 1u);  // 7 components
  EXPECT_EQ(watcher_walk_depth("/a/b/c/d/e/f/g/h/i"), 1u);

  // A folder in the test's tree: its entries are walked down to the depth
  // its own depth leaves, past the filter and the ignore file.
  for (const char* f : {"n/a.txt", "n/.hidden", "n/node_modules/m.js", "n/Thing.app/x", "n/tmp/t", "n/x.part",
                        "n/secret/s.txt", "n/Library/l", "n/1/2/3/4/5/6/7/8/deep.txt"}) {
    // The numbered chain is eight folders deep. "n" itself has at least two components, so the
    // walk goes down six levels at most and the chain always outlasts it; deep.txt must never be
    // found.
    tree.file(f);
  }
  // The ignore file lies beside "n", not in it, so it cannot turn up among the entries found. Its
  // one rule drops the folder "secret" together with s.txt.
  const auto ignore = tree.file("vantrel_ignore.txt", "secret/\n");
  context.ignore_file = ignore;
  const auto n = (tree / "n").string();
  const auto depth = watcher_walk_depth(n);
  // The empty string stands for "n" itself, whose document comes first.
  std::vector<std::string> expected = {""};
  std::string chain;
  // The depth depends on where the temporary tree lies, so the expected chain is computed. The
  // string grows with each level: "/1", then "/1/2", and so on down to the last level walked.
  for (std::size_t level = 1; level <= depth; ++level) expected.push_back(chain += "/" + std::to_string(level));
  expected.push_back("/a.txt");
  std::vector<std::string> found;
  for (const auto& doc : build_file_document(n, schema, context)) {
    for (const auto& value : items::test_support::doc_lines(doc, schema)) {
      // Cuts off "path=" (5 characters) and the folder's own path, which leaves the part below
      // "n".
      if (value.starts_with("path=")) found.push_back(value.substr(5 + n.size()));
    }
  }
  EXPECT_THAT(found, ElementsAreArray(expected));
}

// Blanks are not simply reduced to one: three become two, five become one, and a leading blank
// stays. Check the number of blanks in an expected string before changing it.
TEST(NameFunctions, NormalizeIndexName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"My_File - Copy", "my file copy"}, {"a_b-c", "a b c"}, {"x & y", "x y"}, {"a   b", "a  b"}, {"a     b", "a b"},
      {"ÉCOLE-Été", "école été"},         {" lead", " lead"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_index_name(c.in), c.out) << c.in;
}

// Every accented letter gives one plain lowercase letter, so "ß" becomes a single "s" and "Þ" a
// single "t". The five combining marks after "e" come from five different Unicode blocks and all
// vanish. In the last case the Cyrillic capital keeps its case while the ASCII letters are
// lowercased.
TEST(NameFunctions, FoldRangesAndCombiningMarks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\u00C5\u0101\u01FB", "aaa"},
      {"\u00C7\u010D", "cc"},
      {"\u00D0\u0111", "dd"},
      {"\u011C\u0123", "gg"},
      {"\u0131\u01D0", "ii"},
      {"\u0138", "k"},
      {"\u0142", "l"},
      {"\u014B", "n"},
      {"\u00D8\u0153\u01FF", "ooo"},
      {"\u0159", "r"},
      {"\u00DF\u017F", "ss"},
      {"\u00DE\u0167", "tt"},
      {"\u01DC", "u"},
      {"\u0175", "w"},
      {"\u0178", "y"},
      {"\u017E", "z"},
      {"e\u0301\u1AB0\u1DC0\u20D0\uFE20", "e"},
      {"\u0416AB", "\u0416ab"},  // other letters unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(items::fold_name_diacritics(c.in), c.out) << c.in;
}

// Seven words show the upper limit: the phrase from the fifth word, "e f g", is the last, although
// "f g" would still hold two words. With three words only the second can start a phrase, as the
// third would stand alone.
TEST(NameFunctions, SuffixPhrases) {
  EXPECT_THAT(name_suffix_phrases("a b"), IsEmpty());
  EXPECT_THAT(name_suffix_phrases("one two three"), ElementsAreArray({"two three"}));
  EXPECT_THAT(name_suffix_phrases("a b c d e f g"), ElementsAreArray({"b c d e f g", "c d e f g", "d e f g", "e f g"}));
}

TEST(MimeTypes, ArchivesThePlatformAndTheTable) {
  const MimeLookup none = [](std::string_view) { return std::optional<std::string>(); };
  // Knows just one extension and gives it a type unlike the table's. The two "x.md" cases then
  // show that the platform's answer wins and that the table steps in when there is none.
  const MimeLookup knows_md = [](std::string_view p) {
    return p.ends_with(".md") ? std::optional<std::string>("text/x-markdown") : std::nullopt;
  };
  struct Case {
    const char* path;
    const MimeLookup* lookup;
    std::optional<std::string> mime;
  } cases[] = {
      {"/d/backup.tar.gz", &knows_md, "zip"}, {"/d/a.7Z", &none, "zip"},
      {"/d/song.OGA", &none, "audio/ogg"},    {"/d/x.md", &knows_md, "text/x-markdown"},
      {"/d/x.md", &none, "text/markdown"},    {"/d/x.unknownext", &none, std::nullopt},
      {"/d/.bashrc", &none, std::nullopt},    {"/d/noext", &none, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path, *c.lookup), c.mime) << c.path;
  // The desktop's own type database, once.
  EXPECT_EQ(mime_type_for_path("/d/notes.txt"), "text/plain");
  EXPECT_EQ(mime_type_for_path("/d/photo.png"), "image/png");
}

// On the attached drive all permission bits are set, so only the extension decides: "run.SH"
// counts in spite of its case, while the file named "tool" has no extension and does not. Outside
// it the execute bit is enough, even for a picture.
TEST(FileFacts, ExecutableInsideAndOutsideTheVolumesFolder) {
  TempTree tree;
  platform::paths().set_override(platform::Folder::Volumes, tree / "media");
  struct Case {
    const char* path;
    std::filesystem::perms mode;
    bool executable;
  } cases[] = {
      {"media/disk/photo.JPG", std::filesystem::perms::all, false},
      {"media/disk/run.SH", std::filesystem::perms::all, true},
      {"media/disk/tool", std::filesystem::perms::all, false},
      {"home/photo.JPG", std::filesystem::perms::owner_all, true},
      {"home/plain.txt", std::filesystem::perms::owner_read, false},
  };
  for (const auto& c : cases) {
    const auto path = tree.file(c.path);
    std::filesystem::permissions(path, c.mode);
    EXPECT_EQ(is_executable_path(path), c.executable) << c.path;
  }
  // A folder's execute bits only allow entering it, so they must not make it executable.
  EXPECT_FALSE(is_executable_path(tree.dir("home/folder")));
  EXPECT_FALSE(is_executable_path(tree / "missing"));
  // Without this reset, tests that run later in the same process would look for attached drives
  // below this test's tree.
  platform::paths().set_override(platform::Folder::Volumes, std::nullopt);
}

TEST(FileFacts, SkippedNamesAndTheExecutableKey) {
  // Pins the pattern's length in bytes, so an edit that changes it must be confirmed here.
  EXPECT_EQ(hashed_asset_name_regex().pattern().size(), 153u);
  for (const char* name : {"main.3f9a8c2b1d4e.js", "app-0123456789abcdef.css.gz", "x_aaaaaaaaaaaa.woff2"}) {
    EXPECT_TRUE(is_hashed_asset_name(name)) << name;
  }
  // The hash must be lowercase and long enough: capitals fail, and so do the 11 digits of the last
  // name, where the 12 of "main.3f9a8c2b1d4e.js" pass.
  for (const char* name : {"minutes.js", "main.3F9A8C2B1D4E.js", "a.3f9a8c2b1d4.js"}) {
    EXPECT_FALSE(is_hashed_asset_name(name)) << name;
  }
  // ".min.js" is the shortest match: without ".js" it is ".min", exactly 4 bytes.
  for (const char* name : {"app.min.js", "vendor.bundle.css", "x.chunk.js", "y.prod.js", ".min.js"}) {
    EXPECT_TRUE(is_minified_bundle_name(name)) << name;
  }
  // The dot before the word is required: "min.js" is cut to "min", and "bundle" has no extension
  // to cut.
  for (const char* name : {"minutes.js", "min.js", "bundle"}) EXPECT_FALSE(is_minified_bundle_name(name)) << name;

  for (const char* name : {".git", "tmp", "Library", "node_modules", "Mail.app", "a.part", "x.crdownload"}) {
    EXPECT_FALSE(watcher_walk_keeps(name)) << name;
  }
  for (const char* name : {"library", "app", "Documents"}) EXPECT_TRUE(watcher_walk_keeps(name)) << name;

  nlohmann::json record = nlohmann::json::object();
  write_executable_key(record, true);
  EXPECT_EQ(record.dump(), R"({"executable":true})");
  // Writes to the same record again, to show that an unknown flag replaces the old value with null
  // instead of leaving it or removing the key.
  write_executable_key(record, std::nullopt);
  EXPECT_EQ(record.dump(), R"({"executable":null})");
}

}  // namespace
}  // namespace files
