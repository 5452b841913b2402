#include "platform/icon_provider.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <thread>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

// Whether some pixels are opaque and some are not: a drawn icon, not a
// filled square or an empty picture.
bool looks_drawn(const std::string& rgba) {
  bool opaque = false;
  bool clear = false;
  for (std::size_t at = 3; at < rgba.size(); at += 4) {
    opaque |= static_cast<unsigned char>(rgba[at]) == 255;
    clear |= rgba[at] == 0;
  }
  return opaque && clear;
}

TEST(DesktopIcons, DrawsTheThemesIconOfAFolder) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  testing_support::TempTree tree;
  const std::string folder = tree.dir("Foo.app").string();

  auto rgba = desktop_icons().icon_rgba(folder, 64);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->size(), 64u * 64 * 4);
  EXPECT_TRUE(looks_drawn(*rgba));

  // From another thread the lookup is posted to the running main loop.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::optional<std::string> from_worker;
  std::thread worker([&] {
    from_worker = desktop_icons().icon_rgba(folder, 32);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  ASSERT_TRUE(from_worker);
  EXPECT_EQ(from_worker->size(), 32u * 32 * 4);

  EXPECT_EQ(desktop_icons().icon_rgba(std::string("/tmp/a\0b", 8), 64), std::nullopt);
  EXPECT_EQ(desktop_icons().icon_rgba("", 64), std::nullopt);
}

TEST(DesktopIcons, DrawsANamedIconOfTheTheme) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto generic = desktop_icons().named_icon_rgba("text-x-generic", 32);
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->size(), 32u * 32 * 4);
  EXPECT_TRUE(looks_drawn(*generic));
  EXPECT_EQ(desktop_icons().named_icon_rgba("no-such-icon-in-any-theme", 32), std::nullopt);
}

}  // namespace
}  // namespace platform
