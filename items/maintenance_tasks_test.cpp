/*
 * Runs both maintenance tasks against a real item index holding nine small documents, with hooks
 * that write down their own names instead of crawling. A test calls a task, then compares the
 * recorded steps, the counts left in the index, the flag and the captured error text. Most tests
 * call the task on their own thread; the one about concurrent requests goes through a pool, so the
 * record of steps has a lock. Tests that call the re-index directly raise the flag first, as the
 * request would have done.
 */
#include "items/maintenance_tasks.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "application_settings/app_settings_cell.h"
#include "items/item_index_test_support.h"
#include "items/item_lookup.h"
#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace items {
namespace {

using test_support::item_doc;

class MaintenanceTest : public test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    // Two tests hold the writer's lock while a task wants it; a short wait lets the delete give up
    // after 20 ms.
    cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(20);
    settings_.set(application_settings::default_app_settings());
    const auto& f = *cells_.search_fields();
    std::vector<sorvane::DefaultDocument> docs;
    for (const char* kind : {"File", "File", "dir", "Application", "Command", "Superlink", "Realm", "Note", "Note"}) {
      docs.push_back(item_doc({{f.kind, std::string(kind)}}));
    }
    add_and_commit(cells_, std::move(docs));
    hooks_.index_home_folder.bind([this] { record("home"); });
    hooks_.index_folder_tree.bind(
        [this](const fs::path& tree) { record("tree " + tree.lexically_relative(home()).string()); });
    // Counting from inside the hook pins the order: a total of 0 here means both kinds were gone
    // before the drives were handled.
    hooks_.remove_all_external_hdd_from_search_index_impl.bind([this] {
      // The kind deletes came first.
      record("drives, files left " + std::to_string(count("File") + count("dir")));
    });
    hooks_.load_hidden_items.bind([this] { record("hidden"); });
    hooks_.extract_crawled_content.bind([this] { record("content"); });
    hooks_.clear_pending_chords.bind([this] { record("chords"); });
  }

  fs::path home() const { return tree_.root(); }
  // Called from a pool thread in OneReindexAtATime, hence the lock.
  void record(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  // The reader is reloaded first so that the count sees the latest commit. A failed query gives
  // 99, a number no exact expectation here uses.
  uint32_t count(const char* kind) {
    (void)cells_.search_reader()->reader.reload();
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(cells_.search_fields()->kind, kind),
                                sorvane::RecordOption::Basic)
                 .count(*cells_.search_reader()->reader.searcher());
    return n ? *n : 99;
  }
  ReindexTask task() {
    return ReindexTask{.cells = cells_,
                       .settings = settings_,
                       .hooks = hooks_,
                       .in_progress = flag_,
                       .home_dir = [this]() -> sorvane::Result<fs::path> { return home(); },
                       .out = &out_,
                       .err = &err_};
  }
  // The write handle lives until the function returns, so it is gone before the task reads the
  // settings.
  void set_clouds(bool icloud, bool cloud) {
    auto s = settings_.write();
    (*s)->icloudDriveIndexed = icloud;
    (*s)->cloudStorageIndexed = cloud;
  }

  platform::testing_support::TempTree tree_;
  ItemIndexCells cells_;
  application_settings::SettingsCell settings_;
  MaintenanceHooks hooks_;
  std::atomic<bool> flag_{false};
  std::ostringstream out_, err_;
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

TEST_F(MaintenanceTest, ReindexRebuildsTheFilePartAndTheCloudTreesBySettingAndExistence) {
  const std::vector<std::string> base = {"drives, files left 0", "home"};
  struct Case {
    bool icloud, cloud, icloud_dir, cloud_dir;
    std::vector<std::string> trees;
  } cases[] = {
      {false, false, true, true, {}},
      {true, true, true, true, {"tree Library/Mobile Documents", "tree Library/CloudStorage"}},
      {true, false, true, true, {"tree Library/Mobile Documents"}},
      {false, true, true, true, {"tree Library/CloudStorage"}},
      {true, true, false, true, {"tree Library/CloudStorage"}},  // no iCloud folder: skipped silently
      {true, true, false, false, {}},
  };
  for (const auto& c : cases) {
    // Starts each case without cloud folders, so one made for an earlier case cannot count as
    // existing.
    fs::remove_all(home() / "Library");
    if (c.icloud_dir) tree_.dir("Library/Mobile Documents");
    if (c.cloud_dir) tree_.dir("Library/CloudStorage");
    set_clouds(c.icloud, c.cloud);
    steps_.clear();
    // The task clears the flag but never sets it; without this line the check below would pass
    // even if nothing were cleared.
    flag_ = true;
    reindex_items_task(task());
    auto expected = base;
    expected.insert(expected.end(), c.trees.begin(), c.trees.end());
    expected.push_back("hidden");
    expected.push_back("content");
    EXPECT_EQ(steps(), expected) << c.icloud << c.cloud << c.icloud_dir << c.cloud_dir;
    EXPECT_FALSE(flag_);
  }
  EXPECT_EQ(err_.str(), "");
  // Six runs have passed by now, and the kinds the re-index does not delete still have their first
  // counts.
  for (const char* kind : {"Application", "Command", "Superlink", "Realm"}) EXPECT_EQ(count(kind), 1u) << kind;
  EXPECT_EQ(count("Note"), 2u);
}

