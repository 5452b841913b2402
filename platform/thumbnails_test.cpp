#include "platform/thumbnails.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "platform/image_test_support.h"
#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempTree;

std::pair<int, int> picture_size(const fs::path& path) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return {0, 0};
  return {width, height};
}

std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

void executable(const fs::path& path) { fs::permissions(path, fs::perms::owner_all); }

TEST(Thumbnails, FoldersFollowTheBaseDirectoryRules) {
  struct Case {
    const char* data_home;  // null: unset
    const char* data_dirs;
    std::vector<fs::path> folders;
  } cases[] = {
      {nullptr,
       nullptr,
       {"/home/me/.local/share/thumbnailers", "/usr/local/share/thumbnailers", "/usr/share/thumbnailers"}},
      {"/d", "", {"/d/thumbnailers", "/usr/local/share/thumbnailers", "/usr/share/thumbnailers"}},
      // Relative entries and empty ones are ignored, a repeated one kept once.
      {"/d", "relative:/a::/a/:/b", {"/d/thumbnailers", "/a/thumbnailers", "/b/thumbnailers"}},
      {"/a", "/a:/b", {"/a/thumbnailers", "/b/thumbnailers"}},
  };
  ScopedEnv home("HOME", "/home/me");
  for (const auto& c : cases) {
    ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
    ScopedEnv data_dirs("XDG_DATA_DIRS", c.data_dirs);
    EXPECT_EQ(thumbnailer_folders(), c.folders) << (c.data_dirs ? c.data_dirs : "unset");
  }
}

// The thumbnailer a type gets: the first entry listing it whose TryExec
// program exists, an earlier folder's entry hiding a later one of the same
// name; its Exec words filled in without a shell.
TEST(Thumbnails, TheThumbnailerOfATypeAndItsCommand) {
  TempTree tree;
  const auto tool = tree.file("bin/tool", "#!/bin/sh\n");
  executable(tool);
  auto entry = [&](const std::string& folder, const std::string& name, const std::string& try_exec,
                   const std::string& exec, const std::string& types) {
    tree.file(folder + "/thumbnailers/" + name, "[Thumbnailer Entry]\n" +
                                                    (try_exec.empty() ? "" : "TryExec=" + try_exec + "\n") +
                                                    "Exec=" + exec + "\nMimeType=" + types + "\n");
  };
  entry("home", "a.thumbnailer", (tree / "bin/gone").string(), "gone %i", "text/x-gone;");
  entry("home", "b.thumbnailer", tool.string(), tool.string() + " -s %s --uri=%u 'in put' %i %o 100%%",
        "application/pdf;image/x-b;");
  entry("system", "b.thumbnailer", tool.string(), "hidden %i", "application/x-hidden;");
  entry("system", "c.thumbnailer", "", "tool %i", "text/x-gone;application/x-c;");
  ScopedEnv data_home("XDG_DATA_HOME", (tree / "home").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (tree / "system").c_str());

  const ThumbnailRequest request{.input = "/docs/my report.pdf", .output = "/tmp/out.png", .size = 128};
  auto pdf = thumbnailer_for("application/pdf", request);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->entry, tree / "home/thumbnailers/b.thumbnailer");
  EXPECT_EQ(pdf->command.program, tool.string());
  EXPECT_EQ(pdf->command.args, (std::vector<std::string>{"-s", "128", "--uri=file:///docs/my%20report.pdf", "in put",
                                                         "/docs/my report.pdf", "/tmp/out.png", "100%"}));
  struct Case {
    const char* type;
    const char* entry;  // null: none
  } cases[] = {
      {"text/x-gone", "system/thumbnailers/c.thumbnailer"},  // a's program is missing
      {"application/x-c", "system/thumbnailers/c.thumbnailer"},
      {"application/x-hidden", nullptr},  // hidden by the user's b
      {"application/x-nothing", nullptr},
      {"image/x", nullptr},  // no prefix matching
  };
  for (const auto& c : cases) {
    auto found = thumbnailer_for(c.type, request);
    EXPECT_EQ(found.has_value(), c.entry != nullptr) << c.type;
    if (found && c.entry) {
      EXPECT_EQ(found->entry, tree / c.entry) << c.type;
    }
  }
}

