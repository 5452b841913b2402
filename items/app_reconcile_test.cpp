/*
 * Tests that bring the item index in line with what is on disk for one application path, and that
 * refresh an application's icon. update_app_doc adds, replaces or removes documents to match the
 * path, and when the index writer stays busy it queues a retry on another thread. refresh_app_icon
 * draws the icon again, replaces the document and tells the launcher window. Several tests hold
 * the writer's lock themselves, either to show that a settled path needs no write or to force the
 * retry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "items/app_documents.h"
#include "items/app_watch.h"
#include "items/app_watch_test_support.h"
#include "items/localized_names.h"
#include "runtime/test_shell.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::captured;
using test_support::stored;

class AppReconcile : public test_support::AppWatchTest {};

TEST_F(AppReconcile, AddsAndRemovesABundleAndLeavesSettledOnesAlone) {
  const auto app = bundle("Movie Maker.app", "com.example.movies");
  bundle("Movie Maker.app/Contents/Helpers/Helper.app", "com.example.helper");
  update_app_doc(app, context_);
  EXPECT_EQ(docs_at(app.native()), 1u);
  const json doc = stored(cells_, "com.example.movies");
  EXPECT_EQ(doc["kind"], json({"Application"}));
  EXPECT_EQ(doc["type"], json({"Installed MacOS App"}));

  // Settled: present and indexed, or absent and not indexed. Neither needs
  // the writer, which the test holds meanwhile.
  {
    // A reconcile that wanted the writer would print its failed lock attempts, so empty output
    // shows that it did not ask.
    std::lock_guard held(cells_.index_writer()->lock);
    auto [out, err] = captured([&] {
      update_app_doc(app, context_);
      update_app_doc(context_.applications_root / "Gone.app", context_);
    });
    EXPECT_EQ(out + err, "");
  }

  // Removal takes the bundle's document and any below it.
  test_support::ItemIndexTest::add_and_commit(
      cells_, {test_support::item_doc({{cells_.search_fields()->path, (app / "Contents/Helpers/Helper.app").native()},
                                       {cells_.search_fields()->kind, std::string("Application")}})});
  // The helper's document was added by hand above. Once the bundle's folder is gone, one reconcile
  // of the bundle path has to take both documents, as no call names the helper.
  fs::remove_all(app);
  captured([&] { update_app_doc(app, context_); });
  EXPECT_EQ(docs_at(app.native()), 0u);
  EXPECT_EQ(docs_at((app / "Contents/Helpers/Helper.app").native()), 0u);
}

// Entry files are reconciled by their desktop id: the id's deciding entry,
// when shown, is its one document.
TEST_F(AppReconcile, EntriesFollowTheEntryTheirIdNames) {
  const fs::path user = tree_.dir("user/applications"), sys = tree_.dir("sys/applications");
  context_.entry_folders = {{user, true}, {sys, false}};
  open_realm_db();
  add_realm("all", true);
  const auto write = [](const fs::path& file, const std::string& body) {
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=true\n" << body;
  };
  const fs::path system_entry = sys / "org.example.Edit.desktop", user_entry = user / "org.example.Edit.desktop";
  // Packs both counts into one number: 10 means only the system's entry is indexed, 1 only the
  // user's, 0 neither, and 11 would mean both at once.
  auto docs_of_id = [&] { return docs_at(system_entry.native()) * 10 + docs_at(user_entry.native()); };

  // A new entry comes in with its words and icon, and joins the realm.
  write(system_entry, "Name=Quill\nKeywords=notes;\n");
  update_app_doc(system_entry, context_);
  EXPECT_EQ(docs_of_id(), 10u);
  const json doc = stored(cells_, "org.example.Edit");
  EXPECT_EQ(doc["words"], json({"notes"}));
  // An application added by a reconcile starts at usage 3, not at the 10 of the start-up document.
  EXPECT_EQ(doc["usage"], json({3}));
  EXPECT_TRUE(fs::exists(tree_ / "data/.app-icons/org.example.Edit.webp"));
  EXPECT_EQ(realm_rows("SELECT realm_id, item_id, path FROM RealmItems"),
            std::vector<std::string>{"all|org.example.Edit|" + system_entry.native()});

  // Settled: nothing to write (the test holds the writer meanwhile).
  {
    std::lock_guard held(cells_.index_writer()->lock);
    auto [out, err] = captured([&] { update_app_doc(system_entry, context_); });
    EXPECT_EQ(out + err, "");
  }
  // The user's copy decides the id: it replaces the system's document.
  write(user_entry, "Name=My Quill\n");
  // The path given is the user's, yet the system's document has to go too: the number moves from
  // 10 to 1.
  captured([&] { update_app_doc(user_entry, context_); });
  EXPECT_EQ(docs_of_id(), 1u);
  EXPECT_EQ(stored(cells_, "org.example.Edit")["type"], json({"User app"}));
  // Hidden by the user: no document at all; removed again: the system's back.
  write(user_entry, "Name=My Quill\nNoDisplay=true\n");
  // NoDisplay hides the id, not just this file, so the system's entry does not come back in its
  // place.
  captured([&] { update_app_doc(user_entry, context_); });
  EXPECT_EQ(docs_of_id(), 0u);
  fs::remove(user_entry);
  // The call names a file that no longer exists; its id leads to the system's entry, which is
  // indexed again.
  captured([&] { update_app_doc(user_entry, context_); });
  EXPECT_EQ(docs_of_id(), 10u);
  // The system's removed: gone, and out of the realm.
  fs::remove(system_entry);
  captured([&] { update_app_doc(system_entry, context_); });
  EXPECT_EQ(docs_of_id(), 0u);
  EXPECT_EQ(realm_rows("SELECT path FROM RealmItems"), std::vector<std::string>{});
  // A file outside the application folders is none of this.
  write(tree_ / "elsewhere.desktop", "Name=Else\n");
  update_app_doc(tree_ / "elsewhere.desktop", context_);
  EXPECT_EQ(docs_at((tree_ / "elsewhere.desktop").native()), 0u);
}

TEST_F(AppReconcile, HandlesNotSetStopWithTheirLine) {
  // None of the handles is set in these cells: the reconcile stops at the search reader, with that
  // one line on the error stream.
  ItemIndexCells empty;
  context_.cells = &empty;
  auto [out, err] = captured([&] { update_app_doc(bundle("A.app", "a"), context_); });
  EXPECT_EQ(err, "RECONCILE_APP: SEARCH_READER not initialized\n");
}

TEST_F(AppReconcile, ABusyWriterQueuesARetryThatReconcilesLater) {
  const auto app = bundle("Late.app", "com.example.late");
  const std::string p = app.native();
  std::unique_lock held(cells_.index_writer()->lock);
  ::testing::internal::CaptureStdout();
  update_app_doc(app, context_);
  EXPECT_EQ(docs_at(p), 0u);
  // The lock has to be free before the queued retry runs. The expected text ends with the
  // "Retrying" line, so the retry must get the writer at its first attempt; a miss would add more
  // lines.
  held.unlock();
  ASSERT_TRUE(state_.wait_for_retry_threads(10s));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "RECONCILE_APP: Writer lock attempt 1/4 failed for " + p + ", retrying in 20ms\n" +
                     "RECONCILE_APP: Writer lock attempt 2/4 failed for " + p + ", retrying in 40ms\n" +
                     "RECONCILE_APP: Writer lock attempt 3/4 failed for " + p + ", retrying in 60ms\n" +
                     "RECONCILE_APP: Writer lock attempt 4/4 failed for " + p + ", retrying in 80ms\n" +
                     "RECONCILE_APP: All writer lock attempts exhausted for " + p + ". Queuing for retry.\n" +
                     "[reconcile-retry] Retrying: " + p + "\n");
  EXPECT_EQ(docs_at(p), 1u);
}

TEST_F(AppReconcile, ARetryThatMissesTheWriterAgainIsQueuedAgain) {
  const auto app = bundle("Twice.app", "com.example.twice");
  // Short enough for the first retry to start while the lock is still held.
  context_.waits.retry_delay = 10ms;
  std::unique_lock held(cells_.index_writer()->lock);
  ::testing::internal::CaptureStdout();
  update_app_doc(app, context_);
  // The first retry misses the writer too once it has queued a second one.
  ASSERT_TRUE(state_.wait_for_retry_threads_started(2, 10s));
  held.unlock();
  ASSERT_TRUE(state_.wait_for_retry_threads(10s));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string exhausted = "All writer lock attempts exhausted for " + app.native();
  const auto retry = out.find("[reconcile-retry] Retrying: " + app.native());
  ASSERT_NE(retry, std::string::npos) << out;
  // Searching from the retry's own line skips the message of the first call, so a hit can only
  // come from a retry that failed as well.
  EXPECT_NE(out.find(exhausted, retry), std::string::npos) << out;
  EXPECT_EQ(docs_at(app.native()), 1u);
}

TEST_F(AppReconcile, OverlappingReconcilesOfOnePathAddItOnce) {
  const auto app = bundle("Racing.app", "com.example.racing");
  // Every reconcile waits for the writer as long as it takes.
  context_.waits.writer_attempts = {5s, 5s, 5s, 5s};
  captured([&] {
    std::vector<std::thread> threads;
    // Several threads may find the bundle unindexed before the first one writes; the later ones
    // must not add a second document.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { update_app_doc(app, context_); });
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(docs_at(app.native()), 1u);
}

class AppIconRefresh : public test_support::AppWatchTest {
 protected:
  fs::path icon_file(const std::string& id) { return tree_ / "data" / ".app-icons" / (id + ".webp"); }

  // The bundle indexed as start-up indexes it, with a launch count and a
  // remembered query, and a stale cached icon.
  fs::path indexed_bundle() {
    const auto app = bundle("Movie Maker.app", "com.example.movies");
    // Leave keeps the read from rendering an icon, so the stale file written below is what the
    // refresh finds.
    auto record = read_app_bundle(app, "Installed MacOS App", MissingIcon::Leave, icons_);
    // The start-up document carries usage 10 while a rebuilt one starts at 3, so a 10 after the
    // refresh shows that the old value was carried over.
    auto doc = startup_app_document(*cells_.search_fields(), *record, {});
    doc.add_text(cells_.search_fields()->query, "mov");
    add_and_commit(cells_, {std::move(doc)});
    fs::create_directories(icon_file("x").parent_path());
    // Not a WebP, so the RIFF check later tells a new file from this one.
    std::ofstream(icon_file("com.example.movies")) << "stale";
    return app;
  }
};

TEST_F(AppIconRefresh, RendersTheIconAgainAndReplacesTheDocumentKeepingUsageAndQuery) {
  const auto app = indexed_bundle();
  platform::shell::FakeShell shell(runtime::testing::builder_with({"main"}));
  ASSERT_TRUE(shell.start());
  context_.app = &shell;
  const int renders = icons_.calls;
  // The path is that of a file inside the bundle, where macOS keeps a custom icon under the name
  // Icon plus a carriage return; the refresh has to work out the bundle from it.
  refresh_app_icon((app / "Icon\r").native(), context_);

  EXPECT_EQ(icons_.calls, renders + 1);
  std::ifstream webp(icon_file("com.example.movies"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(webp)), {});
  EXPECT_TRUE(bytes.starts_with("RIFF")) << bytes;

  EXPECT_EQ(docs_at(app.native()), 1u);
  const json doc = stored(cells_, "com.example.movies");
  EXPECT_EQ(doc["usage"], json({10}));
  EXPECT_EQ(doc["query"], json({"mov"}));
  // The whole rebuilt document: the derived names as well.
  EXPECT_EQ(doc["name"], json({"Movie Maker"}));
  EXPECT_TRUE(doc.contains("words")) << doc.dump();
  EXPECT_EQ(doc["type"], json({"Installed MacOS App"}));

  int sent = 0;
  for (const auto& e : shell.emitted()) {
    if (e.event == "app-icon-updated") {
      ++sent;
      EXPECT_EQ(e.target, "main");
      EXPECT_EQ(e.payload, nullptr);
    }
  }
  EXPECT_EQ(sent, 1);
}

TEST_F(AppIconRefresh, WithoutTheLauncherWindowOrARecord) {
  const auto app = indexed_bundle();
  // No window named "main" exists here, so there is nobody to tell, but the document must still
  // survive with its usage.
  platform::shell::FakeShell shell(runtime::testing::builder_with({"settings"}));
  ASSERT_TRUE(shell.start());
  context_.app = &shell;
  captured([&] { refresh_app_icon(app.native(), context_); });
  EXPECT_EQ(stored(cells_, "com.example.movies")["usage"], json({10}));
  auto [out, err] = captured([&] { refresh_app_icon((context_.applications_root / "Gone.app").native(), context_); });
  EXPECT_EQ(out, "Nothing updated for " + (context_.applications_root / "Gone.app").native() + "\n");
  // Covers both calls above: neither the refreshed bundle nor the unknown one may send the event.
  for (const auto& e : shell.emitted()) EXPECT_NE(e.event, "app-icon-updated");
}

TEST_F(AppIconRefresh, AnIdentifierThatIsNoFileNameDeletesNothing) {
  // Joined to the icon folder, this identifier would give data/.app-icons/../victim.webp, which is
  // data/victim.webp, the file written below.
  const auto app = bundle("Sneaky.app", "../victim");
  const auto victim = tree_ / "data" / "victim.webp";
  fs::create_directories(victim.parent_path());
  std::ofstream(victim) << "keep";
  captured([&] { refresh_app_icon(app.native(), context_); });
  EXPECT_TRUE(fs::exists(victim));
}

}  // namespace
}  // namespace items
