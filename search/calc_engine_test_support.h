#pragma once
// For tests and benchmarks of the calculator worker: an application-data
// folder of its own whose "ptyworker/ptyworker" is a small launcher of the
// fake engine (calc_engine_fake/main.cpp) with the given options, and a
// recorder of the worker's diagnostic lines.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "search/calc_worker.h"

namespace search::testing {

class FakeEngineHome {
 public:
  FakeEngineHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "calc-engine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~FakeEngineHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FakeEngineHome(const FakeEngineHome&) = delete;
  FakeEngineHome& operator=(const FakeEngineHome&) = delete;

  // The application-data folder.
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path engine() const { return dir_ / "ptyworker" / "ptyworker"; }

  // The launcher script of the fake engine with `options` (shell words).
  static std::string launcher(const std::string& options = "") {
    return "#!/bin/sh\nexec '" CALC_ENGINE_FAKE "' " + options + "\n";
  }

  // Installs the engine, started with `options`.
  void install(const std::string& options = "") {
    std::filesystem::create_directories(engine().parent_path());
    const auto temporary = engine().string() + ".new";
    std::ofstream(temporary, std::ios::trunc) << launcher(options);
    ::chmod(temporary.c_str(), 0755);
    std::filesystem::rename(temporary, engine());
  }
  void uninstall() { std::filesystem::remove(engine()); }

  // Options for a worker that starts this engine, with room for a loaded
  // machine; tests that need a time-out shrink one limit.
  CalcWorkerOptions options() const {
    CalcWorkerOptions options;
    options.engine_path = [path = engine()]() -> sorvane::Result<std::filesystem::path> { return path; };
    options.start_limit = std::chrono::seconds(5);
    options.answer_limit = std::chrono::seconds(5);
    options.caller_wait = std::chrono::seconds(10);
    return options;
  }

 private:
  std::filesystem::path dir_;
};

// The diagnostic lines of a worker, from any thread.
class LogLines {
 public:
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count_starting(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The program's worker over `home`'s engine, found through the program's
// paths: none before the scope, none after it (the paths' overrides go too).
class ProgramWorkerScope {
 public:
  explicit ProgramWorkerScope(const FakeEngineHome& home) {
    platform::paths().set_override(platform::Folder::AppData, home.dir());
  }
  ~ProgramWorkerScope() {
    worker.end();
    platform::paths().clear_overrides();
  }
  ProgramWorkerScope(const ProgramWorkerScope&) = delete;
  ProgramWorkerScope& operator=(const ProgramWorkerScope&) = delete;

  CalcWorkerSlot worker;
};

}  // namespace search::testing
