#pragma once
// For the Applications watcher's tests: a published item index, a real
// realm database in the test's folder, realm indexes in the test's own
// maps, fixture bundles under a temporary applications root, and waits
// shrunk so that the tests run quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "items/app_bundle_test_support.h"
#include "items/app_watch.h"
#include "items/startup_items_test_support.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "platform/fake_icon_provider.h"
#include "platform/temp_tree_test_support.h"

namespace items::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppWatchTest : public ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    maps_.create();
    context_.cells = &cells_;
    context_.realm_maps = &maps_;
    context_.realm_db = &realm_db_;
    context_.icons = &icons_;
    context_.state = &state_;
    context_.app = nullptr;
    context_.applications_root = tree_.dir("Applications");
    context_.home = tree_.dir("home").native();
    context_.waits.batch_interval = 100ms;
    context_.waits.icon_pause = 10ms;
    context_.waits.reader_wait = 200ms;
    context_.waits.writer_attempts = {20ms, 40ms, 60ms, 80ms};
    context_.waits.retry_delay = 100ms;
  }
  void TearDown() override {
    // Retry threads use the test's handles until they end.
    EXPECT_TRUE(state_.wait_for_retry_threads(10s));
    ItemIndexTest::TearDown();
  }

  // A bundle with an Info.plist naming `id`, under the applications root
  // unless `folder` says otherwise.
  fs::path bundle(const std::string& name, const std::string& id, const fs::path& folder = {}) {
    const fs::path where = folder.empty() ? context_.applications_root : folder;
    return info_bundle(where / name, {{"CFBundleIdentifier", id}}, PlistForm::Xml);
  }

  // Documents whose path is `path`, in the reader's current view.
  std::uint32_t docs_at(const std::string& path) {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(cells_.search_fields()->path, path),
                                sorvane::RecordOption::Basic)
                 .count(*cells_.search_reader()->reader.searcher());
    return n ? *n : 9999;
  }

  // ---- realms

  void open_realm_db() {
    std::ostringstream quiet;
    auto db = mdb::init_realm_db(tree_.dir("realm-db"), mdb::InitContext{&quiet, &quiet});
    ASSERT_TRUE(db) << db.error();
    realm_db_.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  }

  void add_realm(const std::string& id, bool all_applications) {
    execute(realm_db_, "INSERT INTO Realms (realm_id, name, all_applications, item_count, iat, uat) VALUES ('" + id +
                           "', '" + id + "', " + (all_applications ? "1" : "0") + ", 0, 1, 1)");
  }

  // The realm's own index, placed in the maps.
  void add_realm_index(const std::string& id) {
    auto index = open_item_index();
    ASSERT_TRUE(index) << index.error();
    auto reader = sorvane::IndexReader::open(*index);
    ASSERT_TRUE(reader) << reader.error().display();
    auto shared = std::make_shared<sorvane::IndexReader>(std::move(*reader));
    auto realm = RealmIndex{std::make_shared<const sorvane::Index>(*index), shared};
    ASSERT_TRUE(maps_.indexes.try_put(id, std::make_shared<const RealmIndex>(std::move(realm)), 1s));
    ASSERT_TRUE(maps_.searchers.try_put(id, shared, 1s));
  }

  // Documents with `path` in the realm's index, as its searcher sees them.
  std::uint32_t realm_docs_at(const std::string& realm, const std::string& path) {
    auto index = realm_index_lookup(realm, maps_, 1s);
    if (!index) return 9999;
    auto field = index->index->schema().get_field("path");
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(*field, path), sorvane::RecordOption::Basic)
                 .count(*index->reader->searcher());
    return n ? *n : 9999;
  }

  std::vector<std::string> realm_rows(const std::string& sql) {
    auto db = realm_db_.get()->lock();
    return mdb::testing::rows_of(*db, sql);
  }

  platform::testing_support::TempTree tree_;
  FolderOverrides folders_{tree_ / "resources", tree_ / "data"};
  ItemIndexCells cells_;
  RealmIndexMaps maps_;
  mdb::ConnectionCell realm_db_;
  platform::FakeIconProvider icons_;
  AppReconcileState state_;
  AppWatchContext context_;
};

}  // namespace items::test_support
