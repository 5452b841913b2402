#pragma once
// The readers inside the document readers' library (document_readers.h),
// under names of their own: the program's read_pdf_text and
// tesseract_recognizer are the ones that open the library.
#include <optional>
#include <string>

#include "platform/pdf_text.h"
#include "platform/text_recognition.h"

namespace platform::loadable {

std::optional<PdfText> read_pdf_text(const std::string& path);

const TextRecognizer& tesseract_recognizer();

}  // namespace platform::loadable
