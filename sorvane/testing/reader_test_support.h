#pragma once
// Test fixture: an index over the test schema in a fresh temporary folder,
// with helpers to write and commit segments (test_segment_writer.h).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sorvane/directory/mmap_directory.h"
#include "sorvane/testing/test_folder.h"
#include "sorvane/testing/test_segment_writer.h"

namespace sorvane::testing_support {

class ReaderIndexTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto dir = create_temp_mmap_directory(poll_interval());
    ASSERT_TRUE(dir.ok());
    dir_.emplace(std::move(*dir));
    auto index = create_index_in_dir(IndexBuilder{reader_test_schema(), TokenizerManager::with_defaults(),
                                                  TokenizerManager::with_defaults(), IndexSettings{}},
                                     dir_->clone());
    ASSERT_TRUE(index.ok()) << index.error().display();
    index_.emplace(std::move(*index));
  }
  // The meta.json watcher's poll interval.
  virtual std::chrono::milliseconds poll_interval() const { return MetaFileWatcher::kDefaultPollInterval; }

  const Index& index() const { return *index_; }
  std::filesystem::path root() const { return dir_->root(); }

  Segment write_segment(const std::vector<TestDoc>& docs, const SegmentOptions& options = {}) {
    return write_test_segment(index(), docs, options);
  }
  void commit(const std::vector<Segment>& segments) { commit_test_segments(index(), segments); }
  // Writes a segment and commits it after the ones committed before.
  Segment add_segment(const std::vector<TestDoc>& docs, const SegmentOptions& options = {}) {
    Segment segment = write_segment(docs, options);
    committed_.push_back(segment);
    commit(committed_);
    return segment;
  }
  void remove_file(const std::string& name) const { std::filesystem::remove(root() / name); }

  std::optional<MmapDirectory> dir_;
  std::optional<Index> index_;
  std::vector<Segment> committed_;
};

}  // namespace sorvane::testing_support
