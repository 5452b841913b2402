#pragma once
// For the tests of the user's items: a real vantrel.db in the test's
// folder, stored documents read back as JSON, and fake companion programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "items/item_index_test_support.h"
#include "items/item_lookup.h"
#include "mdb/main_db.h"
#include "mdb/mdb.h"
#include "platform/paths.h"

namespace items::test_support {

// The stored document with `key` as {field: [values]}; null when none.
inline nlohmann::json stored(const ItemIndexCells& cells, std::string_view key) {
  auto doc = find_item_doc_by_key(key, cells);
  if (!doc) return nullptr;
  return nlohmann::json::parse(item_doc_to_json_text(*doc, cells.item_index()->schema()));
}

// The number of documents of a kind in the reader's current view.
inline uint32_t count_kind(const ItemIndexCells& cells, std::string_view kind) {
  auto n = sorvane::TermQuery(sorvane::Term::from_field_text(cells.search_fields()->kind, kind),
                              sorvane::RecordOption::Basic)
               .count(*cells.search_reader()->reader.searcher());
  return n ? *n : 9999;
}

// A fresh vantrel.db in `folder`, published into `cell`.
inline void open_main_db(const std::filesystem::path& folder, mdb::ConnectionCell& cell) {
  std::ostringstream quiet;
  auto db = mdb::init_main_db(folder, mdb::InitContext{&quiet, &quiet});
  ASSERT_TRUE(db) << db.error();
  cell.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
}

inline void execute(mdb::ConnectionCell& cell, const std::string& sql) {
  auto db = cell.get()->lock();
  auto done = db->execute(sql);
  ASSERT_TRUE(done) << done.error().message << "\n" << sql;
}

// An executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// Points the resource and application-data folders at the test's own for
// its lifetime.
class FolderOverrides {
 public:
  FolderOverrides(const std::filesystem::path& resources, const std::filesystem::path& app_data) {
    platform::paths().set_override(platform::Folder::Resources, resources);
    platform::paths().set_override(platform::Folder::AppData, app_data);
  }
  ~FolderOverrides() { platform::paths().clear_overrides(); }
};

// Standard output and standard error of a call.
template <class F>
std::pair<std::string, std::string> captured(F&& f) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  f();
  std::string out = ::testing::internal::GetCapturedStdout();
  return {out, ::testing::internal::GetCapturedStderr()};
}

}  // namespace items::test_support
