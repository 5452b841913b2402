/*
 * Indexes and purges drives laid out as plain folders in a test tree, then compares the documents,
 * the printed lines and the number of spawned tasks. The fixture switches the setting on, marks
 * the page as mounted and collects both streams as text. Its context() runs spawned tasks on the
 * calling thread, so results can be checked as soon as a call returns, although the walks still
 * use walker and writer threads. Tests that need other conditions change their own context first:
 * a shorter wait, a single walker thread, a failing metadata reader or a queue of tasks.
 */
#include "files/drive_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>
#include <sstream>

#include "commands/test_request.h"
#include "files/file_index_test_support.h"
#include "settings/setting_subscriptions.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class DriveIndexTest : public test_support::FileIndexTest {
 protected:
  void SetUp() override {
    FileIndexTest::SetUp();
    volumes = tree.dir("Volumes");
    // With this override the listings read the test tree and not the volumes of the machine that
    // runs the tests.
    platform::paths().set_override(platform::Folder::Volumes, volumes);
    application_settings::ApplicationSettings record;
    record.externalDrivesEnabled = true;
    app_settings.set(record);
    mounted = true;
  }

  // Tasks run at once on the calling thread; `spawned` counts them.
  DriveContext context() {
    // system_device stays empty: if the tree lies on the device of "/", a filled one would turn
    // every test drive into the system volume. The context refers to members of the fixture and
    // must not outlive it.
    DriveContext c{.cells = cells,
                   .settings = app_settings,
                   .ui_mounted = [this] { return mounted.load(); },
                   .spawn =
                       [this](auto task) {
                         ++spawned;
                         task();
                       }};
    c.out = &out;
    c.err = &err;
    return c;
  }

  std::vector<std::string> drive_paths(std::string_view drive) {
    std::vector<std::string> out;
    for (auto& path : indexed_paths()) {
      // The added "/" keeps "USB2" out of the results for "USB". The drive's own path is cut off,
      // so the drive becomes "" and a file on it "/f.txt".
      if (path == drive || path.starts_with(std::string(drive) + "/")) out.push_back(path.substr(drive.size()));
    }
    return out;
  }

  fs::path volumes;
  application_settings::SettingsCell app_settings;
  std::atomic<bool> mounted{false};
  int spawned = 0;
  std::ostringstream out, err;
};

TEST_F(DriveIndexTest, IndexesEveryDriveInTwoPassesAndAgainWithoutDuplicates) {
  // The entries left out each fall to a different rule: node_modules, tmp and Photos.photoslibrary
  // to the name filter, .hidden to the skipping of hidden names, skip.log to the "*.log" pattern,
  // system.txt to the boot volume's name, and not-a-drive.txt is no folder. Caches is there to
  // show that it is kept.
  tree.file("Volumes/USB/top.txt");
  tree.file("Volumes/USB/a/Caches/cached.txt");
  tree.file("Volumes/USB/a/node_modules/dep.js");
  tree.file("Volumes/USB/a/deep/er/file.txt");
  tree.file("Volumes/USB/a/.hidden");
  tree.file("Volumes/USB/b/tmp/t.txt");
  tree.file("Volumes/USB/Photos.photoslibrary/p.jpg");
  tree.file("Volumes/Macintosh HD/system.txt");
  tree.file("Volumes/not-a-drive.txt");
  fs::create_directory_symlink(tree / "Volumes/USB/a", tree / "Volumes/USB/link");
  tree.file("data/com.vantrel.macos/vantrel_ignore.txt", "*.log\n");
  tree.file("Volumes/USB/b/skip.log");
  // b has no entries below it here, since tmp and skip.log are both left out; the deep items
  // therefore all come from a.
  const std::vector<std::string> expected{"",        "/a",         "/a/Caches",           "/a/Caches/cached.txt",
                                          "/a/deep", "/a/deep/er", "/a/deep/er/file.txt", "/b",
                                          "/link",   "/top.txt"};

  add_external_hdd_to_search_index_impl(true, context());
  EXPECT_EQ(spawned, 1);
  const auto usb = (volumes / "USB").string();
  EXPECT_EQ(drive_paths(usb), expected);
  EXPECT_THAT(drive_paths((volumes / "Macintosh HD").string()), IsEmpty());
  EXPECT_EQ(out.str(), "Indexing (" + usb + ")\nExternal HDD indexing completed\n");
  // The drive, its four first-level entries; then a's five entries below it.
  EXPECT_THAT(err.str(), HasSubstr("HDD Indexing complete: 5 top-level + 5 deep items in "));

  // Gives "count N" unless there is exactly one document, so a missing or doubled path shows its
  // number in the failure message.
  const auto kind_of = [&](const std::string& path) {
    auto docs = found(fields().path, path);
    return docs.size() == 1 ? texts(docs[0], fields().kind)
                            : std::vector<std::string>{"count " + std::to_string(docs.size())};
  };
  EXPECT_THAT(kind_of(usb), ElementsAre("dir"));
  EXPECT_THAT(kind_of(usb + "/link"), ElementsAre("File"));  // a link is not entered
  EXPECT_THAT(kind_of(usb + "/a"), ElementsAre("dir"));

  // Indexed again (the mount event racing the setting): one document each.
  hdd_index_worker(usb, context());
  EXPECT_EQ(drive_paths(usb), expected);
  for (const auto& path : expected) EXPECT_EQ(hits(fields().path, usb + path), 1u) << path;
  EXPECT_THAT(out.str(), HasSubstr("External HDD indexing complete: " + usb + "\n"));
}

