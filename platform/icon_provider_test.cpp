#include "platform/icon_provider.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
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

// A PNG of a red square on a clear ground, `side` pixels wide.
void write_png(const std::filesystem::path& file, int side) {
  std::filesystem::create_directories(file.parent_path());
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  gdk_pixbuf_fill(image, 0);
  GdkPixbuf* inner = gdk_pixbuf_new_subpixbuf(image, side / 4, side / 4, side / 2, side / 2);
  gdk_pixbuf_fill(inner, 0xff0000ff);
  g_object_unref(inner);
  ASSERT_TRUE(gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
}

// An application's Icon as an image file: read at any size, on any thread;
// what is no usable image says why.
TEST(DesktopIcons, PicturesOfImageFilesAndWhyNot) {
  testing_support::TempTree tree;
  write_png(tree / "app.png", 128);
  std::optional<sorvane::Result<std::string>> from_worker;
  std::thread worker([&] { from_worker = desktop_icons().picture_rgba((tree / "app.png").string(), 64); });
  worker.join();
  ASSERT_TRUE(*from_worker) << from_worker->error();
  EXPECT_EQ((*from_worker)->size(), 64u * 64 * 4);
  EXPECT_TRUE(looks_drawn(**from_worker));

  const auto big = tree.file("big.png");
  std::filesystem::resize_file(big, kMaxPictureBytes + 1);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {tree.dir("folder.png").string(), "not a regular file"},
      {big.string(), "larger than 4194304 bytes"},
      {(tree / "missing.png").string(), "No such file or directory"},
      {tree.file("text.png", "not a picture").string(), ""},
      {"", "no path"},
  };
  for (const auto& c : cases) {
    auto picture = desktop_icons().picture_rgba(c.path, 64);
    ASSERT_FALSE(picture) << c.path;
    if (!c.why.empty()) {
      EXPECT_EQ(picture.error(), c.why) << c.path;
    }
  }
}

// A theme folder of the test's own, first in XDG_DATA_DIRS before GTK starts
// (each test runs in a process of its own).
TEST(DesktopIcons, NamedIconsComeFromAThemeFolderOnTheDataPath) {
  testing_support::TempTree tree;
  tree.file("share/icons/hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n\n[64x64/apps]\nSize=64\nContext=Applications\n"
            "Type=Threshold\n");
  write_png(tree / "share/icons/hicolor/64x64/apps/vantrel-test-app.png", 64);
  testing_support::ScopedEnv dirs("XDG_DATA_DIRS", ((tree / "share").string() + ":/usr/share").c_str());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto rgba = desktop_icons().named_icon_rgba("vantrel-test-app", 64);
  ASSERT_TRUE(rgba);
  EXPECT_TRUE(looks_drawn(*rgba));
  // The centre is the square's red.
  const std::size_t centre = (32u * 64 + 32) * 4;
  EXPECT_EQ(static_cast<unsigned char>((*rgba)[centre]), 255);
  EXPECT_EQ(static_cast<unsigned char>((*rgba)[centre + 1]), 0);
  EXPECT_TRUE(desktop_icons().named_icon_rgba("application-x-executable", 64));
}

}  // namespace
}  // namespace platform
