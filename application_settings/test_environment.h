#pragma once
// Test support: a fixture that gives each test its own HOME (with a
// Documents folder), application-data folder, locale and a fake gsettings
// first on PATH, and puts the environment back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <list>

namespace application_settings {

// Sets (or unsets, with nullptr) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class SettingsEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vantrel-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root = name;
    home = root / "home";
    data = root / "data" / "com.vantrel.macos";
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(root / "bin");
    const char* old_path = std::getenv("PATH");
    const std::string path = (root / "bin").string() + ":" + (old_path ? old_path : "/usr/bin:/bin");
    env_.emplace_back("HOME", home.c_str());
    env_.emplace_back("XDG_DATA_HOME", (root / "data").c_str());
    env_.emplace_back("PATH", path.c_str());
    env_.emplace_back("LC_ALL", nullptr);
    env_.emplace_back("LC_MESSAGES", nullptr);
    env_.emplace_back("LANG", "de_DE.UTF-8");
    fake_gsettings("echo \"'default'\"");
  }

  void TearDown() override {
    if (keep_environment_) {
      // Never restored: threads the test started may still read it.
      static auto* kept = new std::list<ScopedEnv>;
      kept->splice(kept->end(), env_);
    }
    env_.clear();
    std::filesystem::remove_all(root);
  }

  // For a test whose process runs it alone and leaves background threads
  // behind (the program's task pool, which no one waits for): the
  // environment it set stays to the end of the process, since setenv while
  // another thread reads the environment is undefined.
  void keep_environment() { keep_environment_ = true; }

  void fake_gsettings(const std::string& script) {
    const auto program = root / "bin" / "gsettings";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  static void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root, home, data;

 private:
  std::list<ScopedEnv> env_;
  bool keep_environment_ = false;
};

}  // namespace application_settings
