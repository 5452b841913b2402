#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "application_settings/settings_record.h"
#include "application_settings/system_probes.h"
#include "platform/paths.h"
#include "platform/program_stop.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace application_settings {

ApplicationSettings default_app_settings(std::ostream& log) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) platform::stop_program(platform::kHomeNotFound);

  // The notes vault defaults to HOME's Documents folder, else HOME itself.
  DefaultsContext d;
  const fs::path documents = fs::path(home) / "Documents";
  std::error_code ec;
  const bool exists = fs::exists(documents, ec);
  if (ec) {
    log << "ERR finding ~/Documents path -- " << ec.message() << '\n';
  } else if (!exists) {
    log << "Documents did not exist for some reason -- " << sorvane::debug_quoted(documents.native()) << '\n';
  }
  // Texts of the record must be UTF-8; a path that is not keeps what it can.
  d.vault = sorvane::lossy_utf8(!ec && exists ? documents.native() : std::string(home));

  d.dark = read_system_appearance() == Appearance::Dark;
  if (auto dir = platform::paths().home_dir()) d.home_folder = sorvane::lossy_utf8(dir->native());
  d.download_folder = d.home_folder + "/Downloads";
  d.locale = sorvane::lossy_utf8(read_system_locale());
  d.currency = std::string(default_currency_for_locale(d.locale));
  return settings_from_context(d);
}

ApplicationSettings default_app_settings() { return default_app_settings(std::cout); }

}  // namespace application_settings
