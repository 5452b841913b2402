/*
 * Tests the picture commands by calling the functions directly and, at the end, through the
 * command registry. The fixture points the private temporary folder into a temporary tree and
 * supplies a fake converter, a fake icon source and a captured output stream, so that requests,
 * files left behind and printed lines can be compared exactly. Shell scripts placed first on PATH
 * play the part of desktop programs. Two tests swap in real parts: one the desktop's icon theme,
 * the other the system image converter and a file manager on a private bus. Caches and counter
 * belong to the fixture, so they carry over between calls within one test.
 */
#include "files/file_picture_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "commands/test_request.h"
#include "platform/fake_icon_provider.h"
#include "platform/icon_provider.h"
#include "platform/image_png.h"
#include "platform/fake_image_converter.h"
#include "platform/file_manager_test_support.h"
#include "platform/image_test_support.h"
#include "platform/paths.h"
#include "platform/private_bus_test_support.h"
#include "platform/temp_tree_test_support.h"
#include "sorvane-common/base64.h"

namespace fs = std::filesystem;

namespace files {
namespace {

using nlohmann::json;
using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;

// A missing file reads as an empty string, so a comparison with expected text fails instead of the
// helper throwing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Width and height of an encoded picture.
std::pair<int, int> picture_size(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closing tells the loader that no more bytes follow, which completes the picture. Errors of
  // both calls are ignored: bytes that give no picture show up as 0 x 0 below.
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  // The picture belongs to the loader, so its size must be read before the loader is released.
  std::pair<int, int> size =
      image ? std::pair{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)} : std::pair{0, 0};
  g_object_unref(loader);
  return size;
}

// Entries of a folder whose names start with `prefix`.
int entries_starting(const fs::path& folder, std::string_view prefix) {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename().string().starts_with(prefix);
  return n;
}

class FilePicturesTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(private_temp_);
    fs::permissions(private_temp_, fs::perms::owner_all);
    platform::paths().set_override(platform::Folder::PrivateTemp, private_temp_);
  }
  // The override sits in the shared paths object, not in the fixture, and would otherwise outlast
  // the test and point into its tree.
  void TearDown() override { platform::paths().set_override(platform::Folder::PrivateTemp, std::nullopt); }

  // A new struct on each call, but over the same members, so two calls see the same caches,
  // counter and output.
  FilePictures pictures() { return FilePictures{converter_, icons_, caches_, &out_}; }
  // A stand-in program on PATH, ahead of the system's.
  void fake_program(const std::string& name, const std::string& script) {
    const auto program = tree_.file("bin/" + name, "#!/bin/sh\n" + script);
    // The script must be executable to be started by its name from PATH.
    fs::permissions(program, fs::perms::owner_all);
  }
  std::string path_with_fakes() const { return (tree_ / "bin").string() + ":/usr/bin:/bin"; }

  TempTree tree_;
  // Initialised from tree_, so it must stay declared after it.
  fs::path private_temp_ = tree_ / "private";
  platform::FakeImageConverter converter_;
  platform::FakeIconProvider icons_;
  PictureCaches caches_;
  std::ostringstream out_;
};

TEST(DragPathHash, MultipliesBy31AndWraps) {
  EXPECT_EQ(drag_path_hash(""), 0u);
  // 97 x 31 + 98 = 3105, small enough not to wrap.
  EXPECT_EQ(drag_path_hash("ab"), 97u * 31 + 98);
  // The bytes are 195 and 169: 195 x 31 + 169 = 6214. With signed bytes they would be -61 and -87.
  EXPECT_EQ(drag_path_hash("\xc3\xa9"), 6214u);  // bytes are unsigned
  // Each byte multiplies by 31, so a path of this length passes 2^64 many times; the value holds
  // only if the arithmetic wraps.
  EXPECT_EQ(drag_path_hash("/Users/me/Pictures/holiday/photo-2024-08-01.jpeg"), 9406984882225213426u);
}

