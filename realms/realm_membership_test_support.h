#pragma once
// For tests of the code that keeps realms in step with the item index: a
// realm database in the test's folder, an item index published into the
// test's own cells, realm indexes in the test's own maps, and a realm
// context over them whose rebuild requests are recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "items/item_index_test_support.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "realms/realm_commands.h"

namespace realms::test_support {

using items::test_support::item_doc;
using namespace std::chrono_literals;

class RealmMembershipTest : public items::test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells);
    fields = *cells.search_fields();
    maps.create();
    default_realm.create();
    hooks.schedule_realm_reindex = [this](const std::string& id) { reindexed.push_back(id); };
    context.realm_db = &realm_db;
    context.hooks = &hooks;
    context.cells = &cells;
    context.maps = &maps;
    context.default_realm = &default_realm;
    context.now = [this] { return now; };
    context.sync_reader_wait = 20ms;
    context.bulk_reader_wait = 20ms;
  }

  void open_realm_db() {
    std::ostringstream quiet;
    std::filesystem::create_directories(tmpdir_ / "realm-db");
    auto db = mdb::init_realm_db(tmpdir_ / "realm-db", mdb::InitContext{&quiet, &quiet});
    ASSERT_TRUE(db) << db.error();
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  }

  void execute(const std::string& sql) {
    auto db = realm_db.get()->lock();
    auto done = db->execute(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  std::vector<std::string> rows(const std::string& sql) {
    auto db = realm_db.get()->lock();
    return mdb::testing::rows_of(*db, sql);
  }

  // A realm with the flags' columns set (e.g. "all_bookmarks = 1"), its
  // item_count and uat 0.
  void add_realm(const std::string& id, const std::string& flags = "") {
    execute("INSERT INTO Realms (realm_id, name, item_count, iat, uat) VALUES ('" + id + "', '" + id + "', 0, 0, 0)");
    if (!flags.empty()) execute("UPDATE Realms SET " + flags + " WHERE realm_id = '" + id + "'");
  }
  void add_row(const std::string& realm, const std::string& item, const std::string& kind, int position,
               const std::string& alias = "NULL") {
    execute("INSERT INTO RealmItems (realm_id, item_id, name, alias, kind, position, iat) VALUES ('" + realm + "', '" +
            item + "', '" + item + "', " + alias + ", '" + kind + "', " + std::to_string(position) + ", 0)");
  }
  // "item_id@position" of the realm's rows, by position.
  std::vector<std::string> positions(const std::string& realm) {
    return rows("SELECT item_id || '@' || position FROM RealmItems WHERE realm_id = '" + realm +
                "' ORDER BY position, item_id");
  }
  std::string count_and_uat(const std::string& realm) {
    auto found = rows("SELECT item_count || ' ' || uat FROM Realms WHERE realm_id = '" + realm + "'");
    return found.empty() ? "<no realm>" : found.front();
  }

  // A document of the item index: the id, name and kind, and the other
  // (field, text) pairs.
  sorvane::DefaultDocument doc(const std::string& id, const std::string& name, const std::string& kind,
                               std::vector<std::pair<sorvane::Field, items::test_support::Value>> more = {}) {
    std::vector<std::pair<sorvane::Field, items::test_support::Value>> values = {
        {fields.id, id}, {fields.name, name}, {fields.kind, kind}};
    for (auto& value : more) values.push_back(std::move(value));
    return item_doc(std::move(values));
  }
  void index_items(std::vector<sorvane::DefaultDocument> docs) { add_and_commit(cells, std::move(docs)); }

  // An empty index of the realm's own, placed in the maps.
  void add_realm_index(const std::string& realm) {
    auto index = items::open_item_index();
    ASSERT_TRUE(index) << index.error();
    auto reader = sorvane::IndexReader::open(*index);
    ASSERT_TRUE(reader) << reader.error().display();
    auto shared = std::make_shared<sorvane::IndexReader>(std::move(*reader));
    auto bundle = items::RealmIndex{std::make_shared<const sorvane::Index>(*index), shared};
    ASSERT_TRUE(maps.indexes.try_put(realm, std::make_shared<const items::RealmIndex>(std::move(bundle)), 1s));
    ASSERT_TRUE(maps.searchers.try_put(realm, shared, 1s));
  }
  // Adds the documents to the realm's index and commits (its searcher is
  // not reloaded).
  void add_to_realm_index(const std::string& realm, std::vector<sorvane::DefaultDocument> docs) {
    auto found = items::realm_index_lookup(realm, maps, 1s);
    ASSERT_TRUE(found);
    auto writer = sorvane::IndexWriter::new_with_budget(*found->index, 15'000'000);
    ASSERT_TRUE(writer) << writer.error().display();
    for (auto& d : docs) ASSERT_TRUE(writer->add_document(std::move(d)));
    ASSERT_TRUE(writer->commit());
  }
  // The ids of the documents the realm's searcher in REALM_SEARCHERS sees,
  // sorted; "<no index>" without one.
  std::vector<std::string> realm_index_ids(const std::string& realm) {
    auto reader = maps.searchers.try_get(realm, 1s);
    if (!reader || !*reader) return {"<no index>"};
    const auto searcher = (*reader)->searcher();
    auto hits = sorvane::search_top_docs(*searcher, sorvane::AllQuery(), 1000, 0);
    EXPECT_TRUE(hits);
    std::vector<std::string> ids;
    for (const auto& hit : hits ? *hits : std::vector<sorvane::ScoredHit>{}) {
      auto d = searcher->fetch_document(hit.key);
      if (d) ids.push_back(sorvane::document_first_value(searcher->schema(), *d, "id").value_or("<no id>"));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  items::ItemIndexCells cells;
  items::SearchFields fields;
  items::RealmIndexMaps maps;
  mdb::ConnectionCell realm_db;
  RealmHooks hooks;
  RealmSlot default_realm;
  RealmContext context;
  std::vector<std::string> reindexed;
  std::int64_t now = 5000;
};

}  // namespace realms::test_support
