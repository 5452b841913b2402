/*
 * Checks the start of the item index: which handles it publishes, what its first reader sees, and
 * when a later start reuses the kept index instead of building one. Reuse is told from a rebuild
 * by the ids of the committed segments, which stay equal when kept files are opened and differ
 * after a build. The KeptItemIndex fixture runs several starts in a row, each with cells of its
 * own, so the kept folder is all that passes from one to the next.
 */
#include "items/item_index_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "items/item_index_test_support.h"
#include "items/item_lookup.h"
#include "items/kept_item_index.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using ItemIndexStart = test_support::ItemIndexTest;

// Derives the bundle id and both paths from the name, so "Safari" gives com.example.Safari and
// /Applications/Safari.app. Distinct names therefore make distinct records.
AppRecord application(const std::string& name, const std::string& label) {
  const std::string path = "/Applications/" + name + ".app";
  return {.abbrev = "",
          .bundle_id = "com.example." + name,
          .name = name,
          .display_name = name,
          .location = path,
          .path = path,
          .label = label,
          .icon = std::nullopt,
          .localized_name = "",
          .keywords = {},
          .icon_source = ""};
}

// Reads the searcher the reader has now, without reloading. A failed count reads as 0, which no
// check here expects.
std::uint64_t visible_docs(const ItemIndexCells& cells) {
  auto count = cells.search_reader()->reader.searcher()->total_num_docs();
  return count ? *count : 0;
}

TEST_F(ItemIndexStart, PublishesEveryHandleWithTheApplicationsCommittedAndVisible) {
  ItemIndexCells cells;
  std::ostringstream err;
  start_item_index({application("Safari", "Installed MacOS App"), application("Notes", "User app")}, cells, err);

  ASSERT_NE(cells.search_fields(), nullptr);
  ASSERT_NE(cells.search_reader(), nullptr);
  ASSERT_NE(cells.item_index(), nullptr);
  ASSERT_NE(cells.index_writer(), nullptr);
  // The reader opened after the commit: no reload needed to see them.
  EXPECT_EQ(visible_docs(cells), 2u);
  // Goes through the lookup that listings use, so the documents must carry the fields it filters
  // on and not merely be present.
  auto apps = all_indexed_applications(cells);
  ASSERT_TRUE(apps) << apps.error();
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ItemIndexStart, EverySearcherIsWarmedBeforeItIsHandedOut) {
  ItemIndexCells cells;
  std::ostringstream err;
  // The hook runs on every reload, possibly on another thread than the test's, so the set is
  // guarded both here and in warmed_now.
  std::mutex mutex;
  std::set<const sorvane::Searcher*> warmed;
  start_item_index({application("Safari", "Installed MacOS App")}, cells, err, [&](const sorvane::Searcher& searcher) {
    std::lock_guard lock(mutex);
    warmed.insert(&searcher);
  });
  auto warmed_now = [&](const std::shared_ptr<const sorvane::Searcher>& searcher) {
    std::lock_guard lock(mutex);
    return warmed.contains(searcher.get());
  };
  // This is the first searcher, which start_item_index warms itself; the one after the commit
  // below is warmed by the reader's reload.
  EXPECT_TRUE(warmed_now(cells.search_reader()->reader.searcher()));
  add_and_commit(cells, {test_support::item_doc({{cells.search_fields()->name, std::string("Notes")}})});
  const auto after_commit = cells.search_reader()->reader.searcher();
  // One application from the start plus the document just added.
  EXPECT_EQ(after_commit->total_num_docs().value_or(0), 2u);
  EXPECT_TRUE(warmed_now(after_commit));
}

// The ids of the committed segments: a rebuild makes new ones, a reuse opens
// the kept ones.
std::set<std::string> segment_ids(const ItemIndexCells& cells) {
  std::set<std::string> ids;
  auto metas = cells.item_index()->load_metas();
  // A failed load is recorded as a test failure and an empty set returned, so the caller can go
  // on.
  EXPECT_TRUE(metas) << metas.error().display();
  if (metas)
    for (const auto& segment : metas->segments) ids.insert(segment.id().uuid_string());
  return ids;
}

// Sorted, so the comparisons do not depend on the order of the documents in the index. Stored
// fields are arrays, hence the first element of name.
std::vector<std::string> indexed_names(const ItemIndexCells& cells) {
  std::vector<std::string> names;
  auto apps = all_indexed_applications(cells);
  EXPECT_TRUE(apps) << apps.error();
  if (apps)
    for (const auto& app : *apps) names.push_back(app.at("name").at(0).get<std::string>());
  std::sort(names.begin(), names.end());
  return names;
}

