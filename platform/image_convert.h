#pragma once
// Converting an image file to a picture of another format and size: the
// file is decoded by the system's image loader (any format it reads) at the
// reduced scale its format allows (a JPEG decodes at 1/2, 1/4 or 1/8 of its
// size straight from the file), scaled so that its longer side is
// `longest_side` pixels (proportions kept; a smaller image is enlarged), and
// written as PNG or TIFF (RGBA). The output is written under a temporary
// name in its folder and renamed into place, so a failure leaves no output
// and a link planted at the output name is replaced, never followed.
#include <filesystem>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

enum class ImageFormat { Png, Tiff };

struct ImageConversion {
  std::filesystem::path input;
  std::filesystem::path output;
  ImageFormat format = ImageFormat::Png;
  int longest_side = 0;
};

class ImageConverter {
 public:
  virtual ~ImageConverter() = default;
  // Fails with the loader's or the writer's message.
  virtual sorvane::Result<void> convert(const ImageConversion& conversion) = 0;
};

// The system's image library (GdkPixbuf, libtiff). Safe off the main thread.
ImageConverter& system_image_converter();

}  // namespace platform