TEST_F(FilePicturesTest, ThumbnailsOnlyImagesByTheEndOfTheirPath) {
  const auto photo = tree_.file("photo.JPG").string();
  const auto mygif = tree_.file("holiday-mygif").string();
  const auto notes = tree_.file("notes.txt").string();
  const auto avif = tree_.file("a.avif").string();
  // Read before the first call, as the temporary names checked below are built from the counter's
  // value at that moment.
  const std::uint64_t first = caches_.thumbnails.load();

  // The fake converter's output names the side it was asked for, so the decoded reply shows that
  // the size came through.
  EXPECT_EQ(get_file_thumbnail(photo, 256, pictures()), sorvane::base64_encode("png 256"));
  // Accepted although "gif" is not an extension here: the test is on the end of the text, without
  // a dot.
  EXPECT_EQ(get_file_thumbnail(mygif, 64, pictures()), sorvane::base64_encode("png 64"));
  EXPECT_EQ(get_file_thumbnail(notes, 64, pictures()), std::nullopt);
  // "avif" is missing from the thumbnail endings, though drag pictures accept it.
  EXPECT_EQ(get_file_thumbnail(avif, 64, pictures()), std::nullopt);
  // The ending fits, so it is the missing file that refuses this one.
  EXPECT_EQ(get_file_thumbnail((tree_ / "missing.png").string(), 64, pictures()), std::nullopt);

  // Two of the five paths got as far as the converter; the other three were refused before it.
  ASSERT_EQ(converter_.requests.size(), 2u);
  const auto& request = converter_.requests[0];
  EXPECT_EQ(request.input, photo);
  EXPECT_EQ(request.output,
            private_temp_ / ("vantrel_thumb_" + std::to_string(::getpid()) + "_" + std::to_string(first) + ".png"));
  EXPECT_EQ(request.format, platform::ImageFormat::Png);
  EXPECT_EQ(request.longest_side, 256);
  EXPECT_EQ(converter_.requests[1].output.filename().string(),
            "vantrel_thumb_" + std::to_string(::getpid()) + "_" + std::to_string(first + 1) + ".png");
  EXPECT_TRUE(fs::is_empty(private_temp_)) << "thumbnails are removed before the reply";
  EXPECT_EQ(out_.str(), "");
}

TEST_F(FilePicturesTest, AFailedThumbnailSaysWhyAndLeavesNoFile) {
  const auto photo = tree_.file("photo.png").string();
  converter_.failure = "cannot decode the image";
  EXPECT_EQ(get_file_thumbnail(photo, 64, pictures()), std::nullopt);
  // The whole output is compared, so a second message or a missing line end would fail too.
  EXPECT_EQ(out_.str(), "sips failed for " + photo + ": cannot decode the image\n");
  EXPECT_TRUE(fs::is_empty(private_temp_));
}