class KeptItemIndex : public ItemIndexStart {
 protected:
  // One start over `applications`; its segment ids and the names it holds.
  std::set<std::string> start(const std::vector<AppRecord>& applications, std::vector<std::string>* names = nullptr,
                              const std::function<void(ItemIndexCells&)>& while_running = nullptr) {
    // Local to the call: the running index goes away on return, and the next start has only the
    // kept files to work from.
    ItemIndexCells cells;
    std::ostringstream err;
    start_item_index(applications, cells, err, nullptr, kept());
    EXPECT_EQ(err.str(), "");
    // Names and ids are read before while_running gets the cells, so what it adds appears in
    // neither.
    if (names) *names = indexed_names(cells);
    auto ids = segment_ids(cells);
    if (while_running) while_running(cells);
    return ids;
  }
  // In the test's own TMPDIR.
  std::filesystem::path kept() const { return std::filesystem::path(std::getenv("TMPDIR")) / "kept-items"; }

  const std::vector<AppRecord> apps_ = {application("Safari", "Installed MacOS App"), application("Notes", "User app")};
};

TEST_F(KeptItemIndex, AStartOverTheSameApplicationsOpensTheKeptIndexNotWhatTheRunAddedAfterIt) {
  const auto first = start(apps_, nullptr, [](ItemIndexCells& cells) {
    // Later writers (the built-in catalogue, the application watcher) reach
    // the running index only, never the kept files.
    add_and_commit(cells, {test_support::item_doc({{cells.search_fields()->name, std::string("Built-in")},
                                                   {cells.search_fields()->kind, std::string("Command")}})});
  });
  std::vector<std::string> names;
  // Equal ids mean the kept files were opened, and the names show that "Built-in" from the first
  // run did not reach them.
  EXPECT_EQ(start(apps_, &names), first);
  EXPECT_EQ(names, (std::vector<std::string>{"Notes", "Safari"}));
  // And the reused index takes new documents like a made one.
  start(apps_, nullptr, [](ItemIndexCells& cells) {
    add_and_commit(cells, {test_support::item_doc({{cells.search_fields()->name, std::string("Later")}})});
    // The two kept applications and the one just added.
    EXPECT_EQ(visible_docs(cells), 3u);
  });
}

