#pragma once
// The names of the system's own applications in the user's languages.
//
// The system shows its applications under localized names ("Photos" is
// "Fotos" on a Spanish system), while the bundle on disk may carry either
// form. Every application document gets, besides its own name, the names
// that names_in_user_languages returns, so an application is found by the
// name the user knows.
//
// The table is compiled in from items/localized_app_names.tsv, which says
// which of its rows are complete.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace items {

// One application of the table: its English name and its names in other
// languages, (two-letter code, name) in the table's language order. There is
// no "en" column: the English name is the key.
struct LocalizedAppRow {
  std::string key;
  std::vector<std::pair<std::string, std::string>> names;
};

// The table, rows in the order it is built; made once, never changed.
const std::vector<LocalizedAppRow>& localized_app_names();

// The user's preferred languages, most preferred first, each cut before its
// first "-" or "_" ('en-US' gives 'en', 'zh-Hans-CN' 'zh'); never empty
// (["en"] when nothing can be read). Runs `defaults read -g AppleLanguages`
// and reads its list; when the tool cannot be started at all, the locale
// variables stand in (LANGUAGE, a colon-separated list, else the first set
// of LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" skipped).
std::vector<std::string> read_system_languages();

// read_system_languages, run once for the program's life on first use.
const std::vector<std::string>& user_languages();

// The other names of the application called `name` that a user of the first
// three `languages` may type: its English name, then its name in each of
// those languages, none equal to `name` or to an earlier one ignoring case.
// Empty when the name is neither a key nor a localized name of the table.
// Keys match first, ignoring case; then localized names, the first row
// holding the name winning (System Settings before System Preferences).
std::vector<std::string> names_in_user_languages(std::string_view name, const std::vector<std::string>& languages);

// The same for the user's languages (user_languages).
std::vector<std::string> names_in_user_languages(std::string_view name);

}  // namespace items
