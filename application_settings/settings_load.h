#pragma once
// The start-up load of settings.json and the process-wide copy of
// calcEnabled.
//
// load_settings_file never fails: every problem ends in the defaults and a
// line on `log`:
//   no file, or one that cannot be read        the text "{}" (which then
//                                               lacks required keys)
//   not JSON, or JSON but not an object/null   "ERR loading application
//                                               settings -- <error>", defaults
//   a record that cannot be read from it        "ERR_2 deser application
//                                               settings -- <error>", defaults
// Before reading, keys that older files lack are filled in with their
// defaults (SettingMissing::Fill); a top-level null counts as {}.
//
// The next save point overwrites settings.json with the record in memory, so
// a file that falls back to the defaults and held settings is first copied
// beside itself as "settings.json.bad-<UTC time>" (a line on `log` says
// where); "{}", "[]", "null" and an empty file are not worth a copy.

#include <atomic>
#include <filesystem>
#include <ostream>

#include "application_settings/settings_record.h"

namespace application_settings {

// calcEnabled of the settings in use, read by the calculator without the
// settings lock (relaxed). True until the load sets it.
extern std::atomic<bool> CALC_ENABLED;

ApplicationSettings load_settings_file(const std::filesystem::path& path, std::ostream& log);
ApplicationSettings load_settings_file(const std::filesystem::path& path);

}  // namespace application_settings
