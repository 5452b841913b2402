#pragma once
// The readers of a document's text (a PDF's text layer through poppler,
// text recognition in images through tesseract) are built as a library of
// their own, opened the first time read_pdf_text or tesseract_recognizer
// (pdf_text.h, text_recognition.h) is called. Linked into the program, their
// libraries and the thirty-odd under them (NSS, TLS, LDAP, SSH, OpenMP,
// image formats) were mapped and relocated at every start, before main, for
// work only the content extraction does.
//
// The library exports one C function, kDocumentReadersEntry, giving the
// table below. It is found by name through the program's run path: the
// folder <libdir>/vantrel beside the program's binary folder, in the build
// tree as once installed.
// Without it, no PDF opens and text recognition fails with the loader's
// reason; the rest of the program is as before.
#include <optional>
#include <string>

#include "platform/pdf_text.h"
#include "platform/text_recognition.h"

namespace platform {

inline constexpr const char* kDocumentReadersLibrary = "libvantrel-documents.so";
inline constexpr const char* kDocumentReadersEntry = "vantrel_document_readers";

struct DocumentReaders {
  std::optional<PdfText> (*read_pdf_text)(const std::string& path);
  const TextRecognizer& (*recognizer)();
};

}  // namespace platform
