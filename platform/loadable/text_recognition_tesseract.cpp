#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>

#include <memory>

#include "platform/loadable/document_readers_module.h"

namespace platform::loadable {
namespace {

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// One engine per thread: making one reads the language data (tens of
// milliseconds), and an engine is not safe to share.
tesseract::TessBaseAPI* thread_engine(std::string& error) {
  thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;
  thread_local bool failed = false;
  if (engine) return engine.get();
  if (failed) {
    error = "the English recognition data could not be loaded";
    return nullptr;
  }
  auto made = std::make_unique<tesseract::TessBaseAPI>();
  // The dictionaries only correct words; without them recognition is
  // faster and keeps what is printed.
  std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
  std::vector<std::string> values = {"0", "0"};
  if (made->Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0) {
    failed = true;
    error = "the English recognition data could not be loaded";
    return nullptr;
  }
  made->SetPageSegMode(tesseract::PSM_AUTO);
  // One thread per recognition: the engine's own parallel loops only wait
  // on each other when the machine is busy, and a caller that wants more
  // recognises on more threads.
  omp_set_num_threads(1);
  engine = std::move(made);
  return engine.get();
}

class TesseractRecognizer final : public TextRecognizer {
 public:
  sorvane::Result<std::vector<std::string>> recognize_lines(const std::string& path) const override {
    std::string error;
    auto* engine = thread_engine(error);
    if (!engine) return sorvane::err(error);
    std::unique_ptr<Pix, PixDeleter> image(pixRead(path.c_str()));
    if (!image) return sorvane::err("the image could not be read");
    engine->SetImage(image.get());
    if (engine->Recognize(nullptr) != 0) {
      engine->Clear();
      return sorvane::err("recognition failed");
    }
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
      do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text) continue;
        std::string line(text.get());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    return lines;
  }
};

}  // namespace

const TextRecognizer& tesseract_recognizer() {
  static const TesseractRecognizer recognizer;
  return recognizer;
}

}  // namespace platform::loadable
