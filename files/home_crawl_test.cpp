/*
 * Crawls temporary home and drive trees into a test index and checks which entries get documents,
 * what is queued for content, when commits come and which lines are written. A typical test lays
 * out files, takes a context(), runs index_home_folder and then reads the result back through
 * indexed(). No waiting is needed in between, since the crawl returns after its last commit and
 * reload. The name filter and the unhide depth are plain functions and are tested without an
 * index.
 */
#include "files/home_crawl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_index_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace files {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class HomeCrawlTest : public test_support::FileIndexTest {
 protected:
  HomeCrawlContext context() {
    HomeCrawlContext c{.cells = cells, .documents = {}};
    // Finds nothing for any name, so the content kinds expected in these tests do not come from
    // this lookup.
    c.documents.mime_lookup = [](std::string_view) { return std::optional<std::string>(); };
    c.documents.ignore_file = data / "vantrel_ignore.txt";
    c.applications_folder = "/Applications";
    c.queue_content = [this](std::string_view path, std::string_view kind) {
      // The walk threads call this concurrently. The tests read the map without the lock, which
      // works because those threads have ended when the crawl returns.
      std::lock_guard lock(mutex);
      // Keyed by the bare file name, so two files of the same name in different folders would
      // count as one.
      queued[fs::path(path).filename().string()] = std::string(kind);
    };
    // The streams belong to the fixture and are shared by its contexts, so the output of several
    // crawls in one test adds up unless it is cleared.
    c.out = &out;
    c.err = &err;
    return c;
  }

  // The paths of the File and dir documents at or below `base`, relative to
  // it.
  std::set<std::string> indexed(const fs::path& base) {
    // A set, so a folder crawled twice still lists each path once, although the index then holds
    // its documents twice.
    std::set<std::string> found;
    const auto& f = *cells.search_fields();
    const auto searcher = cells.search_reader()->reader.searcher();
    for (const char* kind : {"File", "dir"}) {
      const sorvane::TermQuery query(sorvane::Term::from_field_text(f.kind, kind), sorvane::RecordOption::Basic);
      auto hits = sorvane::search_top_docs(*searcher, query, 100'000, 0);
      if (!hits) continue;
      for (const auto& hit : *hits) {
        auto doc = searcher->fetch_document(hit.key);
        if (!doc) continue;
        for (const auto& entry : doc->entries()) {
          if (entry.field() != f.path) continue;
          const fs::path path(std::string(*items::doc_value_as_text(doc->read_value(entry.addr()))));
          auto relative = path.lexically_relative(base).string();
          // A path outside `base` comes out starting with ".." and is left out; `base` itself
          // comes out as "." and counts as an entry.
          if (!relative.starts_with("..")) found.insert(std::move(relative));
        }
      }
    }
    return found;
  }

  std::ostringstream out, err;
  std::mutex mutex;
  std::map<std::string, std::string> queued;  // file name -> kind
};

TEST_F(HomeCrawlTest, IgnoreRulesFiltersAndSkipRulesDecideWhatGetsADocument) {
  // The empty .git folder makes "repo" a repository, so its .gitignore applies; "loose" has none
  // and serves as the counterpart.
  tree.dir("home/repo/.git");
  tree.file("home/repo/.gitignore", "secret.txt\n");
  tree.file("home/loose/.gitignore", "loose.txt\n");
  tree.file("data/com.vantrel.macos/vantrel_ignore.txt", "*.private\n");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"repo/secret.txt", false},  // ignored by its repository
      {"repo/kept.txt", true},
      {"loose/loose.txt", true},  // a .gitignore outside a repository counts for nothing
      {"notes.private", false},   // the user's ignore file
      {"web/node_modules/pkg/index.js", false},
      {"web/dist/app.js", true},  // walked through without a document of its own
      {"web/app.min.js", false},
      {"web/vendor.bundle.css", false},
      {"web/main.3f9a8c2b1d4e.js", false},
      {"web/style.css.map", false},
      {"web/minutes.js", true},
      {"web/public/assets/logo.txt", true},
      {"Library/Preferences/x.plist", false},
      {"tmp/scratch.txt", false},
      {"Photos.photoslibrary/db", false},
      {"Tool.app/run", false},
      {".hidden/file.txt", false},
      {"TMP/upper.txt", true},  // names are compared case-sensitively
  };
  // The files come from the same table as the expectations, so a missing document means a rule
  // dropped it, not that the file was never there.
  for (const auto& [path, present] : cases) tree.file("home/" + path, "x");

  index_home_folder(std::nullopt, std::nullopt, context());

  const auto found = indexed(home);
  for (const auto& [path, present] : cases) EXPECT_EQ(found.count(path), present ? 1u : 0u) << path;
  // ("Library" itself is one of the fixed entries.)
  for (const char* folder : {"web/node_modules", "web/dist", "web/public/assets", "Library/Preferences", "tmp"}) {
    EXPECT_EQ(found.count(folder), 0u) << folder;
  }
  // "web/public" has a document although "web/public/assets" has none: the skip rule looks at the
  // end of the path and does not touch the parent. "." is the home folder itself.
  for (const char* folder : {".", "repo", "web", "web/public"}) EXPECT_EQ(found.count(folder), 1u) << folder;
  EXPECT_EQ(err.str(), "");
}