TEST_F(DriveIndexTest, WhatStartsNothing) {
  // `spawned` is a running total here: it stays 0 until the call with true while the setting is
  // off, becomes 1 there and must still be 1 at the end.
  tree.file("Volumes/USB/f.txt");
  const auto usb = (volumes / "USB").string();

  mounted = false;
  add_external_hdd_to_search_index_impl(true, context());
  EXPECT_EQ(out.str(), "Cannot index External drives until UI loads\n");
  mounted = true;
  add_external_hdd_to_search_index_impl(false, context());
  EXPECT_EQ(spawned, 0);

  // Asked with true while the setting is off: the run starts, each drive
  // does nothing.
  app_settings.write().value()->externalDrivesEnabled = false;
  add_external_hdd_to_search_index_impl(std::nullopt, context());
  EXPECT_EQ(spawned, 0);
  add_external_hdd_to_search_index_impl(true, context());
  EXPECT_EQ(spawned, 1);
  EXPECT_THAT(drive_paths(usb), IsEmpty());

  // Only the system volume.
  fs::remove_all(volumes / "USB");
  tree.dir("Volumes/Macintosh HD");
  // The guard from write() is a temporary and ends with this statement. Held any longer, it would
  // make the reads below wait and then fail.
  app_settings.write().value()->externalDrivesEnabled = true;
  // Emptied so that the exact comparison below covers just the last two calls; it also shows that
  // the first of them prints nothing.
  out.str("");
  add_external_hdd_to_search_index_impl(std::nullopt, context());
  EXPECT_EQ(spawned, 1);
  remove_all_external_hdd_from_search_index_impl(context());
  EXPECT_EQ(out.str(), "[no_drives]\n");
}

