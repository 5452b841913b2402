/*
 * Looks up user themes straight from disk. One helper reads a file and turns each failure it
 * detects into an empty optional, so the search by id can pass over a bad file and go on. The
 * search and the validity check share that helper, then apply different rules of their own.
 */
#include "application_settings/theme_files.h"

#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;

namespace application_settings {
namespace {

std::optional<nlohmann::json> read_json_file(const fs::path& file) {
  // Compared case-sensitively and before the file is opened: "dusk.JSON" is turned away, and so is
  // a file called just ".json", whose extension is empty.
  if (file.extension() != ".json") return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto value = sorvane::parse_value(text.str());
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Length of a white-space character (Unicode White_Space) at the start of
// `s`, 0 when there is none.
std::size_t space_at(std::string_view s) {
  // Plain char may be signed, in which case 0xc2 would read as a negative number and match none of
  // the constants below.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0d)) return 1;
  if (s.size() >= 2 && b(0) == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (s.size() < 3) return 0;
  // Packs three bytes into one number: U+2003 is e2 80 83, giving 0xe28083, which falls in the
  // U+2000..U+200A range.
  const unsigned c = (b(0) << 16) | (b(1) << 8) | b(2);
  const bool space = c == 0xe19a80                        // U+1680
                     || (c >= 0xe28080 && c <= 0xe2808a)  // U+2000..U+200A
                     || c == 0xe280a8 || c == 0xe280a9    // U+2028, U+2029
                     || c == 0xe280af || c == 0xe2819f    // U+202F, U+205F
                     || c == 0xe38080;                    // U+3000
  return space ? 3 : 0;
}

// Whether `s` (valid UTF-8) is empty once white space is trimmed.
bool blank(std::string_view s) {
  while (std::size_t n = space_at(s)) s.remove_prefix(n);
  return s.empty();
}

}  // namespace

sorvane::Result<fs::path> themes_dir() {
  auto data = platform::paths().app_data_dir();
  if (!data) return data.take_err();
  return *data / "themes";
}

sorvane::Result<nlohmann::json> find_custom_theme(std::string_view id) {
  auto dir = themes_dir();
  if (!dir) return sorvane::err("Failed to locate themes dir: " + dir.error());
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return sorvane::err("Themes directory not found");
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto value = read_json_file(it->path());
    if (!value || !value->is_object()) continue;
    auto found = value->find("id");
    // The type test must come before get_ref, which throws on another type; a numeric id 7
    // therefore never matches "7".
    if (found != value->end() && found->is_string() && found->get_ref<const std::string&>() == id) {
      return std::move(*value);
    }
  }
  return sorvane::err("Custom theme not found");
}

std::optional<nlohmann::json> read_valid_theme_file(const fs::path& file) {
  auto value = read_json_file(file);
  // Presence is enough here: an "id" of null passes, though find_custom_theme can never match that
  // file.
  if (!value || !value->is_object() || !value->contains("id")) return std::nullopt;
  auto name = value->find("name");
  if (name == value->end() || !name->is_string() || blank(name->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return value;
}

}  // namespace application_settings