// Any file's thumbnail comes from the desktop's thumbnailer of its type
// (here a stand-in, the only one the data folders list): its arguments
// filled in without a shell, what it wrote the reply, and no work folder left
// whatever it did.
TEST_F(FilePicturesTest, QuickLookThumbnailsComeFromTheDesktopsThumbnailer) {
  fake_program("thumb", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (tree_ / "thumb-args").string() +
                            "\"\n"
                            "case \"$FAKE_THUMB\" in\n"
                            "  named) printf named > \"$5\" ;;\n"
                            "  fail) printf partial > \"$5\"; exit 1 ;;\n"
                            "esac\n");
  tree_.file("data/thumbnailers/pdf.thumbnailer",
             "[Thumbnailer Entry]\nTryExec=thumb\nExec=thumb -s %s %i %u %o\nMimeType=application/pdf;\n");
  ScopedEnv path("PATH", path_with_fakes().c_str());
  ScopedEnv data_home("XDG_DATA_HOME", (tree_ / "data").c_str());
  // The system's data folder holds the type database; the user's entry
  // comes first.
  ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share");
  const auto report = tree_.file("my report.pdf", "%PDF-1.4\n").string();
  // Only a run that both succeeds and writes its file gives a reply; the partial file of "fail"
  // must not be sent.
  const struct {
    const char* mode;
    std::optional<std::string> reply;
  } cases[] = {{"named", sorvane::base64_encode("named")}, {"none", std::nullopt}, {"fail", std::nullopt}};
  for (const auto& c : cases) {
    ScopedEnv mode("FAKE_THUMB", c.mode);
    // Taken before the call, since the work folder is numbered with the value before the
    // increment.
    const std::uint64_t n = caches_.thumbnails.load();
    EXPECT_EQ(get_quicklook_thumbnail(report, 128, pictures()), c.reply) << c.mode;
    const auto work = private_temp_ / ("vantrel_ql_" + std::to_string(n));
    // The space in the name shows the two forms apart: the path arrives whole and unescaped as a
    // single argument, while the URI has %20. The output lies in the numbered work folder.
    EXPECT_EQ(read_text(tree_ / "thumb-args"), "-s\n128\n" + report + "\nfile://" +
                                                   (tree_ / "my%20report.pdf").string() + "\n" +
                                                   (work / "my report.pdf.png").string() + "\n")
        << c.mode;
    EXPECT_EQ(entries_starting(private_temp_, "vantrel_ql_"), 0) << c.mode;
  }
  // No process for a missing file; nothing at all for a type that no
  // thumbnailer lists and that is no image.
  fs::remove(tree_ / "thumb-args");
  EXPECT_EQ(get_quicklook_thumbnail((tree_ / "missing.pdf").string(), 128, pictures()), std::nullopt);
  EXPECT_EQ(
      get_quicklook_thumbnail(tree_.file("blob.bin", std::string("\x7f\x00\x01\xfe", 4)).string(), 128, pictures()),
      std::nullopt);
  EXPECT_FALSE(fs::exists(tree_ / "thumb-args"));
  // Neither a run without a result nor a failed one prints anything; a null reply is all the page
  // learns.
  EXPECT_EQ(out_.str(), "");

  // A thumbnailer whose program is gone is told.
  fs::remove(tree_ / "bin/thumb");
  // This entry has no TryExec line, which would let the entry be passed over when its program is
  // missing. The start is thus attempted, and its failure is printed.
  tree_.file("data/thumbnailers/pdf.thumbnailer",
             "[Thumbnailer Entry]\nExec=thumb -s %s %i %o\nMimeType=application/pdf;\n");
  EXPECT_EQ(get_quicklook_thumbnail(report, 128, pictures()), std::nullopt);
  EXPECT_TRUE(out_.str().starts_with("Thumbnailer failed: pdf.thumbnailer: ")) << out_.str();
  EXPECT_EQ(entries_starting(private_temp_, "vantrel_ql_"), 0);
}

TEST_F(FilePicturesTest, DragPicturesOfImagesAreRemadeOnEveryCall) {
  // The hash is taken over the canonical path, so the expected name must be built from it too, in
  // case the temporary folder itself lies behind a link.
  const auto photo = fs::canonical(tree_.file("Photo.AVIF"));
  const auto expected =
      private_temp_ / "vantrel_icons" / ("thumb_" + std::to_string(drag_path_hash(photo.string())) + ".tiff");
  EXPECT_EQ(get_drag_icon_path(photo.string(), pictures()), expected.string());
  // Through a link and "..", the canonical path is converted.
  fs::create_symlink(photo, tree_ / "link.png");
  // The path is resolved step by step on disk, not as text, so "bin/.." needs a real "bin".
  EXPECT_EQ(get_drag_icon_path((tree_ / "bin/../link.png").string(), pictures()), std::nullopt)
      << "bin does not exist, so the path does not resolve";
  tree_.dir("bin");
  // The link's own name ends in "png", yet the picture is named by the hash of its target, the
  // same file as for the direct call.
  EXPECT_EQ(get_drag_icon_path((tree_ / "bin/../link.png").string(), pictures()), expected.string());
  // One request for each of the two calls that succeeded: the second did not reuse the first one's
  // file, and the unresolved path asked for nothing.
  ASSERT_EQ(converter_.requests.size(), 2u);
  for (const auto& request : converter_.requests) {
    EXPECT_EQ(request.input, photo);
    EXPECT_EQ(request.output, expected);
    EXPECT_EQ(request.format, platform::ImageFormat::Tiff);
    EXPECT_EQ(request.longest_side, 128);
  }

  // A failed conversion falls back to the icon of the kind.
  converter_.failure = "cannot decode the image";
  // The fallback is named after the kind, not after the path's hash.
  EXPECT_EQ(get_drag_icon_path(photo.string(), pictures()), (private_temp_ / "vantrel_icons" / "avif.tiff").string());
}

