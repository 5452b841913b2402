/*
 * Runs the re-index command and the restart against a temporary home folder and checks the order
 * of the steps and what becomes searchable. The hooks note each step's name; the home crawl and
 * the content extraction also do their real work, while the drive, hidden-item and folder-tree
 * steps are only noted. Whether the start-up extraction has begun, and the lists of files waiting
 * for content, are kept outside the fixture, so every test sets them up and clears them again.
 */
#include "files/file_index_tasks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "commands/test_request.h"
#include "files/home_crawl.h"
#include "files/file_index_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace files {
namespace {

class FileIndexTasksTest : public test_support::FileIndexTest {
 protected:
  void SetUp() override {
    FileIndexTest::SetUp();
    settings.set(application_settings::default_app_settings(quiet));

    hooks.index_home_folder.bind([this] {
      record("home");
      HomeCrawlContext crawl{.cells = cells, .documents = {}};
      crawl.documents.mime_lookup = [](std::string_view) { return std::optional<std::string>(); };
      // The crawl's messages go to `quiet`, which keeps `out` for the re-index task's own line.
      crawl.out = crawl.err = &quiet;
      index_home_folder(std::nullopt, std::nullopt, crawl);
    });
    // Notes only the folder's last name, as the temporary tree's path differs from run to run.
    hooks.index_folder_tree.bind([this](const fs::path& root) { record("tree " + root.filename().string()); });
    hooks.remove_all_external_hdd_from_search_index_impl.bind([this] { record("drives"); });
    hooks.load_hidden_items.bind([this] { record("hidden"); });
    hooks.extract_crawled_content.bind([this] {
      record("content");
      DeepIndexContext deep{cells, {}, {}, {}};
      deep.mime_type = [](std::string_view path) { return mime_type_for_path(path, {}); };
      extract_after_crawl(Scope::Default, deep);
    });
    // With this flag set, a crawl's files are extracted right after it; while it is false they
    // stay queued.
    startup_extraction_begun() = true;
  }
  // Taking the list empties it, so paths left by one test cannot reach the next.
  void TearDown() override {
    startup_extraction_begun() = false;
    (void)pending_content_lists(Scope::Default).take();
    FileIndexTest::TearDown();
  }

  // The task calls this from a pool thread, hence the lock.
  void record(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
  // The crawl steps as the hooks above take them.
  CrawlSteps crawl_steps() {
    return CrawlSteps{.index_home_folder = hooks.index_home_folder.get(),
                      .index_folder_tree = hooks.index_folder_tree.get(),
                      .extract_crawled_content = hooks.extract_crawled_content.get()};
  }
  // Every call makes a new task, but all of them refer to the fixture's one `in_progress` flag,
  // which is how a second start notices the first.
  items::ReindexTask task() {
    return items::ReindexTask{.cells = cells,
                              .settings = settings,
                              .hooks = hooks,
                              .in_progress = in_progress,
                              .home_dir = [this]() -> sorvane::Result<fs::path> { return tree / "home"; },
                              .out = &out,
                              .err = &quiet};
  }

  application_settings::SettingsCell settings;
  items::MaintenanceHooks hooks;
  std::atomic<bool> in_progress{false};
  std::ostringstream out, quiet;
  std::mutex mutex;
  std::vector<std::string> steps;
};

TEST_F(FileIndexTasksTest, ReindexAnswersAtOnceRunsOnceAndMakesTheHomeFolderSearchableByContent) {
  const auto& f = *cells.search_fields();
  add_and_commit(
      cells, {items::test_support::item_doc({{f.kind, std::string("File")}, {f.path, std::string("/gone/old.txt")}})});
  tree.file("home/garden/plan.txt", "meadow words");

  // `started` reports that the task has reached its drive step, and `release` holds it there until
  // both commands are answered.
  std::latch started(1), release(1);
  hooks.remove_all_external_hdd_from_search_index_impl.bind([&] {
    record("drives");
    started.count_down();
    release.wait();
  });
  commands::CommandRegistry registry;
  {
    runtime::TaskPool pool;
    bind_reindex_command(registry, [&] { (void)items::start_reindex_unless_running(pool, task()); });
    for (int call = 0; call < 2; ++call) {
      auto answer = std::make_shared<commands::testing::Answer>();
      ASSERT_TRUE(registry.dispatch(commands::testing::make_request("reindex_vantrel", {}, answer)));
      ASSERT_TRUE(answer->wait());
      EXPECT_EQ(std::make_pair(answer->ok, answer->text), std::make_pair(true, std::string("null")));
      // The first answer has arrived although the task cannot finish yet, so the command does not
      // wait for it. Waiting here makes sure that the second call meets a running task.
      if (call == 0) started.wait();
    }
    // One line only: the first call started the task, the second was turned away.
    EXPECT_EQ(out.str(), std::string(items::kReindexSkipping) + "\n");
    release.count_down();
  }  // the pool runs its task to the end

  EXPECT_FALSE(in_progress);
  EXPECT_EQ(steps, (std::vector<std::string>{"drives", "home", "hidden", "content"}));
  // The old document's file does not exist, so the crawl cannot bring it back once it is deleted.
  EXPECT_EQ(hits(f.path, "/gone/old.txt"), 0u);
  EXPECT_EQ(hits(f.path, (tree / "home/garden/plan.txt").string()), 1u);
  EXPECT_EQ(hits(f.content, "meadow"), 1u);
}

TEST_F(FileIndexTasksTest, BeforeTheStartUpExtractionACrawlLeavesItsFilesToIt) {
  startup_extraction_begun() = false;
  tree.file("home/plan.txt", "meadow words");
  hooks.index_home_folder.get()();
  hooks.extract_crawled_content.get()();
  EXPECT_EQ(hits(cells.search_fields()->content, "meadow"), 0u);
  // The file is still queued under "text", ready for the start-up pass.
  EXPECT_THAT(pending_content_lists(Scope::Default).take()["text"],
              ::testing::ElementsAre((tree / "home/plan.txt").string()));
}

TEST_F(FileIndexTasksTest, RestartCrawlsHomeThenTheCloudFoldersAsTheirSettingsSayThenExtracts) {
  struct Case {
    bool icloud, cloud, folders;
    std::vector<std::string> steps;
  } cases[] = {
      {false, false, true, {"home", "content"}},
      {true, true, true, {"home", "tree Mobile Documents", "tree CloudStorage", "content"}},
      {false, true, true, {"home", "tree CloudStorage", "content"}},
      {true, true, false, {"home", "content"}},
  };
  for (const auto& c : cases) {
    // Clears the folders of the case before; the last case needs both settings on and neither
    // folder there.
    fs::remove_all(tree / "home/Library");
    if (c.folders) {
      tree.dir("home/Library/Mobile Documents");
      tree.dir("home/Library/CloudStorage");
    }
    steps.clear();
    restart_file_indexing(c.icloud, c.cloud, crawl_steps());
    EXPECT_EQ(steps, c.steps) << c.icloud << c.cloud << c.folders;
  }
}

}  // namespace
}  // namespace files
