#pragma once
// Text recognition in images: the lines of text found in an image file, in
// reading order, each as UTF-8 without its line end.
#include <memory>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The recognised lines; an error text when the image cannot be read or
  // recognition fails. Any thread.
  virtual sorvane::Result<std::vector<std::string>> recognize_lines(const std::string& path) const = 0;
};

// tesseract with its English data, at its fast settings: automatic page
// segmentation, no dictionary correction. Each thread keeps one engine,
// made on its first call.
const TextRecognizer& tesseract_recognizer();

}  // namespace platform