// The desktop's own thumbnailers, as installed on this system.
TEST(Thumbnails, TheSystemsThumbnailerPicturesImagesForReal) {
  const fs::path system_entry = "/usr/share/thumbnailers/gdk-pixbuf-thumbnailer.thumbnailer";
  if (!fs::exists(system_entry)) GTEST_SKIP() << "no gdk-pixbuf thumbnailer installed (libgdk-pixbuf2.0-bin)";
  TempTree tree;
  ScopedEnv data_home("XDG_DATA_HOME", (tree / "data").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share");
  const auto photo = tree.file("holiday photo.jpg", test_support::solid_picture(400, 300, 0x2080c0ff, "jpeg"));
  const auto drawing = tree.file("mark.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="100">)"
                                             R"(<rect width="50" height="100" fill="#3584e4"/></svg>)");
  struct Case {
    fs::path input;
    const char* type;
    std::pair<int, int> size;
  } cases[] = {{photo, "image/jpeg", {64, 48}}, {drawing, "image/svg+xml", {32, 64}}};
  for (const auto& c : cases) {
    const ThumbnailRequest request{
        .input = c.input, .output = tree / "out" / (c.input.filename().string() + ".png"), .size = 64};
    fs::create_directories(request.output.parent_path());
    auto run = thumbnailer_for(c.type, request);
    ASSERT_TRUE(run) << c.type;
    EXPECT_EQ(run->entry.parent_path(), "/usr/share/thumbnailers") << c.type;
    auto made = make_thumbnail(request);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, ThumbnailOutcome::Written) << c.type;
    EXPECT_EQ(picture_size(request.output), c.size) << c.type;
  }
}

// A thumbnailer that fails, writes nothing or hangs gives no thumbnail and
// leaves no output; one whose program is gone is an error that names it.
TEST(Thumbnails, AThumbnailerThatFailsGivesNoThumbnail) {
  TempTree tree;
  const auto tool = tree.file("bin/thumb",
                              "#!/bin/sh\ncase \"$1\" in\n"
                              "  fail) printf x > \"$2\"; exit 1 ;;\n"
                              "  empty) : > \"$2\" ;;\n"
                              "  nothing) ;;\n"
                              "  hang) exec sleep 30 ;;\n"
                              "  ok) printf picture > \"$2\" ;;\n"
                              "esac\n");
  executable(tool);
  // The type database lies in the system's data folder; the user's entry
  // comes before any of the system's.
  ScopedEnv data_home("XDG_DATA_HOME", (tree / "data").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share");
  const auto report = tree.file("report.pdf", "%PDF-1.4\n");
  const ThumbnailRequest request{
      .input = report, .output = tree / "out.png", .size = 128, .time_limit = std::chrono::milliseconds(300)};
  struct Case {
    std::string exec;
    std::optional<ThumbnailOutcome> outcome;  // none: the error
  } cases[] = {
      {tool.string() + " ok %o", ThumbnailOutcome::Written},
      {tool.string() + " fail %o", ThumbnailOutcome::Failed},
      {tool.string() + " empty %o", ThumbnailOutcome::Failed},
      {tool.string() + " nothing %o", ThumbnailOutcome::Failed},
      {tool.string() + " hang %o", ThumbnailOutcome::Failed},
      {(tree / "bin/gone").string() + " %i %o", std::nullopt},
  };
  for (const auto& c : cases) {
    tree.file("data/thumbnailers/pdf.thumbnailer",
              "[Thumbnailer Entry]\nExec=" + c.exec + "\nMimeType=application/pdf;\n");
    fs::remove(request.output);
    const auto started = std::chrono::steady_clock::now();
    auto made = make_thumbnail(request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.exec;
    if (c.outcome) {
      ASSERT_TRUE(made) << c.exec << ": " << made.error();
      EXPECT_EQ(*made, *c.outcome) << c.exec;
      EXPECT_EQ(fs::exists(request.output), *c.outcome == ThumbnailOutcome::Written) << c.exec;
    } else {
      ASSERT_FALSE(made) << c.exec;
      EXPECT_TRUE(made.error().starts_with("pdf.thumbnailer: ")) << made.error();
    }
  }
  // A type no thumbnailer lists: an image is scaled by the image loader,
  // other files have no picture; a size of 0 asks for none.
  const auto picture = tree.file("picture.bmp", test_support::solid_picture(40, 30, 0x2080c0ff, "bmp"));
  const auto blob = tree.file("blob.bin", std::string("\x7f\x00\x01\xfe", 4));
  tree.file("data/thumbnailers/bmp.thumbnailer", "[Thumbnailer Entry]\nExec=false %o\nMimeType=image/bmp;\n");
  // An entry of the system's name that lists nothing hides the system's.
  tree.file("data/thumbnailers/gdk-pixbuf-thumbnailer.thumbnailer", "[Thumbnailer Entry]\n");
  fs::remove(request.output);
  auto scaled = make_thumbnail({.input = picture, .output = request.output, .size = 100});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(*scaled, ThumbnailOutcome::Failed) << "the listed thumbnailer decides";
  fs::remove(tree / "data/thumbnailers/bmp.thumbnailer");
  scaled = make_thumbnail({.input = picture, .output = request.output, .size = 100});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(*scaled, ThumbnailOutcome::Written);
  EXPECT_EQ(picture_size(request.output), std::make_pair(100, 75));
  EXPECT_EQ(make_thumbnail({.input = blob, .output = request.output, .size = 100}).value(), ThumbnailOutcome::None);
  EXPECT_EQ(make_thumbnail({.input = picture, .output = request.output, .size = 0}).value(), ThumbnailOutcome::None);
}

// A thumbnail already in the desktop's shared cache is used while GIO holds
// it valid (made for the file as it is now) and large enough.
TEST(Thumbnails, TheDesktopsCachedThumbnailIsUsedWhileValid) {
  TempTree tree;
  // GLib reads the cache folder once per process: ctest runs each test in a
  // process of its own.
  ScopedEnv cache_home("XDG_CACHE_HOME", (tree / "cache").c_str());
  if (fs::path(g_get_user_cache_dir()) != tree / "cache") {
    GTEST_SKIP() << "GLib read the cache folder earlier in this process; run this test on its own";
  }
  // The file's thumbnailer fails: a picture comes only from the cache.
  ScopedEnv data_home("XDG_DATA_HOME", (tree / "data").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share");
  tree.file("data/thumbnailers/pdf.thumbnailer", "[Thumbnailer Entry]\nExec=false %o\nMimeType=application/pdf;\n");
  const auto report = tree.file("report.pdf", "%PDF-1.4\n");
  struct stat info {};
  ASSERT_EQ(::stat(report.c_str(), &info), 0);
  gchar* hash = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri_of(report).c_str(), -1);
  const fs::path cached = tree / "cache/thumbnails/large" / (std::string(hash) + ".png");
  g_free(hash);
  fs::create_directories(cached.parent_path());
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 256, 192);
  gdk_pixbuf_fill(picture, 0xc02020ff);
  ASSERT_TRUE(gdk_pixbuf_save(picture, cached.c_str(), "png", nullptr, "tEXt::Thumb::URI", uri_of(report).c_str(),
                              "tEXt::Thumb::MTime", std::to_string(info.st_mtime).c_str(), nullptr));
  g_object_unref(picture);

  const fs::path output = tree / "out.png";
  struct Case {
    std::uint32_t size;
    ThumbnailOutcome outcome;
    std::pair<int, int> picture;
  } cases[] = {{128, ThumbnailOutcome::Written, {128, 96}},
               {256, ThumbnailOutcome::Written, {256, 192}},
               {512, ThumbnailOutcome::Failed, {0, 0}}};  // never enlarged from the cache
  for (const auto& c : cases) {
    fs::remove(output);
    auto made = make_thumbnail({.input = report, .output = output, .size = c.size});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, c.outcome) << c.size;
    EXPECT_EQ(picture_size(output), c.picture) << c.size;
  }
  // The file changed after its thumbnail was made: the thumbnail is stale.
  fs::last_write_time(report, fs::last_write_time(report) + std::chrono::hours(1));
  fs::remove(output);
  EXPECT_EQ(make_thumbnail({.input = report, .output = output, .size = 128}).value(), ThumbnailOutcome::Failed);
}

}  // namespace
}  // namespace platform
