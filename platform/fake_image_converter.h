#pragma once
// Image conversion for tests: every request is recorded; unless the test
// sets a failure, the output file is written with a short text naming the
// format and size ("png 256").
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_convert.h"

namespace platform {

class FakeImageConverter : public ImageConverter {
 public:
  sorvane::Result<void> convert(const ImageConversion& conversion) override {
    std::lock_guard lock(mutex);
    requests.push_back(conversion);
    if (failure) return sorvane::err(*failure);
    std::ofstream(conversion.output, std::ios::binary)
        << (conversion.format == ImageFormat::Png ? "png " : "tiff ") << conversion.longest_side;
    return sorvane::ok();
  }

  std::mutex mutex;
  std::vector<ImageConversion> requests;
  std::optional<std::string> failure;
};

}  // namespace platform
