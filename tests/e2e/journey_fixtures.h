#pragma once
// Files the journeys make at run time instead of keeping binaries in the
// tree: a PDF whose words only its text layer holds, a picture whose words
// only its pixels hold (for text recognition).
#include <filesystem>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace vantrel::e2e {

// A one-page PDF with `lines` in its text layer (DejaVu Sans through cairo).
sorvane::Result<void> draw_text_pdf(const std::filesystem::path& file, const std::vector<std::string>& lines);

// A PNG of black `lines` on white in a large DejaVu Sans, followed by a band
// of faint grey noise: the noise keeps the file above the least size of an
// image whose text is recognised (10,240 bytes) without touching the text,
// since it binarises to white.
sorvane::Result<void> draw_text_png(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace vantrel::e2e
