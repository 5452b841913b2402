/*
 * Draws lines of text into a PDF page or a PNG picture with cairo. Both functions place the text
 * through one helper and size their canvas from the same line step, so the two must change
 * together. Each returns cairo's error with the file's path, a drawing error before a writing one.
 */
#include "tests/e2e/journey_fixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>

namespace vantrel::e2e {
namespace fs = std::filesystem;

namespace {

constexpr double kFontSize = 48;
constexpr double kLineStep = 80;

void show_lines(cairo_t* cr, const std::vector<std::string>& lines) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The y is a baseline: two lines stand at 90 and 170, and the 60 + 80 * 2 = 220 given to text
    // leaves 50 below the last. Nothing wraps.
    cairo_move_to(cr, 40, 90 + kLineStep * double(i));
    cairo_show_text(cr, lines[i].c_str());
  }
}

sorvane::Result<void> status_of(cairo_status_t status, const fs::path& file) {
  if (status != CAIRO_STATUS_SUCCESS) return sorvane::err(file.string() + ": " + cairo_status_to_string(status));
  return sorvane::ok();
}

}  // namespace

sorvane::Result<void> draw_text_pdf(const fs::path& file, const std::vector<std::string>& lines) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 800, 60 + kLineStep * double(lines.size()));
  cairo_t* cr = cairo_create(surface);
  show_lines(cr, lines);
  cairo_show_page(cr);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes out the rest of the PDF, so the surface's status is read only after it.
  cairo_surface_finish(surface);
  const cairo_status_t written = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS) return status_of(drawn, file);
  return status_of(written, file);
}

sorvane::Result<void> draw_text_png(const fs::path& file, const std::vector<std::string>& lines) {
  constexpr int kWidth = 800;
  constexpr int kNoiseRows = 24;
  const int text_height = 60 + int(kLineStep) * int(lines.size());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, text_height + kNoiseRows);
  cairo_t* cr = cairo_create(surface);
  // A new image surface is all zero, which is black, and black text would not show.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  show_lines(cr, lines);
  cairo_surface_flush(surface);
  // Grey levels 236..251 from a fixed sequence: the same file every run.
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t state = 12345;
  for (int y = text_height; y < text_height + kNoiseRows; ++y) {
    // The stride counts bytes, so the row is found before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      // The first state is 87628868, whose top four bits are 0, giving grey 236.
      const std::uint32_t grey = 236 + (state >> 28);
      row[x] = (grey << 16) | (grey << 8) | grey;
    }
  }
  // Tells cairo that the pixels changed outside its own drawing.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  const cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS) return status_of(drawn, file);
  return status_of(written, file);
}

}  // namespace vantrel::e2e
