#include "platform/document_readers.h"

#include <iostream>
#include <mutex>

#include "platform/loadable_library.h"
#include "platform/log.h"

namespace platform {
namespace {

struct Opened {
  const DocumentReaders* readers = nullptr;
  std::string error;  // why there are none
};

// Opened once, on first use, and kept for the life of the process.
const Opened& document_readers() {
  static const Opened opened = [] {
    Opened o;
    auto readers = open_loadable<DocumentReaders>(kDocumentReadersLibrary, kDocumentReadersEntry);
    if (readers) {
      o.readers = *readers;
    } else {
      o.error = readers.error();
    }
    return o;
  }();
  return opened;
}

class UnavailableRecognizer final : public TextRecognizer {
 public:
  sorvane::Result<std::vector<std::string>> recognize_lines(const std::string&) const override {
    return sorvane::err("text recognition is not available: " + document_readers().error);
  }
};

}  // namespace

std::optional<PdfText> read_pdf_text(const std::string& path) {
  const auto& opened = document_readers();
  if (opened.readers == nullptr) {
    // Said once: every PDF of a crawl would say the same.
    static std::once_flag told;
    std::call_once(told, [&opened] {
      log_stream(LogLevel::Warning, std::cerr) << "PDF text is not available: " << opened.error << std::endl;
    });
    return std::nullopt;
  }
  return opened.readers->read_pdf_text(path);
}

const TextRecognizer& tesseract_recognizer() {
  const auto& opened = document_readers();
  if (opened.readers != nullptr) return opened.readers->recognizer();
  static const UnavailableRecognizer unavailable;
  return unavailable;
}

}  // namespace platform
