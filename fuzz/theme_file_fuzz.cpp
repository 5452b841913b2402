// Theme files: the rule every user theme file is listed and looked up by
// (read from a file in the target's own temporary folder), and the typed
// theme record the settings hold, which reads back from what it writes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "application_settings/custom_theme.h"
#include "application_settings/theme_files.h"
#include "sorvane-common/json.h"

namespace {

// A folder of the target's own, removed at exit. The reader takes a path, so
// every input is written to a file: in memory (/dev/shm) where there is one,
// since a file rewritten on disk for every input made the target crawl.
struct ThemeFolder {
  std::filesystem::path file;
  ThemeFolder() {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string folder = (base / "vantrel-theme-fuzz-XXXXXX").native();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    file = std::filesystem::path(folder) / "fuzzed_theme.json";
  }
  ~ThemeFolder() { std::filesystem::remove_all(file.parent_path()); }
};

const std::filesystem::path& theme_path() {
  static const ThemeFolder folder;
  return folder.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(theme_path(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  (void)application_settings::read_valid_theme_file(theme_path());

  auto theme = sorvane::read_json_text<application_settings::CustomTheme>(text);
  if (!theme) return 0;
  sorvane::JsonWriter w(sorvane::JsonStyle::Compact);
  application_settings::write_custom_theme(w, *theme);
  auto again = sorvane::read_json_text<application_settings::CustomTheme>(w.take());
  if (!again || !(*again == *theme)) std::abort();
  return 0;
}
