#include "platform/desktop_app_ids.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

// GIO reads the desktop entries of XDG_DATA_HOME and XDG_DATA_DIRS once per
// process; each test runs in a process of its own, so setting them first
// counts.
TEST(DesktopAppIds, NamesMapToTheDesktopFileIds) {
  testing_support::TempTree tree;
  tree.file("share/applications/org.example.Notes.desktop",
            "[Desktop Entry]\nType=Application\nName=Example Notes\nExec=true\n");
  tree.file("share/applications/org.example.Hidden.desktop",
            "[Desktop Entry]\nType=Application\nName=Hidden Helper\nExec=true\nNoDisplay=true\n");
  ::setenv("XDG_DATA_HOME", (tree / "share").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (tree / "none").c_str(), 1);

  const auto ids = desktop_app_ids_by_name();
  ASSERT_TRUE(ids.count("Example Notes")) << ids.size() << " entries";
  EXPECT_EQ(ids.at("Example Notes"), "org.example.Notes.desktop");
  EXPECT_EQ(ids.at("Hidden Helper"), "org.example.Hidden.desktop");
  EXPECT_FALSE(ids.count("example notes"));
}

}  // namespace
}  // namespace platform