TEST_F(MaintenanceTest, AFolderThatCannotBeCheckedCountsAsMissingAndSaysSo) {
  // The link points to itself, so resolving anything below it gives an error rather than a plain
  // "not found". Both cloud paths lie below it, which is why the message is expected twice.
  fs::create_directory_symlink("Library", home() / "Library");  // a loop: checking it fails
  set_clouds(true, true);
  flag_ = true;
  reindex_items_task(task());
  EXPECT_EQ(steps(), (std::vector<std::string>{"drives, files left 0", "home", "hidden", "content"}));
  EXPECT_EQ(err_.str(), std::string(kNoCloudFolder) + "\n" + std::string(kNoCloudFolder) + "\n");
}

TEST_F(MaintenanceTest, TheFlagIsClearAfterEveryOutcome) {
  // The writer not had in time: nothing deleted, so nothing crawled.
  {
    std::lock_guard held(cells_.index_writer()->lock);
    flag_ = true;
    reindex_items_task(task());
  }
  // Not even the drive step ran: the task returns at the first kind delete that times out, before
  // any hook.
  EXPECT_EQ(steps(), std::vector<std::string>{});
  EXPECT_FALSE(flag_);
  EXPECT_EQ(count("File"), 2u);

  // No home folder.
  auto homeless = task();
  homeless.home_dir = []() -> sorvane::Result<fs::path> {
    return sorvane::err(std::string("Home directory could not be found"));
  };
  flag_ = true;
  reindex_items_task(homeless);
  EXPECT_FALSE(flag_);
  // The earlier timeout printed nothing, so this is the whole error text.
  EXPECT_EQ(err_.str(), "[items] re-index: Home directory could not be found\n");

  // A step that stops the task.
  hooks_.index_home_folder.bind([] { throw std::runtime_error("stop"); });
  flag_ = true;
  // The exception leaves the task, and the flag is cleared while the stack unwinds.
  EXPECT_THROW(reindex_items_task(task()), std::runtime_error);
  EXPECT_FALSE(flag_);
}

TEST_F(MaintenanceTest, OneReindexAtATime) {
  // Declared outside the pool's block so that they outlive the task that uses them by reference.
  std::latch started(1), release(1);
  hooks_.index_home_folder.bind([&] {
    started.count_down();
    release.wait();
  });
  {
    runtime::TaskPool pool;
    EXPECT_TRUE(start_reindex_unless_running(pool, task()));
    // Now the first task is inside its home crawl and stays there until released, so the second
    // request surely meets a running one.
    started.wait();
    EXPECT_FALSE(start_reindex_unless_running(pool, task()));
    EXPECT_EQ(out_.str(), std::string(kReindexSkipping) + "\n");
    // Must be reached before the block closes: the pool waits for the task and the task waits for
    // this latch. A check that returned early would hang the test.
    release.count_down();
  }  // the pool runs its tasks to their end
  EXPECT_FALSE(flag_);
  // "home" is missing because the blocking hook replaced the one that records it. The other steps
  // appear once, so the refused request ran nothing.
  EXPECT_EQ(steps(), (std::vector<std::string>{"drives, files left 0", "hidden", "content"}));
}

TEST_F(MaintenanceTest, FocusLossEmptiesTheChordsAndRemovesOnlyTheNotes) {
  clear_chords_and_notes_task(cells_, hooks_);
  EXPECT_EQ(steps(), std::vector<std::string>{"chords"});
  EXPECT_EQ(count("Note"), 0u);
  for (const char* kind : {"File", "dir", "Application", "Command", "Superlink", "Realm"}) EXPECT_GE(count(kind), 1u);

  // A delete that cannot get the writer is ignored; the chords still go.
  std::lock_guard held(cells_.index_writer()->lock);
  clear_chords_and_notes_task(cells_, hooks_);
  // One "chords" from each call: the hook runs before the delete, so a writer that is held cannot
  // stop it.
  EXPECT_EQ(steps().size(), 2u);
}

}  // namespace
}  // namespace items
