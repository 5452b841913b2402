#include "items/companion_programs.h"

#include <unicode/utf8.h>

#include "platform/paths.h"

namespace items {

sorvane::Result<platform::Output> run_companion(std::string_view name) {
  auto folder = platform::paths().resource_dir();
  if (!folder) return sorvane::err(folder.error());
  return platform::run_program({.program = (*folder / name).string()});
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace items
