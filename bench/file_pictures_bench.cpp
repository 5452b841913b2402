// The drag picture of a kind whose icon is already cached (goal: under
// 100 us, so a drag starts at once), and the thumbnail of a 4000 x 3000
// JPEG at 256 pixels (goal: under 150 ms; the JPEG is decoded at a reduced
// scale).
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_picture_commands.h"
#include "files/files.h"
#include "platform/fake_icon_provider.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    std::string templ = (fs::temp_directory_path() / "file-pictures-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root = templ;
    platform::paths().set_override(platform::Folder::PrivateTemp, root);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

Folder& folder() {
  static Folder f;
  return f;
}

// A photo-like picture: gradients with a fine pattern, so the JPEG carries
// real detail to decode.
fs::path make_photo(int width, int height) {
  const fs::path path = folder().root / "photo.jpg";
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(image);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      p[0] = static_cast<guchar>(x * 255 / width);
      p[1] = static_cast<guchar>(y * 255 / height);
      p[2] = static_cast<guchar>(((x ^ y) & 31) * 8);
    }
  }
  gdk_pixbuf_save(image, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
  g_object_unref(image);
  return path;
}

void BM_DragIconOfACachedKind(benchmark::State& state) {
  platform::FakeIconProvider icons;
  files::PictureCaches cache;
  const files::FilePictures pictures{platform::system_image_converter(), icons, cache};
  const fs::path pdf = folder().root / "report.pdf";
  std::ofstream(pdf) << "%PDF";
  if (!files::get_drag_icon_path(pdf.string(), pictures)) state.SkipWithError("no icon");
  for (auto _ : state) benchmark::DoNotOptimize(files::get_drag_icon_path(pdf.string(), pictures));
}
BENCHMARK(BM_DragIconOfACachedKind)->Unit(benchmark::kMicrosecond);

void BM_ThumbnailOfALargeJpeg(benchmark::State& state) {
  static const fs::path photo = make_photo(4000, 3000);
  platform::FakeIconProvider icons;
  files::PictureCaches cache;
  std::ostringstream out;
  const files::FilePictures pictures{platform::system_image_converter(), icons, cache, &out};
  for (auto _ : state) {
    auto thumbnail = files::get_file_thumbnail(photo.string(), 256, pictures);
    if (!thumbnail) state.SkipWithError(out.str().c_str());
    benchmark::DoNotOptimize(thumbnail);
  }
}
BENCHMARK(BM_ThumbnailOfALargeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
