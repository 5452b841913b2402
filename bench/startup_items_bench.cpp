// The start-up indexing of the user's items: the superlink pass over 1,000
// superlinks with three parameters each, commit and reader reload included
// (goal: under 300 ms), and one contact photo, a 512 x 512 JPEG, made into
// its 128 x 128 WebP file (goal: under 10 ms, so 500 contacts hold the
// writer about 5 s).
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "items/items.h"
#include "mdb/main_db.h"
#include "platform/atomic_file.h"
#include "platform/image_thumbnail.h"
#include "sorvane/sorvane.h"

namespace {

// Times two pieces of start-up work on made-up data: indexing 1,000 superlinks from a database,
// and turning one photo into a small WebP file. The database and the photo are made once, before
// the timed loops, while every superlink pass gets an empty index of its own, so no pass finds
// entries left by an earlier one. Both benchmarks put their files in one temporary folder, created
// on first use. A failed step aborts the program, so no timing comes from partial work.
std::filesystem::path scratch_folder() {
  static const std::filesystem::path folder = [] {
    // mkdtemp overwrites the six X characters in place, which is why the path is held in a mutable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "startup-items-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// vantrel.db with 1,000 superlinks and 3,000 parameters.
mdb::ConnectionCell& superlink_db() {
  static auto* cell = [] {
    auto* c = new mdb::ConnectionCell;
    std::ostringstream quiet;
    auto db = mdb::init_main_db(scratch_folder() / "data", mdb::InitContext{&quiet, &quiet});
    if (!db) std::abort();
    // One transaction around all the inserts spares a separate commit for each of the 1,000 calls.
    if (!db->execute("BEGIN")) std::abort();
    for (int i = 1; i <= 1000; ++i) {
      const std::string id = std::to_string(i);
      // One call carries two statements: the superlink row goes first, then the three parameter
      // rows that refer to its id.
      const std::string sql =
          "INSERT INTO Superlinks (id, name, description, url, preformatted_url, usage, use_vantrel, uat) VALUES (" +
          id + ", 'Search Engine Number " + id + "', 'Looks things up', 'https://example.com/" + id +
          "?q={query}&lang={lang}&page={page}', 'https://example.com/', " + std::to_string(i % 9) +
          ", 1, 1700000000);"
          "INSERT INTO SuperlinkParams (name, position, true_position, default_value, special_param_type, required, "
          "superlink_id) VALUES ('query', 0, 0, NULL, NULL, 1, " +
          id + "), ('lang', 1, 1, 'en', 'select', 0, " + id + "), ('page', 2, 2, '1', NULL, 0, " + id + ");";
      if (!db->execute(sql)) std::abort();
    }
    if (!db->execute("COMMIT")) std::abort();
    c->set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    return c;
  }();
  return *cell;
}

std::unique_ptr<items::ItemIndexCells> fresh_index() {
  auto cells = std::make_unique<items::ItemIndexCells>();
  auto index = items::open_item_index();
  if (!index) std::abort();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 50'000'000);
  auto reader = sorvane::IndexReader::open(*index);
  if (!writer || !reader) std::abort();
  // The fields are resolved before publish, because publish is handed the index by move and its
  // schema should not be read from here afterwards.
  cells->set_search_fields(items::resolve_search_fields(index->schema()));
  cells->publish(std::move(*reader), std::move(*index), std::move(*writer));
  return cells;
}

void BM_SuperlinkPass1000(benchmark::State& state) {
  auto& db = superlink_db();
  std::ostringstream sink;
  // Sends what the pass prints to a local buffer, so it does not mix with the benchmark report.
  // The old buffer must be put back before sink is destroyed, or std::cout would point at a dead
  // object.
  auto* saved = std::cout.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    state.PauseTiming();
    auto cells = fresh_index();
    state.ResumeTiming();
    if (!items::index_superlinks(db, *cells)) std::abort();
    state.PauseTiming();
    cells.reset();
    // Empties the captured output, so it does not grow from pass to pass.
    sink.str("");
    state.ResumeTiming();
  }
  std::cout.rdbuf(saved);
}
BENCHMARK(BM_SuperlinkPass1000)->Unit(benchmark::kMillisecond);

// A 512 x 512 JPEG of a colour gradient, as an address book keeps a photo.
std::string photo_jpeg() {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 512, 512);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  // A row may be padded beyond its 512 * 3 = 1,536 bytes, so pixels are addressed through the
  // stride.
  const int stride = gdk_pixbuf_get_rowstride(image);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      // Halving keeps 0 to 511 within a byte (511 / 2 = 255), and the remainder below is at most
      // 250.
      p[0] = static_cast<guchar>(x / 2);
      p[1] = static_cast<guchar>(y / 2);
      p[2] = static_cast<guchar>((x * y) % 251);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr)) std::abort();
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(image);
  return bytes;
}

void BM_ContactPhotoToWebpFile(benchmark::State& state) {
  const std::string jpeg = photo_jpeg();
  const auto file = scratch_folder() / "ABC_1.webp";
  for (auto _ : state) {
    auto webp = platform::webp_thumbnail(jpeg, 128, 75);
    // Each iteration replaces the same file, so the folder does not fill up, and the write counts
    // towards the time.
    if (!webp || !platform::write_file_atomically(file, *webp)) std::abort();
  }
}
BENCHMARK(BM_ContactPhotoToWebpFile)->Unit(benchmark::kMillisecond);

}  // namespace
