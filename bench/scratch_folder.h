#pragma once
// For benchmarks: a private temporary folder, removed when it is destroyed,
// and a writer of small fixture files.
//
// A benchmark that gives up goes through fail(), which removes every scratch
// folder still there before it aborts; one whose folder outlives main (a
// corpus built once and kept) has it removed at exit.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace bench_support {

namespace scratch_detail {

struct Live {
  std::mutex mutex;
  std::vector<std::filesystem::path> folders;
};

// Never destroyed: the exit handler below may run after other statics end.
inline Live& live() {
  static auto* folders = new Live;
  return *folders;
}

inline void remove_live_folders() {
  Live& l = live();
  std::lock_guard lock(l.mutex);
  for (const auto& folder : l.folders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  l.folders.clear();
}

inline void add(const std::filesystem::path& folder) {
  static const bool at_exit = (std::atexit(remove_live_folders), true);
  (void)at_exit;
  Live& l = live();
  std::lock_guard lock(l.mutex);
  l.folders.push_back(folder);
}

inline void drop(const std::filesystem::path& folder) {
  Live& l = live();
  std::lock_guard lock(l.mutex);
  std::erase(l.folders, folder);
}

}  // namespace scratch_detail

// Says `what` on standard error, removes the scratch folders and aborts.
[[noreturn]] inline void fail(const std::string& what) {
  std::cerr << "benchmark set-up failed: " << what << "\n";
  scratch_detail::remove_live_folders();
  std::abort();
}

struct ScratchFolder {
  // Made as <temp>/<prefix>-XXXXXX.
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) fail("cannot make " + pattern);
    folder = pattern;
    scratch_detail::add(folder);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    scratch_detail::drop(folder);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path folder;
};

// Writes `text` to `file`, making its folders.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace bench_support
