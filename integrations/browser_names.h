#pragma once
// Which browser a name means on this desktop, and what its window title
// says of the page in front.
//
// A browser is named by its key's application name ("Firefox"), by its
// desktop entry's Name ("Firefox ESR", "Chromium Web Browser") or by its
// windows' WM_CLASS ("firefox-esr", "Chromium", "Google-chrome"); letter case
// is ignored. The browsers whose open tabs this system can read are Firefox
// (its session store) and the Chromium family: Chromium, Chrome, Brave, Edge
// and Vivaldi (their History database, their session files, or a debugging
// port).
#include <optional>
#include <string>
#include <string_view>

namespace integrations {

// Whether the open tabs of browser `key` can be read on this system at all.
bool reads_browser_state(std::string_view key);

// Whether `key` is one of the Chromium family above.
bool chromium_family(std::string_view key);

// The name browser `key` shows in its window titles ("Mozilla Firefox",
// "Chromium"); empty for another key.
std::string browser_brand(std::string_view key);

// The key of the browser `name` names; none for anything else.
std::optional<std::string> browser_key_of(std::string_view name);

// The page title in a window title of browser `key`: the title without the
// browser's name the browser adds ("Page — Mozilla Firefox",
// "Page - Google Chrome", "Page - Brave - Person 1"), and without Chromium's
// " - Audio playing". The title itself when it carries no such name; none
// when nothing is left.
std::optional<std::string> page_title(std::string_view key, std::string_view window_title);

}  // namespace integrations
