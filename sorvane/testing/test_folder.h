#pragma once
// Test helper: points TMPDIR at a fresh folder for the duration of a test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::testing_support {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "sorvane-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmpdir_ = templ;
    const char* old = std::getenv("TMPDIR");
    had_old_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(tmpdir_, ignored);
  }
  // Names of the entries of a folder, sorted.
  static std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path tmpdir_;

 private:
  bool had_old_ = false;
  std::string old_;
};

}  // namespace sorvane::testing_support
