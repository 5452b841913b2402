/*
 * Drives the cloud folder and file-search settings from the change request down to the index, and
 * checks which documents are left, what was printed and how many tasks were started. The fixture
 * resets the shared settings before each test, and its helper wires the real tasks to a runner
 * that counts them. Two tests hold the index writer's lock on a second thread, to show that
 * removal outlasts a busy writer. Another calls the removal directly, for a folder with nothing
 * indexed and for unset handles.
 */
#include "files/cloud_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_mirrors.h"
#include "application_settings/settings_load.h"
#include "files/file_index_test_support.h"
#include "settings/update_app_setting.h"

namespace files {
namespace {

using application_settings::APP_SETTINGS;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The settings change as the page sends it, over the real tasks; each task
// runs at once on the calling thread.
class CloudFoldersTest : public test_support::FileIndexTest {
 protected:
  // Both folders start switched off and file search on, so that the first switch in a test is a
  // real change. The settings cell and the iCloud flag outlive a single test, so values left by an
  // earlier one must be overwritten here.
  void SetUp() override {
    FileIndexTest::SetUp();
    std::ostringstream defaults_log;  // the test's home has no Documents folder
    auto baseline = application_settings::default_app_settings(defaults_log);
    baseline.fsMode = "all";
    baseline.icloudDriveIndexed = false;
    baseline.cloudStorageIndexed = false;
    APP_SETTINGS.set(baseline);
    **APP_SETTINGS.write() = baseline;
    application_settings::ICLOUD_INDEXING.store(false);
    context.emplace(CloudFolderContext{tree_context(), deep_context(), kRemovalRoundHits});
  }

  // Subscribes afresh on each call, and the tasks copy `*context` at that moment, so a limit
  // changed between two calls applies from the next one. The task has finished by the time this
  // returns, so the index can be checked straight away.
  nlohmann::json change(std::string_view name, const nlohmann::json& value) {
    application_settings::SettingChanges changes;
    settings::subscribe_setting_mirrors(changes);
    settings::subscribe_file_index(
        changes,
        [this](std::function<void()> task) {
          ++spawned;
          task();
        },
        file_index_tasks(*context, [this](bool icloud, bool cloud) {
          // Records the two flags as digits, iCloud first: "01" means iCloud off and cloud storage
          // on.
          restarts.push_back(std::to_string(icloud) + std::to_string(cloud));
        }));
    return settings::update_app_setting_impl(
        name, value, settings::SettingUpdate{changes, nullptr, APP_SETTINGS, std::chrono::milliseconds(500)});
  }

