#include "platform/document_readers.h"
#include "platform/loadable/document_readers_module.h"

// The library's one exported name: the rest is built hidden.
extern "C" __attribute__((visibility("default"))) const platform::DocumentReaders* vantrel_document_readers() {
  static const platform::DocumentReaders readers{platform::loadable::read_pdf_text,
                                                 platform::loadable::tesseract_recognizer};
  return &readers;
}
