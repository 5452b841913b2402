#include "items/item_index_start.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "items/item_index_test_support.h"
#include "items/item_lookup.h"

namespace items {
namespace {

using ItemIndexStart = test_support::ItemIndexTest;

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
  auto apps = all_indexed_applications(cells);
  ASSERT_TRUE(apps) << apps.error();
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ItemIndexStart, EverySearcherIsWarmedBeforeItIsHandedOut) {
  ItemIndexCells cells;
  std::ostringstream err;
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
  EXPECT_TRUE(warmed_now(cells.search_reader()->reader.searcher()));
  add_and_commit(cells, {test_support::item_doc({{cells.search_fields()->name, std::string("Notes")}})});
  const auto after_commit = cells.search_reader()->reader.searcher();
  EXPECT_EQ(after_commit->total_num_docs().value_or(0), 2u);
  EXPECT_TRUE(warmed_now(after_commit));
}

}  // namespace
}  // namespace items