TEST_F(FilePicturesTest, DragIconsOfOtherKindsAreCachedWhileTheirFileExists) {
  const auto a = tree_.file("a.pdf").string();
  const auto b = tree_.file("docs/b.PDF").string();
  const auto icon = (private_temp_ / "vantrel_icons" / "pdf.tiff").string();
  EXPECT_EQ(get_drag_icon_path(a, pictures()), icon);
  EXPECT_EQ(get_drag_icon_path(b, pictures()), icon);
  // One call for two files: "a.pdf" and "b.PDF" are the same kind, so the second is answered from
  // the cache.
  EXPECT_EQ(icons_.calls, 1);
  EXPECT_EQ(caches_.drag_icons.find("pdf"), fs::path(icon));

  // With its file gone the cached entry no longer counts: the icon is made again at the same path,
  // and the provider's calls go from 1 to 2.
  fs::remove(icon);
  EXPECT_EQ(get_drag_icon_path(b, pictures()), icon);
  EXPECT_TRUE(fs::exists(icon));
  EXPECT_EQ(icons_.calls, 2);

  EXPECT_EQ(get_drag_icon_path(tree_.dir("Projects").string(), pictures()),
            (private_temp_ / "vantrel_icons" / "dir.tiff").string());
  EXPECT_EQ(get_drag_icon_path((tree_ / "missing.pdf").string(), pictures()), std::nullopt);
  // Both sources are turned off, and "odd" is a kind not yet cached, so nothing is left to answer
  // with.
  icons_.gives_icons = false;
  icons_.gives_named_icons = false;
  EXPECT_EQ(get_drag_icon_path(tree_.file("x.odd").string(), pictures()), std::nullopt);
  // None of these files is an image by its extension, so none may reach the converter.
  EXPECT_TRUE(converter_.requests.empty());
}

TEST_F(FilePicturesTest, IconsTravelAsUnpaddedBase64OfAn80PixelPng) {
  const json icon = commands::reply_value(get_icon_from_path(tree_.dir("Safari.app").string(), pictures()));
  ASSERT_EQ(icon["success"], true);
  // The decoder is given padded text, so the "=" signs the command left off are put back until the
  // length is a multiple of 4.
  std::string text = icon["icon_base64"].get<std::string>();
  EXPECT_NE(text.back(), '=');
  while (text.size() % 4) text += '=';
  auto png = sorvane::base64_decode(text);
  ASSERT_TRUE(png);
  // A PNG begins with the byte 0x89 followed by the letters "PNG".
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_EQ(picture_size(*png), std::make_pair(80, 80));

  icons_.gives_icons = false;
  // "/x" need not exist: this command makes no check of its own and leaves the path to the icon
  // source, which here refuses.
  EXPECT_EQ(commands::reply_value(get_icon_from_path("/x", pictures())),
            json::parse(R"({"success": false, "icon_base64": null})"));
}

