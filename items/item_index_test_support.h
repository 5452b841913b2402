#pragma once
// For tests: a private TMPDIR per test, and item indexes published into a
// test's own ItemIndexCells.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "items/item_index_cells.h"
#include "items/item_schema.h"
#include "platform/index_folders.h"
#include "sorvane/sorvane.h"

namespace items::test_support {

// Points TMPDIR at a fresh folder for the test.
class ItemIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "items-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmpdir_ = templ;
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(tmpdir_, ignored);
  }

  // This run's folder of index folders (platform/index_folders.h).
  static std::filesystem::path index_folders() {
    auto folder = platform::index_folder();
    EXPECT_TRUE(folder) << folder.error();
    return folder ? *folder : std::filesystem::path();
  }
  static size_t index_folder_entries() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(index_folders())) ++n;
    return n;
  }

  // A new item index published into `cells` with SEARCH_FIELDS; the limits
  // shrunk so that waits end quickly.
  void publish(ItemIndexCells& cells) {
    auto index = open_item_index();
    ASSERT_TRUE(index) << index.error();
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    ASSERT_TRUE(writer) << writer.error().display();
    auto reader = sorvane::IndexReader::open(*index);
    ASSERT_TRUE(reader) << reader.error().display();
    cells.set_search_fields(resolve_search_fields(index->schema()));
    cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
  }

  // Adds the documents through the published writer, commits and reloads
  // the reader.
  static void add_and_commit(ItemIndexCells& cells, std::vector<sorvane::DefaultDocument> docs) {
    auto* writer = cells.index_writer();
    ASSERT_NE(writer, nullptr);
    std::lock_guard lock(writer->lock);
    for (auto& doc : docs) ASSERT_TRUE(writer->writer.add_document(std::move(doc)));
    auto committed = writer->writer.commit();
    ASSERT_TRUE(committed) << committed.error().display();
    auto reloaded = cells.search_reader()->reader.reload();
    ASSERT_TRUE(reloaded) << reloaded.error().display();
  }

  std::filesystem::path tmpdir_;

 private:
  std::optional<std::string> old_;
};

// A document of (field, text or integer) values, added in the order given.
using Value = std::variant<std::string, std::int64_t>;
inline sorvane::DefaultDocument item_doc(std::vector<std::pair<sorvane::Field, Value>> values) {
  sorvane::DefaultDocument doc;
  for (auto& [field, value] : values) {
    if (auto* text = std::get_if<std::string>(&value)) {
      doc.add_text(field, *text);
    } else {
      doc.add_i64(field, std::get<std::int64_t>(value));
    }
  }
  return doc;
}

// The document's values as "field=value", in the order they were added.
inline std::vector<std::string> doc_lines(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
  std::vector<std::string> out;
  for (const auto& entry : doc.entries()) {
    std::string line(schema.get_field_name(entry.field()));
    const auto value = doc.read_value(entry.addr());
    if (const auto* text = std::get_if<std::string_view>(&value)) line += "=" + std::string(*text);
    if (const auto* number = std::get_if<std::int64_t>(&value)) line += "=" + std::to_string(*number);
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace items::test_support