  std::optional<CloudFolderContext> context;
  int spawned = 0;
  std::vector<std::string> restarts;
};

TEST_F(CloudFoldersTest, SwitchingICloudDriveOnIndexesItOnceWithContent) {
  const auto notes =
      tree.file("home/Library/Mobile Documents/iCloud~com~example~notes/Documents/todo.txt", "buy walnut");
  EXPECT_EQ(change("icloudDriveIndexed", true), (nlohmann::json{{"success", true}}));
  EXPECT_EQ(spawned, 1);
  EXPECT_TRUE(application_settings::ICLOUD_INDEXING.load());
  EXPECT_EQ(hits(fields().name_exact, "todo.txt"), 1u);
  // The crawl came after the start-up extraction: its own pass read the file.
  EXPECT_EQ(hits(fields().content, "walnut"), 1u);
  EXPECT_THAT(pending_content_lists(Scope::Cloud).take()["text"], IsEmpty());

  change("icloudDriveIndexed", true);  // no change, no task
  EXPECT_EQ(spawned, 1);
  EXPECT_EQ(hits(fields().path, notes.string()), 1u);
}

// Covers three things at once: the sibling whose name starts with the folder's must survive, the
// removal must wait for the writer, and several rounds must add up to the whole folder.
TEST_F(CloudFoldersTest, SwitchingOffRemovesTheFolderAloneWhenTheWriterIsFree) {
  for (int i = 0; i < 6; ++i) tree.file("home/Library/CloudStorage/Drive/f" + std::to_string(i) + ".dat");
  tree.file("home/Library/CloudStorageOld/old.dat");
  tree.file("home/Library/Mobile Documents/kept.dat");
  change("cloudStorageIndexed", true);
  // Indexed directly, without a settings change, so these two trees add nothing to `spawned`.
  index_folder_tree((home / "Library/CloudStorageOld").string(), tree_context());
  index_folder_tree((home / "Library/Mobile Documents").string(), tree_context());
  // Folders count as documents too: CloudStorage, Drive and six files make 8, and the other two
  // trees have a folder and a file each, 8 + 2 + 2 = 12.
  ASSERT_EQ(indexed_paths().size(), 12u);

  // A busy writer delays the removal instead of cancelling it, and rounds of
  // three documents take all eight.
  context->removal_round_hits = 3;
  std::promise<void> held;
  std::thread holder([&] {
    std::lock_guard lock(cells.index_writer()->lock);
    held.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  // Without this wait the removal could take the lock before the holder thread does, and the test
  // would no longer show any waiting.
  held.get_future().wait();
  ::testing::internal::CaptureStdout();
  change("cloudStorageIndexed", false);
  const auto out = ::testing::internal::GetCapturedStdout();
  holder.join();
  // Eight documents in rounds of three are 3, 3 and 2. The last round found fewer than three, so
  // no further search is made.
  EXPECT_EQ(out, "Hiding 3 items ...\nHiding 3 items ...\nHiding 2 items ...\n");
  const std::string h = home.string();
  EXPECT_THAT(indexed_paths(), ElementsAre(h + "/Library/CloudStorageOld", h + "/Library/CloudStorageOld/old.dat",
                                           h + "/Library/Mobile Documents", h + "/Library/Mobile Documents/kept.dat"));

  // Once more in one round.
  context->removal_round_hits = kRemovalRoundHits;
  change("cloudStorageIndexed", true);
  ::testing::internal::CaptureStdout();
  change("cloudStorageIndexed", false);
  change("icloudDriveIndexed", false);  // unchanged: no task at all
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Hiding 8 items ...\n");
  // On, off, on and off again for cloud storage make four; the unchanged iCloud setting adds none.
  EXPECT_EQ(spawned, 4);
  EXPECT_EQ(indexed_paths().size(), 4u);
}

TEST_F(CloudFoldersTest, RemovalOfAFolderWithoutDocumentsSaysNothing) {
  tree.file("home/Library/CloudStorage/Drive/a.dat");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The file exists on disk but was never indexed. Removal goes by the index alone, so it finds
  // nothing and still succeeds with 0.
  auto removed = remove_folder_documents((home / "Library/CloudStorage").string(), cells);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0u);

  items::ItemIndexCells empty;
  // The home folder still resolves here, so the first unset handle checked, the item index, is the
  // only one reported.
  CloudFolderContext unset{FolderTreeContext{empty, {}, {}}, DeepIndexContext{empty, {}, {}, {}}, kRemovalRoundHits};
  ::testing::internal::CaptureStderr();
  unindex_cloud_storage_task(unset);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Search index not initialized\n");
}

TEST_F(CloudFoldersTest, FileSearchOffRemovesEveryFileAndFolderEvenPastABusyWriter) {
  tree.file("home/Documents/a.txt");
  tree.file("home/Library/CloudStorage/b.txt");
  index_folder_tree((home / "Documents").string(), tree_context());
  change("cloudStorageIndexed", true);
  add_and_commit(cells, {items::test_support::item_doc({{fields().kind, std::string("Application")},
                                                        {fields().path, std::string("/Applications/Maps.app")}})});
  // Two folders and two files; the application document is not among these paths.
  ASSERT_EQ(indexed_paths().size(), 4u);

  // The kind delete gives up after its wait; the task tries again.
  cells.limits.kind_delete_writer_wait = std::chrono::milliseconds(50);
  // The lock is held for 300 ms against a wait of 50 ms, so the first kind delete times out and
  // only the retry can remove the documents.
  std::promise<void> held;
  std::thread holder([&] {
    std::lock_guard lock(cells.index_writer()->lock);
    held.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  held.get_future().wait();
  change("fsMode", "none");
  holder.join();
  EXPECT_THAT(indexed_paths(), IsEmpty());
  // The delete goes by kind, so documents of other kinds stay.
  EXPECT_EQ(hits(fields().kind, "Application"), 1u);

  change("fsMode", "all");
  // One restart only, from switching back on, and it carries the folder settings as they stand:
  // iCloud was never enabled, while cloud storage stayed enabled although its documents were
  // removed.
  EXPECT_THAT(restarts, ElementsAre("01"));
}

}  // namespace
}  // namespace files
