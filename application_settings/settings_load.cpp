#include "application_settings/settings_load.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/program_stop.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace application_settings {

std::atomic<bool> CALC_ENABLED{true};

namespace {

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// Whether a file's bytes hold settings worth keeping: anything but white
// space, "{}", "[]" and "null".
bool holds_settings(const std::string& bytes) {
  auto value = sorvane::parse_value(bytes);
  if (!value) return bytes.find_first_not_of(" \t\r\n") != std::string::npos;
  return !(value->is_null() || (value->is_structured() && value->empty()));
}

// Copies the unusable file's bytes beside it under a name no file has yet.
void keep_aside(const fs::path& path, const std::string& bytes, std::ostream& log) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  fs::path copy = path.string() + ".bad-" + stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(copy, ec); ++n) copy = path.string() + ".bad-" + stamp + "-" + std::to_string(n);
  // The settings are the user's own: the copy is readable by the user only.
  if (auto written = platform::write_file_atomically(copy, bytes, 0600); !written) {
    log << "ERR keeping a copy of the unusable settings file -- " << written.error() << '\n';
    return;
  }
  log << "The unusable settings file was copied to " << sorvane::debug_quoted(copy.native()) << '\n';
}

nlohmann::json defaults_as_json(std::ostream& log) {
  auto value = settings_to_json(default_app_settings(log));
  if (!value) platform::stop_program(value.error());
  return std::move(*value);
}

// Adds the members older files lack, each with its default value, leaving
// every member that is present as it is.
void fill_in(nlohmann::json& object, std::ostream& log) {
  DefaultsContext d;
  if (!object.contains("mediaDownloadPath")) {
    auto downloads = platform::paths().resolve(platform::Folder::Home, "Downloads");
    if (downloads) {
      d.download_folder = sorvane::lossy_utf8(downloads->native());
    } else {
      log << "VANTREL_DL_ERR: " << downloads.error() << '\n';
    }
  }
  auto fill = settings_to_json(settings_from_context(d));
  if (!fill) platform::stop_program(fill.error());
  for (const auto& field : kSettingFields) {
    if (field.missing != SettingMissing::Fill) continue;
    const std::string key(field.key);
    if (object.contains(key)) continue;
    // A Downloads folder that cannot be resolved leaves the key absent.
    if (key == "mediaDownloadPath" && !d.download_folder) continue;
    object[key] = (*fill)[key];
  }
}

}  // namespace

ApplicationSettings load_settings_file(const fs::path& path, std::ostream& log) {
  const std::optional<std::string> bytes = read_bytes(path);
  const bool worth_keeping = bytes && holds_settings(*bytes);
  const std::string text = bytes && sorvane::is_valid_utf8(*bytes) ? *bytes : std::string("{}");

  nlohmann::json object;
  if (auto parsed = sorvane::parse_value(text); !parsed) {
    log << "ERR loading application settings -- " << parsed.error() << '\n';
    if (worth_keeping) keep_aside(path, *bytes, log);
    object = defaults_as_json(log);
  } else if (!parsed->is_object() && !parsed->is_null()) {
    // An array, string, number or boolean has no members to fill in or read:
    // treated like text that does not parse.
    log << "ERR loading application settings -- "
        << sorvane::invalid_type_text(sorvane::describe_found(*parsed), "a map") << '\n';
    if (worth_keeping) keep_aside(path, *bytes, log);
    object = defaults_as_json(log);
  } else {
    object = parsed->is_null() ? nlohmann::json::object() : std::move(*parsed);
  }

  fill_in(object, log);

  ApplicationSettings settings;
  if (auto read = visit_settings_map(object)) {
    settings = std::move(*read);
  } else {
    log << "ERR_2 deser application settings -- " << read.error() << '\n';
    if (worth_keeping) keep_aside(path, *bytes, log);
    settings = default_app_settings(log);
  }
  // From the record in use, not from the file: after a fall-back to the
  // defaults the calculator follows the defaults.
  CALC_ENABLED.store(settings.calcEnabled, std::memory_order_relaxed);
  return settings;
}

ApplicationSettings load_settings_file(const fs::path& path) { return load_settings_file(path, std::cout); }

}  // namespace application_settings
