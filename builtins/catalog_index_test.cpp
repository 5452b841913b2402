/*
 * Runs index_builtin_catalogue against a freshly started, empty index and checks the printed line
 * and the number of documents a search can see. Each test has its own cells, which
 * start_item_index must fill before anything is indexed.
 */
#include "builtins/catalog_index.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "builtins/catalog.h"
#include "config/app_context.h"
#include "items/item_index_test_support.h"
#include "items/items.h"
#include "platform/log.h"

namespace builtins {
namespace {

class CatalogueIndex : public items::test_support::ItemIndexTest {
 protected:
  // The line read here is an info line.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
};

// A count that fails reads as 0, so a test that expects documents fails instead of reading a
// missing value.
std::uint64_t visible_docs(const items::ItemIndexCells& cells) {
  auto count = cells.search_reader()->reader.searcher()->total_num_docs();
  return count ? *count : 0;
}

TEST_F(CatalogueIndex, TheCatalogueIsCommittedAndReloadedBeforeItsLine) {
  items::ItemIndexCells cells;
  items::start_item_index({}, cells);
  const auto catalogue = builtin_catalog(config::SemVer{});
  std::ostringstream out;
  index_builtin_catalogue(catalogue, cells, out);

  EXPECT_EQ(out.str(), std::string(kCommandsInitialized) + "\n");
  EXPECT_EQ(visible_docs(cells), catalogue.size());
  // The writer's lock is free again for the next user.
  ASSERT_TRUE(cells.index_writer()->lock.try_lock());
  // The try_lock above took the lock, so it is given back before the cells go away.
  cells.index_writer()->lock.unlock();
}

TEST_F(CatalogueIndex, ARecordThatIsNotAnObjectStillGetsADocument) {
  items::ItemIndexCells cells;
  items::start_item_index({}, cells);
  std::ostringstream out;
  // The bare 42 becomes a document of empty texts and nulls, so both elements count and no error
  // line is printed.
  index_builtin_catalogue(nlohmann::json::array({42, {{"id", "x"}, {"name", "Quit Vantrel"}}}), cells, out);
  EXPECT_EQ(out.str(), std::string(kCommandsInitialized) + "\n");
  EXPECT_EQ(visible_docs(cells), 2u);
}

}  // namespace
}  // namespace builtins
