// textscan: prints the text recognised in one image, one line of text per
// output line, in reading order.
//
//   textscan <image path> <caller word>
//
// The program answers only its caller: with fewer than two arguments, or a
// second argument other than the caller word, it ends at once with status 0
// and no output. The word is no protection (argument lists are visible to
// everyone); it only keeps the program quiet when started by hand.
//
// Exit statuses: 0 success (also when no text was found), 2 the file cannot
// be opened, 3 no image can be decoded from it, 4 recognition failed. The
// messages go to standard error. Of a file holding several images (a
// multi-page TIFF) only the first is read.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace {

constexpr std::string_view kCallerWord = VANTREL_TEXTSCAN_CALLER_WORD;

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// A readable file that is not a directory.
bool can_open(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// Tesseract ends a line's text with a line feed and may add blanks.
std::string trimmed(std::string s) {
  const auto end = s.find_last_not_of(" \t\r\n");
  s.erase(end == std::string::npos ? 0 : end + 1);
  const auto begin = s.find_first_not_of(" \t\r\n");
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

int fail_ocr(const char* reason) {
  std::fprintf(stderr, "Failed to perform OCR: %s\n", reason);
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[2]) != kCallerWord) return 0;
  const char* path = argv[1];

  if (!can_open(path)) {
    std::fprintf(stderr, "Error: couldn\u2019t open image at '%s'\n", path);
    return 2;
  }
  // Leptonica reports what it cannot read on standard error; the status
  // and our own message say it instead.
  setMsgSeverity(L_SEVERITY_NONE);
  std::unique_ptr<Pix, PixDeleter> image(pixRead(path));
  if (!image) {
    std::fprintf(stderr, "Error: couldn\u2019t decode image\n");
    return 3;
  }

  tesseract::TessBaseAPI api;
  // Tesseract's diagnostics (the resolution it guesses, for one) would
  // otherwise land on standard error, which stays empty on success.
  std::vector<std::string> names = {"debug_file"};
  std::vector<std::string> values = {"/dev/null"};
  if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0) {
    return fail_ocr("the English recognition data could not be loaded");
  }
  // One image, one thread: the engine's parallel loops mostly wait on each
  // other when the machine is busy.
  omp_set_num_threads(1);
  api.SetImage(image.get());
  // Images without a resolution (screenshots) are read as print would be.
  if (api.GetSourceYResolution() < 70) api.SetSourceResolution(300);
  if (api.Recognize(nullptr) != 0) return fail_ocr("the image could not be recognised");

  std::unique_ptr<tesseract::ResultIterator> lines(api.GetIterator());
  if (lines) {
    do {
      std::unique_ptr<char[]> text(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
      const std::string line = trimmed(text ? text.get() : "");
      if (!line.empty()) std::printf("%s\n", line.c_str());
    } while (lines->Next(tesseract::RIL_TEXTLINE));
  }
  api.End();
  return 0;
}
