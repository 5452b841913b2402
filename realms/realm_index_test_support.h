#pragma once
// For the tests of the realm indexes: a published main item index, a real
// realm database, the test's own realm maps and a context over them that
// captures its lines, with helpers that write realm rows and read a realm
// index back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "items/item_index_test_support.h"
#include "items/items.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "realms/realm_index.h"
#include "realms/realm_statements.h"

namespace realms::test_support {

// Waits (at most 10 s) for `done`.
inline bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RealmIndexFixture : public items::test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    std::ostringstream quiet;
    auto db = mdb::init_realm_db(tmpdir_ / "realm-db", mdb::InitContext{&quiet, &quiet});
    ASSERT_TRUE(db) << db.error();
    realm_db_.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    maps_.create();
    context_.realm_db = &realm_db_;
    context_.cells = &cells_;
    context_.maps = &maps_;
    context_.documents.main_db = nullptr;
    context_.volume_roots = {tmpdir_ / "Volumes"};
    context_.out = &out_;
    context_.err = &err_;
  }

  // Runs `sql` with `values` bound; it must succeed.
  void run_sql(std::string_view sql, const std::vector<StatementValue>& values = {}) {
    auto db = realm_db_.get()->lock();
    auto done = run(*db, sql, values);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  std::vector<std::string> rows(std::string_view sql) {
    auto db = realm_db_.get()->lock();
    return mdb::testing::rows_of(*db, sql);
  }

  void add_realm(const std::string& realm_id) {
    run_sql("INSERT INTO Realms (realm_id, name, item_count, iat, uat) VALUES (?1, ?1, 0, 1, 1)", {realm_id});
  }
  // A realm item at the end of the realm's list; item_count follows.
  void add_item(const std::string& realm_id, const RealmItem& item) {
    run_sql(
        "INSERT INTO RealmItems (realm_id, item_id, name, kind, type, description, path, position, iat) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "(SELECT COUNT(*) FROM RealmItems WHERE realm_id = ?1), 1)",
        {realm_id, item.item_id, item.name, item.kind, item.type, item.description, item.path});
    run_sql("UPDATE Realms SET item_count = item_count + 1 WHERE realm_id = ?1", {realm_id});
  }
  // The rows a followed folder has: its item and its ledger row (`drive` as
  // given, the folder's inode).
  void follow(const std::string& realm_id, const std::filesystem::path& folder, std::int64_t drive = 0,
              std::int64_t inode = 0) {
    struct stat st {};
    if (inode == 0) {
      ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
      inode = static_cast<std::int64_t>(st.st_ino);
    }
    add_item(realm_id, {.item_id = folder.string(),
                        .name = folder.filename().string(),
                        .kind = "dir",
                        .description = std::string(kChildrenCountPrefix) + std::to_string(count_entries(folder)),
                        .path = folder.string()});
    run_sql("INSERT INTO Ledger (sub, path, drive, realm_id, include_children, iat) VALUES (?1, ?2, ?3, ?4, 1, 1)",
            {inode, folder.string(), drive, realm_id});
  }
  static std::int64_t count_entries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::int64_t n = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }

  // The ids of every document of the realm's index, sorted; none without an
  // index.
  std::optional<std::multiset<std::string>> realm_doc_ids(const std::string& realm_id) {
    auto realm = items::realm_index_lookup(realm_id, maps_);
    if (!realm) return std::nullopt;
    const auto searcher = realm->reader->searcher();
    auto hits = sorvane::search_top_docs(*searcher, sorvane::AllQuery(), 1'000'000, 0);
    EXPECT_TRUE(hits);
    std::multiset<std::string> ids;
    for (const auto& hit : *hits) {
      auto doc = searcher->fetch_document(hit.key);
      EXPECT_TRUE(doc);
      ids.insert(sorvane::document_first_value(searcher->schema(), *doc, "id").value_or("<none>"));
    }
    return ids;
  }

  // The number of the realm's documents holding `text` as a whole value of
  // the field.
  std::uint32_t realm_count(const std::string& realm_id, const char* field, const std::string& text) {
    auto realm = items::realm_index_lookup(realm_id, maps_);
    if (!realm) return 9999;
    auto handle = realm->index->schema().get_field(field);
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(*handle, text), sorvane::RecordOption::Basic)
                 .count(*realm->reader->searcher());
    return n ? *n : 9999;
  }

  items::ItemIndexCells cells_;
  mdb::ConnectionCell realm_db_;
  items::RealmIndexMaps maps_;
  RealmIndexContext context_;
  std::ostringstream out_;
  std::ostringstream err_;
};

}  // namespace realms::test_support
