#include "items/item_index_relief.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "items/item_index_test_support.h"

namespace items {
namespace {

class ItemIndexReliefTest : public test_support::ItemIndexTest {
 protected:
  // What a relief cycle does with the index: the collection runs only when
  // the writer's lock is free at this moment.
  static bool relief_cycle(const ItemIndexRelief& relief) {
    if (!relief.try_lock_writer()) return false;
    auto removed = relief.remove_unused_files();
    relief.unlock_writer();
    EXPECT_TRUE(removed) << removed.error();
    return true;
  }
  // The segment files in the index folder.
  std::vector<std::string> segment_files() const {
    std::vector<std::string> names;
    for (const auto& folder : std::filesystem::directory_iterator(index_folders())) {
      for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
        const auto name = file.path().filename().string();
        if (name[0] != '.' && name != "meta.json") names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ItemIndexReliefTest, RemovesUnusedFilesOnlyWhileTheWriterIsFree) {
  ItemIndexCells cells;
  const auto relief = item_index_relief(cells);
  EXPECT_FALSE(relief.item_index_set());
  EXPECT_FALSE(relief_cycle(relief));  // no writer yet

  publish(cells);
  EXPECT_TRUE(relief.item_index_set());
  const auto& f = *cells.search_fields();
  add_and_commit(cells, {test_support::item_doc({{f.id, std::string("a")}})});
  const auto used = segment_files();
  ASSERT_FALSE(used.empty());
  // A file of the index that no segment uses, as an interrupted segment
  // write leaves behind.
  {
    auto stray = cells.item_index()->directory().open_write("stray.tmp");
    ASSERT_TRUE(stray);
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(stray->write_all(bytes));
    ASSERT_TRUE(stray->finish());
  }
  auto with_stray = used;
  with_stray.push_back("stray.tmp");
  ASSERT_EQ(segment_files(), with_stray);
  {
    std::lock_guard busy(cells.index_writer()->lock);
    EXPECT_FALSE(relief_cycle(relief));
    EXPECT_EQ(segment_files(), with_stray);
  }
  EXPECT_TRUE(relief_cycle(relief));
  EXPECT_EQ(segment_files(), used);
  // The lock was given back.
  EXPECT_TRUE(cells.index_writer()->lock.try_lock());
  cells.index_writer()->lock.unlock();
}

}  // namespace
}  // namespace items