TEST_F(HomeCrawlTest, AWalkErrorIsReportedAndTheCrawlGoesOn) {
  // The bracket is not closed, so the line is no valid pattern and reading the ignore file raises
  // a walk error.
  tree.file("home/broken/.ignore", "[bad\n");
  tree.file("home/broken/inside.txt");
  tree.file("home/locked/hidden.txt");
  tree.file("home/fine.txt");
  fs::permissions(home / "locked", fs::perms::none);
  index_home_folder(std::nullopt, std::nullopt, context());
  // Given back at once, so that the temporary tree can be removed even if a check below fails.
  fs::permissions(home / "locked", fs::perms::owner_all);

  EXPECT_THAT(out.str(), HasSubstr("FILE_INDEX_ERR\n"));
  const auto found = indexed(home);
  EXPECT_EQ(found.count("fine.txt"), 1u);
  EXPECT_EQ(found.count("broken/inside.txt"), 1u);  // the good lines of a broken file still apply
  // Root may open the folder whatever its permission bits say, so the check makes sense only for
  // other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(found.count("locked/hidden.txt"), 0u);
  }
}

TEST_F(HomeCrawlTest, FilesAreQueuedForContentByType) {
  for (const char* name : {"notes.txt", "readme.md", "report.pdf", "photo.png", "anim.gif", "logo.svg", "LOGO.GIF",
                           "song.mp3", "archive.zip"}) {
    tree.file(std::string("home/") + name, "x");
  }
  // A folder named like a text file: it gets a document, but its content must not be queued.
  tree.dir("home/folder.txt");
  index_home_folder(std::nullopt, std::nullopt, context());
  // The whole map is compared, so a kind for the song, the archive or the folder would fail the
  // test just as a missing one would.
  EXPECT_EQ(queued, (std::map<std::string, std::string>{{"notes.txt", "text"},
                                                        {"readme.md", "text"},
                                                        {"report.pdf", "pdf"},
                                                        {"photo.png", "image"},
                                                        {"LOGO.GIF", "image"}}));
}

TEST_F(HomeCrawlTest, TheFixedFolderEntriesCarryTheirAliases) {
  index_home_folder(std::nullopt, std::nullopt, context());
  struct Case {
    fs::path path;
    std::vector<std::string> name_raw;
    std::string name;
    std::int64_t usage;
  } cases[] = {
      {"/Applications", {"applications", "apps"}, "Applications", 4},
      {home / "Library", {"library"}, "Library", 3},
      {tree / "media", {"volumes", "drives"}, "Volumes", 3},
      {tree / "data", {"application support", "support", "library", "data"}, "Application Support", 3},
      {data / "search-mods", {"search mods", "calculator", "custom", "mods"}, "Search Mods", 3},
  };
  for (const auto& c : cases) {
    const auto doc = items::test_support::stored(cells, c.path.string());
    ASSERT_FALSE(doc.is_null()) << c.path;
    // JSON arrays compare in order, so this pins the order in which the aliases are added as well
    // as their spelling.
    EXPECT_EQ(doc["name_raw"], nlohmann::json(c.name_raw)) << c.name;
    EXPECT_EQ(doc["name"], nlohmann::json({c.name}));
    EXPECT_EQ(doc["location"], nlohmann::json({c.path.string()}));
    EXPECT_EQ(doc["kind"], nlohmann::json({"dir"}));
    EXPECT_EQ(doc["executable"], nlohmann::json({0}));
    EXPECT_EQ(doc["usage"], nlohmann::json({c.usage}));
    EXPECT_EQ(doc["extension"], nlohmann::json({""}));
  }
  EXPECT_EQ(items::test_support::stored(cells, (data / "search-mods").string())["abbrev"], nlohmann::json({"sm"}));
  const auto& f = *cells.search_fields();
  // The whole name, space included, is a single term in this field, so the query gives it unsplit.
  EXPECT_EQ(hits(f.name_exact, "application support"), 1u);
  EXPECT_EQ(hits(f.name_exact, "search mods"), 1u);
}

