#pragma once
// For tests: a folder-navigation index of the test's own with its commands
// bound into a registry of the test's own (the clearing runs inline), and
// modification times set by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "commands/test_request.h"
#include "files/folder_navigation.h"
#include "items/item_index_test_support.h"

namespace files::test_support {

// Sets the modification time (links not followed) to `secs` since 1970.
inline void set_modified(const std::filesystem::path& path, std::int64_t secs) {
  struct timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct Reply {
  bool ok = false;
  std::string text;
  nlohmann::json value() const { return nlohmann::json::parse(text); }
};

// A private TMPDIR (from the item index tests), the cells and a registry
// with navigate_to_folder and clear_alt_vezo bound.
class FolderNavTest : public items::test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    bind_folder_nav_commands(registry, cells, [](std::function<void()> task) { task(); });
  }

  Reply call(const std::string& command, nlohmann::json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(command, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return {answer->ok, answer->text};
  }
  Reply navigate(const std::filesystem::path& folder) {
    return call("navigate_to_folder", {{"folderObject", {{"location", folder.string()}}}});
  }

  FolderNavCells cells;
  commands::CommandRegistry registry;
};

}  // namespace files::test_support
