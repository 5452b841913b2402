#pragma once
// The web-search address for a text: the search page of the engine the
// setting searchEngine names ("google", "brave", "bing", "duckduckgo",
// "kagi", "startpage"; any other value counts as "google"), with the text
// form-encoded as the query parameter "q" (blanks as "+"). The engine is
// matched exactly: a value that differs in letter case counts as "google".
// The search pages are build settings (cmake/WebAddresses.cmake), shared
// with the launcher page's own web-search row.
#include <string>
#include <string_view>

#include "application_settings/application_settings.h"

namespace integrations {

std::string web_search_url(std::string_view engine, std::string_view words);

// The same for the engine in `settings`, read under its lock; "google"
// while the settings cannot be read.
std::string build_web_search_url(std::string_view words,
                                 application_settings::SettingsCell& settings = application_settings::APP_SETTINGS);

}  // namespace integrations