TEST_F(DriveIndexTest, AFailingDriveEndsTheRun) {
  tree.dir("Volumes/A");
  tree.dir("Volumes/B");
  auto c = context();
  // Far below the default of two seconds, which the test would otherwise sit out for each of its
  // two attempts.
  c.settings_wait = std::chrono::milliseconds(10);
  // Another thread holds the settings for writing: the setting cannot be
  // read in time.
  std::promise<void> taken, release;
  // The two promises fix the order: `taken` makes sure the lock is held before the first run
  // starts, and `release` keeps it held until both runs have failed. Without the first, a run
  // could read the setting in time and index the drives.
  std::thread holder([&] {
    auto held = app_settings.write();
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  index_external_drives_task(c);
  // One "Indexing" line for two drives shows that the loop stopped at the first. The listing order
  // is not fixed, hence [AB].
  EXPECT_THAT(out.str(), ::testing::MatchesRegex("Indexing \\(.*/Volumes/[AB]\\)\n"
                                                 "EXTERNAL_HDD_ERR Could not acquire settings lock\n"
                                                 "External HDD indexing completed\n"));
  hdd_index_worker((volumes / "A").string(), c);
  release.set_value();
  holder.join();
  // The worker reports on the error stream, the task on the output stream. Comparing the whole
  // text also shows that the task wrote nothing here.
  EXPECT_EQ(err.str(), "HDD_INDEX_ERR for " + (volumes / "A").string() + ": Could not acquire settings lock\n");
}

TEST_F(DriveIndexTest, TheSystemVolumeUnderAnotherNameIsNoDrive) {
  // The link has another name and the context has no system device, so only the real path can give
  // the system volume away.
  fs::create_directory_symlink("/", volumes / "Renamed");
  EXPECT_TRUE(is_system_volume(volumes / "Renamed", context()));
  EXPECT_FALSE(has_external_volumes(context()));
  // The setting is on, so the call gets as far as the system volume check. Were the link let
  // through, the walk would go over the machine's own root.
  auto refused = index_drive_two_phase(volumes / "Renamed", context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not an external drive: " + (volumes / "Renamed").string());

  // A folder on the device of "/".
  tree.file("Volumes/Disk/f.txt");
  auto c = context();
  // The link from before is still in the folder but does not count; Disk alone makes this true.
  EXPECT_TRUE(has_external_volumes(c));
  struct stat st {};
  ASSERT_EQ(::stat((volumes / "Disk").c_str(), &st), 0);
  // Naming Disk's own device as the one of "/" tests the device rule without a second device. The
  // same folder that was a drive a moment ago is now the system volume.
  c.system_device = st.st_dev;
  EXPECT_TRUE(is_system_volume(volumes / "Disk", c));
  EXPECT_FALSE(has_external_volumes(c));
}

TEST_F(DriveIndexTest, PurgingADriveLeavesItsNamesakes) {
  tree.file("Volumes/USB/a/f.txt");
  tree.file("Volumes/USB2/g.txt");
  add_external_hdd_to_search_index_impl(true, context());
  const auto usb = (volumes / "USB").string();
  const auto usb2 = (volumes / "USB2").string();
  // The drive, a and a/f.txt. Checked before the purge, so that the empty list after it cannot
  // come from an index that was never filled.
  ASSERT_EQ(drive_paths(usb).size(), 3u);

  ASSERT_TRUE(purge_external_drive_from_index(usb, cells, out));
  EXPECT_THAT(drive_paths(usb), IsEmpty());
  // The path of USB2 begins with the path of USB, so a removal by bare prefix would have taken
  // these two documents as well.
  EXPECT_EQ(drive_paths(usb2), (std::vector<std::string>{"", "/g.txt"}));
  out.str("");
  ASSERT_TRUE(purge_external_drive_from_index(usb, cells, out));
  EXPECT_EQ(out.str(), "Nothing to purge from " + usb + "\n");
}

// An entry whose metadata cannot be read: below the volumes folder the
// drive has gone, so the walk of that folder ends; elsewhere only the entry
// is skipped.
TEST_F(DriveIndexTest, AnUnreadableEntryEndsTheWalkOnlyBelowTheVolumesFolder) {
  // Twenty files in one folder on each drive, so the number of lines tells the outcomes apart: 1
  // where the walk quits, 20 where it goes on.
  for (const char* drive : {"Volumes/USB", "elsewhere/USB"}) {
    for (int i = 0; i < 20; ++i) tree.file(std::string(drive) + "/a/f" + std::to_string(i) + ".txt");
  }
  auto c = context();
  // With more threads, another one could report its entry before the Quit takes hold; a single
  // thread makes the count exact.
  c.walk_threads = 1;
  c.read_metadata = [](const std::string& path) -> sorvane::Result<struct stat> {
    // The path of the folder a itself ends in "/a" and does not match, so the top-level pass can
    // read it and the failures fall in the deep pass.
    if (path.find("/a/") != std::string::npos) return sorvane::err(std::string("gone"));
    return read_entry_metadata(path);
  };
  const auto count_lines = [&](std::string_view text) {
    std::size_t n = 0;
    for (auto at = err.str().find(text); at != std::string::npos; at = err.str().find(text, at + 1)) ++n;
    return n;
  };

  // Unreadable entries do not make the run fail: both calls return success, and only the lines
  // tell of them.
  ASSERT_TRUE(index_drive_two_phase(volumes / "USB", c));
  EXPECT_EQ(count_lines("Could not retrieve file metadata for "), 1u);
  EXPECT_THAT(err.str(), HasSubstr(": gone\n"));
  // count_lines searches the whole stream, so the first run's line has to go before the second
  // count.
  err.str("");
  ASSERT_TRUE(index_drive_two_phase(tree / "elsewhere/USB", c));
  EXPECT_EQ(count_lines("Could not retrieve file metadata for "), 20u);
}

TEST_F(DriveIndexTest, TheDriveDocumentOfAFile) {
  const auto path = tree.file("Volumes/USB/Café Menu.PDF", "x");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // The entry is made by hand and no walk takes place, so the test sees the builder alone with the
  // file's real metadata.
  const platform::WalkEntry entry{path.string(), 1, platform::EntryType::File};
  const auto doc = build_drive_entry_document(entry, st, fields());
  const auto& f = fields();
  EXPECT_THAT(texts(doc, f.name_raw), ElementsAre("café menu.pdf", "cafemenupdf", "cafe menu.pdf"));
  EXPECT_THAT(texts(doc, f.name_tokens), ElementsAre("cafe menu pdf"));
  // The doubled text is expected: normalized and fold are equal for this name, and
  // name_suffix_phrases adds nothing between strip and fold.
  EXPECT_THAT(texts(doc, f.words), ElementsAre("cafe menu.pdf", "cafemenupdf", "cafe menu.pdf"));
  EXPECT_THAT(texts(doc, f.name), ElementsAre("Café Menu.PDF"));
  EXPECT_THAT(texts(doc, f.path), ElementsAre(path.string()));
  EXPECT_THAT(texts(doc, f.location), ElementsAre(path.string()));
  // The extension keeps the case it has in the path, unlike the texts in name_raw.
  EXPECT_THAT(texts(doc, f.extension), ElementsAre("PDF"));
  EXPECT_THAT(texts(doc, f.kind), ElementsAre("File"));
  EXPECT_THAT(texts(doc, f.name_exact), IsEmpty());
  EXPECT_THAT(texts(doc, f.mime_type), IsEmpty());
  std::vector<sorvane::Field> order;
  // Compares the whole sequence of sixteen values, so a field that is added, dropped or moved in
  // the builder shows here, even one such as executable whose value is not checked above.
  for (const auto& e : doc.entries()) order.push_back(e.field());
  EXPECT_EQ(order, (std::vector<sorvane::Field>{f.name_length, f.name_raw, f.name_raw, f.name_raw, f.name_tokens,
                                                f.name, f.path, f.location, f.last_modified, f.extension, f.kind,
                                                f.executable, f.usage, f.words, f.words, f.words}));
}

TEST(DriveWalkFilter, RefusesTheSystemFoldersOnly) {
  // The refused names cover each word and ending of the filter. The kept ones probe its borders:
  // "Tmp" and "x.APP" differ only in case, "tmpfiles" merely begins with a refused name, and the
  // last one is not valid UTF-8.
  const std::pair<std::string_view, bool> cases[] = {
      {"tmp", false},
      {".yarn", false},
      {"node_modules", false},
      {"Safari.app", false},
      {"x.library", false},
      {"P.photoslibrary", false},
      {"M.musiclibrary", false},
      {"T.tvlibrary", false},
      {"en.lproj", false},
      {"D.localized", false},
      {"a~mobilemail", false},
      {"b~preferences", false},
      {"Caches", true},
      {"WebKit", true},
      {"Containers", true},
      {"HTTPStorages", true},
      {"Group Containers", true},
      {"Application Support", true},
      {"Application Scripts", true},
      {"Tmp", true},
      {"x.APP", true},
      {"tmpfiles", true},
      {"\xff\xfe", true},
  };
  for (const auto& [name, kept] : cases) EXPECT_EQ(drive_walk_keeps(name), kept) << name;
}

TEST_F(DriveIndexTest, TheCommandsThroughTheDispatcher) {
  tree.file("Volumes/USB/f.txt");
  commands::CommandRegistry registry;
  bind_drive_commands(registry, [this] { return context(); });
  const auto call = [&](const char* name, nlohmann::json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request(name, std::move(payload), answer));
    EXPECT_TRUE(answer->wait());
    return std::make_pair(answer->ok, answer->text);
  };
  const auto usb = (volumes / "USB").string();

  // null leaves the choice to the setting, which the fixture has switched on. The documents can be
  // checked right after the reply because spawn runs the task before the command returns.
  EXPECT_EQ(call("add_external_hdd_to_search_index", {{"externalDrivesEnabled", nullptr}}),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(drive_paths(usb), (std::vector<std::string>{"", "/f.txt"}));
  EXPECT_EQ(call("remove_all_external_hdd_from_search_index", nlohmann::json::object()),
            std::make_pair(true, std::string("null")));
  EXPECT_THAT(drive_paths(usb), IsEmpty());
  EXPECT_THAT(out.str(), HasSubstr("External drive purge complete!\n"));
  // A text in place of the boolean makes the call fail; only the flag is compared, not the wording
  // of the error.
  EXPECT_FALSE(call("add_external_hdd_to_search_index", {{"externalDrivesEnabled", "yes"}}).first);
}

// The setting switched on again while its first run goes on.
TEST_F(DriveIndexTest, ASecondSwitchOnDuringARunIsSkipped) {
  tree.file("Volumes/USB/f.txt");
  std::deque<std::function<void()>> queued;
  // The task leaves the queue before it runs, because it may queue another; the size afterwards
  // counts just what is still waiting.
  const auto run_next = [&] {
    auto task = std::move(queued.front());
    queued.pop_front();
    task();
  };
  auto c = context();
  // Holding tasks back keeps the run open between two steps. With the fixture's own spawn it would
  // be over before the second switch could happen.
  c.spawn = [&](std::function<void()> task) { queued.push_back(std::move(task)); };
  application_settings::SettingChanges changes;
  settings::ExternalDriveRun run;
  // `done` is handed on to the indexing so that the run is marked as ended when its task ends;
  // otherwise `running` would stay true and later switches would be skipped.
  settings::subscribe_external_drives(
      changes, run, c.spawn,
      [&](std::function<void()> done) { add_external_hdd_to_search_index_impl(true, c, std::move(done)); },
      [&] { remove_all_external_hdd_from_search_index_impl(c); });
  application_settings::ApplicationSettings off, on;
  on.externalDrivesEnabled = true;
  // The skip line goes to standard output and not to the context's stream, so it has to be
  // captured around the call.
  const auto switch_on = [&] {
    ::testing::internal::CaptureStdout();
    changes.run_follow_ups("externalDrivesEnabled", off, on);
    return ::testing::internal::GetCapturedStdout();
  };

  EXPECT_EQ(switch_on(), "");
  run_next();  // the setting's task: starts the indexing task
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(switch_on(), "[vantrel]: external HDD reindex already in progress, skipping\n");
  run_next();  // the indexing task: the run ends
  EXPECT_EQ(drive_paths((volumes / "USB").string()).size(), 2u);
  EXPECT_FALSE(run.running.load());
  // With the run over, switching on is accepted again and queues one task. The two calls at the
  // end run that task and the indexing task it queues, so nothing is left waiting.
  EXPECT_EQ(switch_on(), "");
  EXPECT_EQ(queued.size(), 1u);
  run_next();
  run_next();
}

}  // namespace
}  // namespace files