TEST_F(HomeCrawlTest, DepthLimits) {
  std::string deep;
  // Twelve nested folders put at13.txt at level 13, one past the default depth, while the twelfth
  // folder itself is just within it. In the third and fourth cases the root is home/p, so q is at
  // level 1 and at3.txt at level 2.
  for (int i = 1; i < 13; ++i) deep += "d" + std::to_string(i) + "/";  // 12 folders
  tree.file("home/" + deep + "at13.txt");
  tree.file("media/drive/" + deep + "at13.txt");
  tree.file("home/p/q/at3.txt");
  struct Case {
    std::optional<fs::path> root;
    std::optional<std::size_t> depth;
    fs::path base;
    std::string path;
    bool present;
  } cases[] = {
      {std::nullopt, std::nullopt, home, deep + "at13.txt", false},
      {std::nullopt, std::nullopt, home, deep.substr(0, deep.size() - 1), true},  // depth 12
      {home / "p", 1, home, "p/q", true},
      {home / "p", 1, home, "p/q/at3.txt", false},
      {tree / "media/drive", 2, tree / "media/drive", deep + "at13.txt", true},  // no limit on a drive
  };
  for (const auto& c : cases) {
    index_home_folder(c.root, c.depth, context());
    EXPECT_EQ(indexed(c.base).count(c.path), c.present ? 1u : 0u) << c.path;
    // Both kinds are cleared after each case; otherwise documents of an earlier crawl could meet
    // or spoil the next expectation.
    ASSERT_TRUE(items::delete_item_docs_of_kind("File", cells));
    ASSERT_TRUE(items::delete_item_docs_of_kind("dir", cells));
  }
}

TEST_F(HomeCrawlTest, CommitsPerBatchNoSoonerThanTheIntervalAndOnceOnADrive) {
  for (int i = 0; i < 24; ++i) {
    tree.file("home/many/f" + std::to_string(i) + ".txt");
    tree.file("media/drive/f" + std::to_string(i) + ".txt");
  }
  using std::chrono::hours;
  using std::chrono::milliseconds;
  struct Case {
    fs::path root;
    milliseconds interval;
    // The `received` totals passed to the callback, not the size of each commit: 10, 20, 25 stands
    // for batches of 10, 10 and 5.
    std::vector<std::size_t> commits;
  } cases[] = {
      {home / "many", milliseconds(0), {10, 20, 25}},  // the folder itself and its 24 files
      {home / "many", hours(1), {25}},                 // full batches wait for the interval; the last never does
      {tree / "media/drive", milliseconds(0), {25}},
  };
  for (const auto& c : cases) {
    auto ctx = context();
    // Also shrinks the hand-over to the writer to 10, since that is the smaller of the batch size
    // and the usual thousand.
    ctx.batch_size = 10;
    ctx.commit_interval = c.interval;
    std::vector<std::size_t> commits;
    ctx.committed = [&](std::size_t received) { commits.push_back(received); };
    index_home_folder(c.root, std::nullopt, ctx);
    // Compares the number of commits as well as their totals; the drive has to show a single 25
    // even though its interval is 0.
    EXPECT_EQ(commits, c.commits) << c.root;
    EXPECT_EQ(indexed(c.root).size(), 25u);
  }
  // Each crawl adds its root folder; only the crawls of a home folder add
  // the five fixed entries.
  EXPECT_EQ(items::test_support::count_kind(cells, "dir"), 3u + 2u * 5u);
}

