// The text recognition program with the real tesseract, on images drawn
// here with cairo in a large DejaVu Sans.
#include <cairo.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp_tree_test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::testing_support::TempTree;

// Comes from the same build definition as the program's own word, so the two agree without being
// written out here.
constexpr const char* kCallerWord = VANTREL_TEXTSCAN_CALLER_WORD;

// Black lines of text on white, one under the other; no lines: a blank page.
fs::path draw_png(const fs::path& path, const std::vector<std::string>& lines) {
  // The height grows by 80 pixels per line: two lines give 220, with baselines at 90 and 170. A
  // blank page is 60 high.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 60 + 80 * int(lines.size()));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 48);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    cairo_move_to(cr, 40, 90 + 80 * double(i));
    cairo_show_text(cr, lines[i].c_str());
  }
  cairo_destroy(cr);
  // A failed write is recorded but does not stop the test, and the path is returned all the same.
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  return path;
}

// One TIFF file holding the given images as its pages, in order.
fs::path write_tiff(const fs::path& path, const std::vector<fs::path>& pages) {
  // The first page creates the file and the later ones are appended. Keeping "w" throughout would
  // leave only the last page.
  const char* mode = "w";
  for (const auto& page : pages) {
    Pix* pix = pixRead(page.c_str());
    EXPECT_NE(pix, nullptr) << page;
    EXPECT_EQ(pixWriteTiff(path.c_str(), pix, IFF_TIFF_ZIP, mode), 0);
    pixDestroy(&pix);
    mode = "a";
  }
  return path;
}

// The command parameter carries extra settings such as the environment; its program and arguments
// are overwritten here. If the program cannot be run, the test is marked as failed and an empty
// result returned, so the caller goes on to its own checks.
platform::Output scan(std::vector<std::string> args, platform::Command command = {}) {
  command.program = TEXTSCAN;
  command.args = std::move(args);
  auto ran = platform::run_program(command);
  if (!ran) {
    ADD_FAILURE() << ran.error();
    return {};
  }
  return *ran;
}

TEST(Textscan, PrintsTheLinesOfTextInReadingOrder) {
  TempTree tree;
  const auto one = draw_png(tree / "one.png", {"Quiet harbour"});
  const auto two = draw_png(tree / "two.png", {"Seven lanterns", "Copper kettle"});
  const auto blank = draw_png(tree / "blank.png", {});
  // The first page has one line and the second has two others, so any text from the second page
  // would show in the output.
  const auto tiff = write_tiff(tree / "pages.tiff", {one, two});

  struct Case {
    fs::path image;
    std::string out;
  };
  for (const auto& c : {Case{one, "Quiet harbour\n"}, Case{two, "Seven lanterns\nCopper kettle\n"}, Case{blank, ""},
                        Case{tiff, "Quiet harbour\n"}}) {
    const auto ran = scan({c.image.string(), kCallerWord});
    EXPECT_EQ(ran.out, c.out) << c.image;
    // An empty error stream also shows that Tesseract's diagnostics are kept off it.
    EXPECT_EQ(ran.err, "") << c.image;
    EXPECT_EQ(ran.status.code, 0) << c.image;
  }
}

TEST(Textscan, StaysSilentForAnyoneButItsCaller) {
  TempTree tree;
  const auto image = draw_png(tree / "one.png", {"Quiet harbour"}).string();
  // Tests that letter case counts. This needs a lowercase letter in the word; without one the
  // uppercase form would be the word itself and the call would be accepted.
  const std::string upper = [] {
    std::string word = kCallerWord;
    for (char& ch : word) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return word;
  }();
  // Covers too few arguments, an empty word, a wrong case, a trailing blank and the two arguments
  // swapped. Each ends with status 0, so only the silence tells a refusal from a successful scan.
  const std::vector<std::vector<std::string>> calls = {
      {}, {image}, {image, ""}, {image, upper}, {image, std::string(kCallerWord) + " "}, {kCallerWord, image}};
  for (const auto& args : calls) {
    const auto ran = scan(args);
    EXPECT_EQ(ran.out, "") << args.size();
    EXPECT_EQ(ran.err, "") << args.size();
    EXPECT_EQ(ran.status.code, 0) << args.size();
  }
  // Further arguments after the caller word change nothing.
  EXPECT_EQ(scan({image, kCallerWord, "extra"}).out, "Quiet harbour\n");
}

TEST(Textscan, ReportsFilesItCannotReadWithTheirStatus) {
  TempTree tree;
  // The name ends in .png but the content decides: the file opens, decoding fails, and the status
  // is 3 instead of 2.
  const auto text = tree.file("notes.png", "plain words, not an image\n");
  const auto empty = tree.file("empty.png");
  const auto folder = tree.dir("folder.png");
  const auto missing = tree / "missing.png";

  struct Case {
    fs::path path;
    std::string err;
    int status;
  };
  // The messages are compared whole, so anything Leptonica itself printed about an undecodable
  // file would fail the test.
  for (const auto& c :
       {Case{missing, "Error: couldn\u2019t open image at '" + missing.string() + "'\n", 2},
        Case{folder, "Error: couldn\u2019t open image at '" + folder.string() + "'\n", 2},
        Case{text, "Error: couldn\u2019t decode image\n", 3}, Case{empty, "Error: couldn\u2019t decode image\n", 3}}) {
    const auto ran = scan({c.path.string(), kCallerWord});
    EXPECT_EQ(ran.out, "") << c.path;
    EXPECT_EQ(ran.err, c.err) << c.path;
    EXPECT_EQ(ran.status.code, c.status) << c.path;
  }
}

TEST(Textscan, ReportsARecognitionThatCannotStart) {
  // Without its language data tesseract cannot recognise anything.
  TempTree tree;
  const auto image = draw_png(tree / "one.png", {"Quiet harbour"});
  platform::Command command;
  // Points Tesseract at an empty folder for its language data, so Init fails before any image is
  // read by the engine.
  command.env = {{"TESSDATA_PREFIX", tree.dir("no-data").string()}};
  const auto ran = scan({image.string(), kCallerWord}, command);
  EXPECT_EQ(ran.out, "");
  // Searched for rather than compared whole, so the wording of the reason and any text before the
  // message stay open.
  EXPECT_NE(ran.err.find("Failed to perform OCR: "), std::string::npos) << ran.err;
  EXPECT_TRUE(ran.err.ends_with("\n"));
  EXPECT_EQ(ran.status.code, 4);
}

}  // namespace
