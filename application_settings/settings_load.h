#pragma once
// The start-up load of settings.json.
//
// load_settings_file never fails: every problem ends in defaults and a line
// on `log`:
//   no file, or one that cannot be read        the text "{}": the defaults,
//                                               without a line
//   not JSON, or JSON but not an object/null   "ERR loading application
//                                               settings -- <error>", defaults
//   required members missing                   "settings.json lacks <keys>;
//                                               their defaults are used", the
//                                               members present are kept
//   a member that cannot be read               "settings.json: <key> cannot be
//                                               read (<error>); its default is
//                                               used", that member alone
//   a record that still cannot be read          "ERR_2 deser application
//                                               settings -- <error>", defaults
// Before reading, keys that older files lack are filled in with their
// defaults (SettingMissing::Fill) without a line; a top-level null counts as
// {}, and a file without any setting (the first start's "{}") takes the
// defaults silently.
//
// The next save point overwrites settings.json with the record in memory, so
// a file that was not taken whole and held settings is first copied beside
// itself (runtime::keep_bad_copy, a line on `log` says where); "{}", "[]",
// "null" and an empty file are not worth a copy. A fall-back of the whole
// file or of members is told once as a notice of the toast page.

#include <filesystem>
#include <ostream>

#include "application_settings/settings_record.h"
#include "runtime/app_data_layout.h"

namespace application_settings {

ApplicationSettings load_settings_file(const std::filesystem::path& path, std::ostream& log,
                                       const runtime::ResetNotify& notify);
ApplicationSettings load_settings_file(const std::filesystem::path& path, std::ostream& log);
ApplicationSettings load_settings_file(const std::filesystem::path& path);

}  // namespace application_settings