TEST_F(KeptItemIndex, WhatChangedWhileTheProgramWasOffOrDamagedTheKeptFilesIsABuild) {
  namespace fs = std::filesystem;
  // XOR with a nonzero value changes any byte, so the damage is certain whatever the file holds.
  // Reading moved the position on by one, so it goes back to 0 before the write; the file's length
  // stays the same.
  const auto overwrite_first_byte = [](const fs::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    const char c = static_cast<char>(f.get() ^ 0x5a);
    f.seekp(0);
    f.put(c);
  };
  // The largest kept file other than the listing: a segment's.
  const auto segment_file = [this] {
    fs::path largest;
    for (const auto& entry : fs::directory_iterator(kept()))
      if (entry.path().filename() != "fingerprint" && (largest.empty() || entry.file_size() > fs::file_size(largest)))
        largest = entry.path();
    return largest;
  };
  // A desktop entry among them, whose keywords feed its document.
  auto entry = application("Maps", "Application");
  entry.path = entry.location = "/usr/share/applications/maps.desktop";
  const std::vector<AppRecord> apps = {apps_[0], apps_[1], entry};
  // Only the name differs; the path and bundle id still say Notes, so a change to a single field
  // has to be enough for a rebuild.
  auto renamed = apps;
  renamed[1].name = "Notebook";
  auto with_keywords = apps;
  with_keywords[2].keywords = {"Atlas"};
  auto added = apps;
  added.push_back(application("Mail", "Application"));
  const std::vector<AppRecord> removed = {apps[0], apps[2]};
  // What happens between two starts: `applications` is what the second start is given, `between`
  // damages the kept files (null when only the applications change), and `names` lists, in sorted
  // order, what the second start must hold.
  struct Case {
    const char* what;
    std::vector<AppRecord> applications;
    std::function<void()> between;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"an entry added", added, nullptr, {"Mail", "Maps", "Notes", "Safari"}},
      {"an entry renamed", renamed, nullptr, {"Maps", "Notebook", "Safari"}},
      {"an entry's keywords changed", with_keywords, nullptr, {"Maps", "Notes", "Safari"}},
      {"an entry removed", removed, nullptr, {"Maps", "Safari"}},
      {"a segment file altered", apps, [&] { overwrite_first_byte(segment_file()); }, {"Maps", "Notes", "Safari"}},
      {"a segment file cut short", apps, [&] { fs::resize_file(segment_file(), 3); }, {"Maps", "Notes", "Safari"}},
      {"meta.json gone", apps, [&] { fs::remove(kept() / "meta.json"); }, {"Maps", "Notes", "Safari"}},
      {"the listing damaged", apps, [&] { overwrite_first_byte(kept() / "fingerprint"); }, {"Maps", "Notes", "Safari"}},
      {"nothing kept", apps, [&] { fs::remove_all(kept()); }, {"Maps", "Notes", "Safari"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins without kept files, so `before` comes from a fresh build and no damage
    // carries over from the previous case.
    fs::remove_all(kept());
    const auto before = start(apps);
    if (c.between) c.between();
    std::vector<std::string> names;
    const auto rebuilt = start(c.applications, &names);
    // New segment ids prove a build even where the names are the same as before, as in all the
    // cases with damaged files.
    EXPECT_NE(rebuilt, before);
    EXPECT_EQ(names, c.names);
    // The build was kept in place of the old: the next such start reuses it.
    EXPECT_EQ(start(c.applications), rebuilt);
  }
}

TEST_F(KeptItemIndex, FurtherDocumentsAreKeptWithTheApplicationsAndReusedWithoutACommit) {
  // The further documents (a built-in catalogue): named `name`.
  const auto start_with = [this](const std::string& name, std::uint64_t* docs) {
    // Fresh cells on each call, so equal ids between two calls can only come from the kept files.
    ItemIndexCells cells;
    std::ostringstream err;
    const bool visible =
        start_item_index(apps_, cells, err, nullptr, kept(),
                         [&name](const SearchFields& fields, std::vector<sorvane::DefaultDocument>& out) {
                           out.push_back(test_support::item_doc({{fields.name, name}}));
                         });
    EXPECT_TRUE(visible);
    EXPECT_EQ(err.str(), "");
    *docs = visible_docs(cells);
    return segment_ids(cells);
  };
  std::uint64_t docs = 0;
  const auto first = start_with("Quit Vantrel", &docs);
  // Two applications and one further document.
  EXPECT_EQ(docs, 3u);
  EXPECT_EQ(first.size(), 1u);  // one commit: one segment
  // The same start opens the kept files, the further documents in them.
  EXPECT_EQ(start_with("Quit Vantrel", &docs), first);
  EXPECT_EQ(docs, 3u);
  // Other further documents are another fingerprint: a build.
  EXPECT_NE(start_with("Quit", &docs), first);
  // Still 3 and not 4: the index was made afresh, with "Quit" in place of the earlier document and
  // not beside it.
  EXPECT_EQ(docs, 3u);
}

TEST_F(KeptItemIndex, TheFingerprintFollowsEveryByteOfTheDocumentsAndTheirOrder) {
  const auto fields = resolve_search_fields(build_item_schema());
  const auto doc = [&](const std::string& name) { return test_support::item_doc({{fields.name, name}}); };
  std::vector<sorvane::DefaultDocument> ab;
  ab.push_back(doc("a"));
  ab.push_back(doc("b"));
  // Built separately from `ab` with the same content: the fingerprint must depend on what the
  // documents hold and not on the objects themselves.
  std::vector<sorvane::DefaultDocument> ab_again;
  ab_again.push_back(doc("a"));
  ab_again.push_back(doc("b"));
  std::vector<sorvane::DefaultDocument> ba;
  ba.push_back(doc("b"));
  ba.push_back(doc("a"));
  // One document "ab" has the same letters in a row as "a" followed by "b", so the fingerprint
  // must also take in where one document ends.
  std::vector<sorvane::DefaultDocument> ab_joined;
  ab_joined.push_back(doc("ab"));
  EXPECT_EQ(start_fingerprint(ab), start_fingerprint(ab_again));
  EXPECT_NE(start_fingerprint(ab), start_fingerprint(ba));
  EXPECT_NE(start_fingerprint(ab), start_fingerprint(ab_joined));
  // No documents at all must not match a filled list either.
  EXPECT_NE(start_fingerprint(ab), start_fingerprint({}));
}

}  // namespace
}  // namespace items
