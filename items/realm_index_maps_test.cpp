/*
 * Exercises the realm maps with real one-document indexes: look-ups before the maps exist and with
 * the lock free, held or shared, then a reload after a commit. Each test makes its own
 * RealmIndexMaps, so the program's maps stay out of it and create() has to be called where entries
 * are wanted.
 */
#include "items/realm_index_maps.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "items/item_index_test_support.h"
#include "items/item_schema.h"

namespace items {
namespace {

using namespace std::chrono_literals;

class RealmIndexMapsTest : public test_support::ItemIndexTest {
 protected:
  // A realm index holding one document of the given id.
  std::shared_ptr<const RealmIndex> realm_index(const std::string& id) {
    auto index = open_item_index();
    EXPECT_TRUE(index);
    const auto fields = resolve_search_fields(index->schema());
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    EXPECT_TRUE(writer);
    EXPECT_TRUE(writer->add_document(test_support::item_doc({{fields.id, id}})));
    EXPECT_TRUE(writer->commit());
    // Opened after the commit, so the reader starts out seeing the one document.
    auto reader = sorvane::IndexReader::open(*index);
    EXPECT_TRUE(reader);
    return std::make_shared<const RealmIndex>(RealmIndex{std::make_shared<const sorvane::Index>(*index),
                                                         std::make_shared<sorvane::IndexReader>(std::move(*reader))});
  }
};

TEST_F(RealmIndexMapsTest, NothingBeforeTheMapsExist) {
  RealmIndexMaps maps;
  EXPECT_EQ(realm_index_lookup("r1", maps), nullptr);
  EXPECT_EQ(get_realm_index("r1", maps), nullptr);
  EXPECT_FALSE(maps.indexes.try_put("r1", realm_index("a"), 100ms));
  EXPECT_EQ(maps.searchers.try_size(100ms), std::nullopt);
  reload_realm_searcher("r1", maps);  // does nothing
}

TEST_F(RealmIndexMapsTest, LookUpsFindTheRealmWhileTheLockIsFree) {
  RealmIndexMaps maps;
  maps.create();
  const auto r1 = realm_index("a");
  ASSERT_TRUE(maps.indexes.try_put("r1", r1, 100ms));
  EXPECT_EQ(realm_index_lookup("r1", maps), r1);
  EXPECT_EQ(get_realm_index("r1", maps), r1);
  // Ids are compared exactly, so case matters.
  EXPECT_EQ(get_realm_index("R1", maps), nullptr);
  EXPECT_EQ(get_realm_index("r2", maps), nullptr);
  // The look-ups run on another thread, as in the program: a thread must
  // not try to take a lock it already holds.
  {
    // An exclusive holder shuts out the shared look-ups, which give up after 100 ms and 25 ms and
    // return null just as for an unknown realm.
    std::unique_lock held(maps.indexes.mutex_for_tests());
    std::thread([&] {
      EXPECT_EQ(realm_index_lookup("r1", maps), nullptr);
      EXPECT_EQ(get_realm_index("r1", maps), nullptr);
    }).join();
  }
  {
    // Look-ups share the lock.
    std::shared_lock reading(maps.indexes.mutex_for_tests());
    std::thread([&] { EXPECT_EQ(get_realm_index("r1", maps), r1); }).join();
  }
  // A second create() must not empty the map.
  maps.create();
  EXPECT_EQ(get_realm_index("r1", maps), r1);
  ASSERT_TRUE(maps.indexes.try_erase("r1", 100ms));
  EXPECT_EQ(get_realm_index("r1", maps), nullptr);
}

TEST_F(RealmIndexMapsTest, ReloadShowsTheLatestCommit) {
  RealmIndexMaps maps;
  maps.create();
  auto realm = realm_index("a");
  ASSERT_TRUE(maps.searchers.try_put("r1", realm->reader, 100ms));
  auto writer = sorvane::IndexWriter::new_with_budget(*realm->index, 15'000'000);
  ASSERT_TRUE(writer);
  // An empty document is enough, as only the number of documents is checked.
  ASSERT_TRUE(writer->add_document(sorvane::DefaultDocument()));
  ASSERT_TRUE(writer->commit());
  reload_realm_searcher("r1", maps);
  // One document from realm_index and the one added here make 2. The map holds the same reader
  // object, so the reload shows through realm->reader.
  EXPECT_EQ(*realm->reader->searcher()->total_num_docs(), 2u);
  reload_realm_searcher("unknown", maps);
}

}  // namespace
}  // namespace items
