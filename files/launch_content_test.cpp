/*
 * Checks a launch from install to search: install_files runs on services put together by hand, a
 * text file is indexed without its content, and one use of it is counted. The word from the file
 * must then be found in both content fields. The test body binds no extractors of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "application_settings/app_settings_cell.h"
#include "application_settings/setting_changes.h"
#include "commands/commands.h"
#include "files/files.h"
#include "items/startup_items_test_support.h"
#include "mdb/databases.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"

namespace files {
namespace {

using nlohmann::json;

class LaunchContentTest : public items::test_support::ItemIndexTest {};

// The install hands the usage count the real extractors: a launched text
// file is read again and its words become searchable.
TEST_F(LaunchContentTest, ALaunchedTextFileIsReadByTheTextExtractor) {
  mdb::Databases databases;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  // The services are assembled from the program's own settings and blocking pool, with a test
  // shell and a local registry, lifecycle and change list.
  runtime::Services services{runtime::testing::test_shell(), databases, application_settings::APP_SETTINGS,
                             changes, registry, runtime::blocking_pool(), lifecycle, [] {}};
  install_files(services);

  items::ItemIndexCells cells;
  publish(cells);
  const auto& f = *cells.search_fields();
  // Resolved against the working directory, which must therefore contain testdata.
  const std::string path = std::filesystem::absolute("testdata/launched.txt").string();
  add_and_commit(cells, {items::test_support::item_doc({{f.path, path},
                                                        {f.name, std::string("launched.txt")},
                                                        {f.kind, std::string("File")},
                                                        {f.mime_type, std::string("text/plain")}})});
  auto context = items::program_usage_context();
  // Sends the count to the index built here; the default context would name other cells.
  context.cells = &cells;
  const auto [out, err] = items::test_support::captured([&] {
    items::count_item_usage({{"kind", "File"}, {"path", path}, {"mime_type", "text/plain"}}, context);
  });
  EXPECT_EQ(err, "");
  const auto searcher = cells.search_reader()->reader.searcher();
  // Both fields must hold the word exactly once, so an extraction that fills only one of them
  // fails the test.
  for (const auto field : {f.content, f.content_exact}) {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(field, "numbat"), sorvane::RecordOption::Basic)
                 .count(*searcher);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
  }
  const json after = items::test_support::stored(cells, path);
  EXPECT_EQ(after["usage"], json({2}));
  EXPECT_FALSE(after.contains("content_preview"));
}

}  // namespace
}  // namespace files