// The whole home folder's documents are indexed by more workers than the
// writer's own set, which it has again once the crawl is over; the crawl of
// one folder keeps the writer's set.
TEST_F(HomeCrawlTest, TheWriterIsWidenedForTheHomeCrawlAndNarrowedAfterIt) {
  for (int i = 0; i < 12; ++i) tree.file("home/wide/f" + std::to_string(i) + ".txt");
  auto& writer = cells.index_writer()->writer;
  const uint32_t threads = writer.num_threads();
  const uint32_t budget = writer.memory_budget_per_thread();
  constexpr uint32_t kWide = 3;
  // Without a narrower set to start from, the crawl would leave the writer alone and the checks
  // below would prove nothing.
  ASSERT_LT(threads, kWide);
  auto ctx = context();
  ctx.batch_size = 5;
  ctx.commit_interval = std::chrono::milliseconds(0);
  ctx.index_workers = kWide;
  std::vector<uint32_t> during;
  // Runs on the consumer thread with the writer's lock already held, so it reads the writer
  // directly; locking here would block the crawl.
  ctx.committed = [&](std::size_t) { during.push_back(writer.num_threads()); };
  index_home_folder(std::nullopt, std::nullopt, ctx);
  // The home and "wide" folders, the 12 files: two full batches and the rest.
  EXPECT_THAT(during, ElementsAre(kWide, kWide, kWide));
  EXPECT_EQ(writer.num_threads(), threads);
  // The budget per worker is compared too, because the restore passes a total that has to divide
  // back into the same share.
  EXPECT_EQ(writer.memory_budget_per_thread(), budget);
  EXPECT_EQ(indexed(home / "wide").size(), 13u);

  during.clear();
  tree.file("home/one/f.txt");
  // The context still asks for 3 workers, but a crawl with a root given does not use that number.
  index_home_folder(home / "one", std::nullopt, ctx);
  // The folder and its one file make two documents, fewer than the batch of 5, so only the final
  // commit is seen.
  EXPECT_THAT(during, ElementsAre(threads));
  EXPECT_EQ(indexed(home / "one").size(), 2u);
}

TEST_F(HomeCrawlTest, ADriveThatGoesAwayEndsTheWalkAndAHomeFolderGoesOn) {
  for (const char* root : {"home/stick", "media/stick"}) {
    tree.file(std::string(root) + "/a.txt");
    tree.file(std::string(root) + "/b/c.txt");
  }
  struct Case {
    fs::path root;
    std::size_t documents;
  } cases[] = {
      {home / "stick", 3},  // everything but the root
      {tree / "media/stick", 0},
  };
  for (const auto& c : cases) {
    // Both cases write to the same stream, and the check below expects the line of one crawl only.
    out.str("");
    auto ctx = context();
    ctx.read_metadata = [&](const std::string& path) -> sorvane::Result<struct stat> {
      // Only the root fails, and it is visited before anything below it. The drive therefore ends
      // with no documents, while the home folder goes on to a.txt, b and b/c.txt.
      if (path == c.root.string()) return sorvane::err(std::string("No such device"));
      struct stat st {};
      ::lstat(path.c_str(), &st);
      return st;
    };
    index_home_folder(c.root, std::nullopt, ctx);
    // An exact match, so it also shows that the error was written once and that no other line
    // joined it.
    EXPECT_EQ(out.str(), "Err: Could not retrieve file metadata: No such device\n") << c.root;
    EXPECT_EQ(indexed(c.root).size(), c.documents) << c.root;
  }
}

TEST(HomeCrawlFilter, NamesDroppedWithEverythingBelow) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"tmp", false},
      {".yarn", false},
      {"Library", false},
      {"node_modules", false},
      {"Mail.app", false},
      {"x.library", false},
      {"y.photoslibrary", false},
      {"z.musiclibrary", false},
      {"t.tvlibrary", false},
      {"en.lproj", false},
      {"a~preferences", false},
      {"b~mobilemail", false},
      {"c.localized", false},
      {"library", true},
      {"tmp2", true},
      {"app", true},
      {"Mail.APP", true},
      {"", true},
      {"\xff\xfe", true},
  };
  for (const auto& [name, keep] : cases) {
    // The entry is made by hand and need not exist, since the filter looks at the file name alone.
    // An empty name gives the path "/h/".
    EXPECT_EQ(home_crawl_filter({"/h/" + name, 1, platform::EntryType::Dir}), keep) << name;
  }
}

}  // namespace
}  // namespace files

namespace files {
namespace {

// Nine slashes leave a depth of 1, exactly ten give no crawl at all, and eleven or thirteen give 1
// again, so the result does not simply fall as the path grows.
TEST(UnhideCrawlDepth, TenLessTheSlashesAndOneBelowTheTenth) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"/Users/ann/Projects/x", 6},    {"/a", 9},
      {"/1/2/3/4/5/6/7/8/9", 1},       {"/1/2/3/4/5/6/7/8/9/10", std::nullopt},
      {"/1/2/3/4/5/6/7/8/9/10/11", 1}, {"/1/2/3/4/5/6/7/8/9/10/11/12/13", 1},
  };
  for (const auto& [path, depth] : cases) EXPECT_EQ(unhide_crawl_depth(path), depth) << path;
}

}  // namespace
}  // namespace files
