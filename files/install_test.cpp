/*
 * Runs install_files on test services and checks from outside that the wiring took hold. Commands
 * are dispatched by name with harmless input, and the startup steps are compared with an exact
 * list. The last part counts a launch of a text file and searches a private item index for a word
 * from it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "files/drive_index.h"
#include "files/file_picture_commands.h"
#include "files/files.h"
#include "files/ignore_file_commands.h"
#include "items/startup_items_test_support.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace files {
namespace {

using FilesInstall = items::test_support::ItemIndexTest;

TEST_F(FilesInstall, BindsTheIgnoreFileCommandsAndALaunchedFileIsReadByItsExtractors) {
  commands::testing::TestServices installed;
  install_files(installed.services);
  // Both checks are exact: a step that install_files adds to either phase, or a renamed one, must
  // be entered here too.
  EXPECT_TRUE(installed.lifecycle.steps(runtime::Phase::AfterMount).empty());
  EXPECT_EQ(installed.lifecycle.steps(runtime::Phase::Ready), std::vector<std::string>{"folder-navigation index"});

  platform::testing_support::TempTree tree;
  // Setting the folder after the install is enough, because the ignore file's path is resolved on
  // each call.
  platform::paths().set_override(platform::Folder::AppData, tree.root());
  // One payload serves both commands, though only the save reads content. The load runs first and
  // finds no file, which still counts as a successful answer.
  for (const char* command : {"load_vantrel_ignore_file", "save_vantrel_ignore_file"}) {
    auto answer = std::make_shared<commands::testing::Answer>();
    // ASSERT stops the test here when the command was not dispatched, before it waits for an
    // answer.
    ASSERT_TRUE(installed.registry.dispatch(commands::testing::make_request(command, {{"content", "x"}}, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << command << ": " << answer->text;
  }
  platform::paths().set_override(platform::Folder::AppData, std::nullopt);
  // The drive commands are bound: with no drive both answer null. The
  // launcher page's flag is the window layer's, which the wiring binds.
  launcher_page_mounted().bind([] { return false; });
  // The tree holds at most the ignore file saved above, so no drive is found below it.
  platform::paths().set_override(platform::Folder::Volumes, tree.root());
  for (const char* command : {"add_external_hdd_to_search_index", "remove_all_external_hdd_from_search_index"}) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(
        installed.registry.dispatch(commands::testing::make_request(command, nlohmann::json::object(), answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(std::make_pair(answer->ok, answer->text), std::make_pair(true, std::string("null"))) << command;
  }
  platform::paths().set_override(platform::Folder::Volumes, std::nullopt);
  // The file picture commands are bound: a missing file answers null.
  for (const char* command : {"get_file_thumbnail", "get_quicklook_thumbnail", "get_drag_icon_path"}) {
    auto answer = std::make_shared<commands::testing::Answer>();
    // The payload carries the keys of all three commands together, so the loop needs no case for
    // each.
    ASSERT_TRUE(installed.registry.dispatch(commands::testing::make_request(
        command, {{"path", "/no/such/file"}, {"filePath", "/no/such/file"}, {"size", 64}}, answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(std::make_pair(answer->ok, answer->text), std::make_pair(true, std::string("null"))) << command;
  }

  // A launched text file is read again by the real text extractor, which the
  // program's wiring hands the item index, and its words become searchable.
  items::usage_extractors().bind(items::UsageExtractors{
      .text = extract_text_file,
      .pdf = extract_pdf_text,
      .image = [](const std::string& file) { return ocr_image_file(file); },
  });
  items::ItemIndexCells cells;
  publish(cells);
  const auto& f = *cells.search_fields();
  // The path is taken from the working directory, so the test must run where testdata lies.
  const std::string path = std::filesystem::absolute("testdata/launched.txt").string();
  // The document is given no content, so a later hit on a word of the file has to come from
  // reading the file.
  add_and_commit(cells, {items::test_support::item_doc({{f.path, path},
                                                        {f.name, std::string("launched.txt")},
                                                        {f.kind, std::string("File")},
                                                        {f.mime_type, std::string("text/plain")}})});
  auto context = items::program_usage_context();
  // Points the usage count at the local cells; without this it would work on the index the program
  // context names, not on the one searched below.
  context.cells = &cells;
  const auto [out, err] = items::test_support::captured([&] {
    items::count_item_usage({{"kind", "File"}, {"path", path}, {"mime_type", "text/plain"}}, context);
  });
  EXPECT_EQ(err, "");
  // Taken after the count, because a searcher shows the index as it was when the searcher was
  // made.
  const auto searcher = cells.search_reader()->reader.searcher();
  for (const auto field : {f.content, f.content_exact}) {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(field, "numbat"), sorvane::RecordOption::Basic)
                 .count(*searcher);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
  }
  const auto after = items::test_support::stored(cells, path);
  // The launch must leave a usage of 2 in the stored document, and the words it made searchable
  // must not appear there as a preview.
  EXPECT_EQ(after["usage"], nlohmann::json({2}));
  EXPECT_FALSE(after.contains("content_preview"));
}

}  // namespace
}  // namespace files
