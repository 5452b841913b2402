#pragma once
// The text layer of a PDF file, read with poppler.
#include <optional>
#include <string>

namespace platform {

struct PdfText {
  bool encrypted = false;
  bool locked = false;  // a password is needed to read it
  // The text of every page in order, pages joined by "\n"; nothing when no
  // page has any text at all (a scanned document).
  std::optional<std::string> text;
};

// Nothing when the file cannot be opened as a PDF (missing, damaged, not a
// PDF). A locked document's text is not read.
std::optional<PdfText> read_pdf_text(const std::string& path);

}  // namespace platform