// The desktop's own icon theme: each file shows the theme's icon for its
// type (through the type's more general icon where the theme has no icon of
// its own for it).
TEST_F(FilePicturesTest, RowsShowTheIconThemesIconOfTheirType) {
  // The theme is read through GTK, which needs a display; without one the test stops here.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto& theme = platform::desktop_icons();
  const FilePictures desktop{converter_, theme, caches_, &out_};
  struct Case {
    fs::path path;
    const char* theme_icon;
  };
  // The files have fitting contents as well as names, so that both ways of telling a type agree.
  // The PDF is an example of the more general icon: it is expected as "x-office-document".
  const Case cases[] = {
      {tree_.dir("Projects"), "inode-directory"},
      {tree_.file("notes.txt", "plain words\n"), "text-x-generic"},
      {tree_.file("page.html", "<!DOCTYPE html><html><body>hi</body></html>\n"), "text-html"},
      {tree_.file("run.sh", "#!/bin/sh\necho hi\n"), "text-x-script"},
      {tree_.file("report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), "x-office-document"},
      {tree_.file("blob.bin", std::string("\x7f\x00\x01\x02\xfe\xff", 6)), "application-x-generic"},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    const json row = commands::reply_value(get_icon_from_path(c.path.string(), desktop));
    ASSERT_EQ(row["success"], true) << c.path;
    // The expected picture is asked of the same theme by name and encoded in the same way, so the
    // two texts can be compared whole.
    auto named = theme.named_icon_rgba(c.theme_icon, 80);
    ASSERT_TRUE(named) << c.theme_icon;
    auto png = platform::encode_png_rgba(*named, 80, 80);
    ASSERT_TRUE(png);
    std::string text = sorvane::base64_encode(*png);
    while (!text.empty() && text.back() == '=') text.pop_back();
    EXPECT_EQ(row["icon_base64"], text) << c.path << " is not shown as " << c.theme_icon;
    seen.insert(text);
  }
  // Six different pictures for six cases: a theme that gave one fallback for everything would pass
  // the comparisons above but fail here.
  EXPECT_EQ(seen.size(), std::size(cases));
  // A name the theme lacks gives no picture, so the row falls back.
  EXPECT_EQ(theme.named_icon_rgba("no-such-icon-in-any-theme", 80), std::nullopt);
}

// Every command through the dispatcher, as the page calls it: a real
// conversion of a photo, a stand-in file manager.
TEST_F(FilePicturesTest, EachCommandAnswersThroughTheDispatcher) {
  // The stand-in file manager's name is ours alone on a bus of our own.
  platform::testing_support::PrivateSessionBus private_bus;
  ASSERT_EQ(private_bus.error(), "");
  ScopedEnv path("PATH", path_with_fakes().c_str());
  commands::CommandRegistry registry;
  // The converter is the real one, so the sizes below are measured on true pictures; the icons
  // stay fake.
  bind_file_picture_commands(registry, FilePictures{platform::system_image_converter(), icons_, caches_, &out_});
  // Sends one request by name and waits for its answer. A failed dispatch, a missing answer or an
  // error reply each fails the test, so the callers need only look at the value.
  auto call = [&](const std::string& name, json args) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << name << ": " << answer->text;
    return answer->value();
  };

  const auto photo = tree_.file("photo.JPG", platform::test_support::solid_picture(400, 300, 0x2080c0ff, "jpeg"));
  const json thumbnail = call("get_file_thumbnail", {{"path", photo.string()}, {"size", 100}});
  ASSERT_TRUE(thumbnail.is_string()) << thumbnail;
  auto png = sorvane::base64_decode(thumbnail.get<std::string>());
  ASSERT_TRUE(png) << "padded Base64";
  // The longer side is brought to 100 and the ratio kept: 400 x 300 divided by 4 is 100 x 75.
  EXPECT_EQ(picture_size(*png), std::make_pair(100, 75));

  // The desktop's own thumbnailers (or, without one for the type, the image
  // loader) picture the photo.
  const json any_file = call("get_quicklook_thumbnail", {{"path", photo.string()}, {"size", 100}});
  ASSERT_TRUE(any_file.is_string()) << any_file << out_.str();
  png = sorvane::base64_decode(any_file.get<std::string>());
  ASSERT_TRUE(png);
  EXPECT_EQ(picture_size(*png), std::make_pair(100, 75));
  // The page's argument is spelled "filePath", while the C++ field is file_path.
  const json drag = call("get_drag_icon_path", {{"filePath", photo.string()}});
  ASSERT_TRUE(drag.is_string()) << drag;
  EXPECT_TRUE(drag.get<std::string>().ends_with(".tiff"));
  EXPECT_EQ(call("get_icon_from_path", {{"path", photo.string()}})["success"], true);

  // Get Info: the file manager's properties window of the location.
  platform::testing_support::FakeFileManager manager;
  ASSERT_TRUE(manager.owns_name());
  // A raw string, so it holds a backslash and the letter n, not a line break. The reply is null
  // whatever the window does.
  EXPECT_EQ(call("get_info", {{"location", R"(/home/me/say "hi"\now)"}}), nullptr);
  // The request runs on its own thread, so its arrival is polled for: at most 500 waits of 10 ms,
  // 5 seconds in all.
  for (int i = 0; i < 500 && manager.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The location arrives as a file URI: the spaces become %20, the quotes %22 and the backslash
  // %5C.
  EXPECT_EQ(manager.calls(), std::vector<std::string>{"ShowItemProperties file:///home/me/say%20%22hi%22%5Cnow"});
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace files
