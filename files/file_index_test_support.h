#pragma once
// For the tests of the file index's crawls: a real item index published into
// the test's own cells, a temporary tree standing for the home folder, the
// application data and the volumes root, and counts of what the index holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "files/content_extraction.h"
#include "files/folder_tree.h"
#include "items/item_index_test_support.h"
#include "items/item_lookup.h"
#include "platform/paths.h"
#include "platform/temp_tree_test_support.h"

namespace files::test_support {

class FileIndexTest : public items::test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells);
    home = tree.dir("home");
    data = tree.dir("data/com.vantrel.macos");
    tree.file("data/com.vantrel.macos/vantrel_ignore.txt");
    platform::paths().set_override(platform::Folder::Home, home);
    platform::paths().set_override(platform::Folder::AppData, data);
    platform::paths().set_override(platform::Folder::Volumes, tree / "media");
    (void)pending_content_lists(Scope::Cloud).take();
  }
  void TearDown() override {
    (void)pending_content_lists(Scope::Cloud).take();
    platform::paths().clear_overrides();
    ItemIndexTest::TearDown();
  }

  // MIME types from the fixed table only, so that the machine's type
  // database does not decide.
  FileDocContext doc_context() const {
    FileDocContext context;
    context.mime_lookup = [](std::string_view) { return std::optional<std::string>(); };
    return context;
  }
  FolderTreeContext tree_context() { return FolderTreeContext{cells, doc_context(), {}}; }
  DeepIndexContext deep_context() {
    DeepIndexContext context{cells, {}, {}, {}};
    context.mime_type = [](std::string_view path) { return mime_type_for_path(path, {}); };
    return context;
  }

  // The stored documents holding `text` in `field`, as the reader now sees
  // them.
  std::vector<sorvane::DefaultDocument> found(sorvane::Field field, std::string_view text) {
    auto* reader = cells.search_reader();
    std::shared_lock lock(reader->lock);
    const auto searcher = reader->reader.searcher();
    const sorvane::TermQuery query(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic);
    auto hits = sorvane::search_top_docs(*searcher, query, 1'000'000, 0);
    EXPECT_TRUE(hits) << hits.error().display();
    std::vector<sorvane::DefaultDocument> docs;
    if (!hits) return docs;
    for (const auto& hit : *hits) {
      if (auto doc = searcher->fetch_document(hit.key)) docs.push_back(std::move(*doc));
    }
    return docs;
  }
  std::size_t hits(sorvane::Field field, std::string_view text) { return found(field, text).size(); }

  // Every text value of `field` in the document.
  static std::vector<std::string> texts(const sorvane::DefaultDocument& doc, sorvane::Field field) {
    std::vector<std::string> out;
    for (const auto& entry : doc.entries()) {
      if (entry.field() != field) continue;
      if (auto text = items::doc_value_as_text(doc.read_value(entry.addr()))) out.push_back(std::move(*text));
    }
    return out;
  }

  // The stored paths of the File and dir documents, sorted.
  std::vector<std::string> indexed_paths() {
    std::vector<std::string> out;
    for (const char* kind : {"File", "dir"}) {
      for (const auto& doc : found(fields().kind, kind)) {
        for (auto& path : texts(doc, fields().path)) out.push_back(std::move(path));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  const items::SearchFields& fields() const { return *cells.search_fields(); }

  items::ItemIndexCells cells;
  platform::testing_support::TempTree tree;
  std::filesystem::path home;
  std::filesystem::path data;
};

}  // namespace files::test_support
