/*
 * Ties the names a desktop uses for a browser to one short key, and cuts the browser's own name
 * off a window title to leave the page title. Both directions read one static table:
 * browser_key_of goes from a name to a key, the other functions go from a key to its row. Names
 * are lower-cased and must match an entry whole, while keys and brands are compared exactly.
 */
#include "integrations/browser_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace integrations {
namespace {

struct BrowserNames {
  std::string_view key;
  // Lower case: application names, desktop entry Names, WM_CLASS parts.
  std::vector<std::string_view> names;
  // The names the browser puts after the page title in its window title.
  std::vector<std::string_view> brands;
};

const std::vector<BrowserNames>& names_table() {
  // Allocated on the first call and not freed, so the references and row pointers taken from it
  // stay valid until the program ends.
  static const auto* table = new std::vector<BrowserNames>{
      {"firefox",
       {"firefox", "firefox esr", "firefox-esr", "mozilla firefox", "firefox web browser", "firefox_firefox",
        "org.mozilla.firefox"},
       {"Mozilla Firefox", "Firefox"}},
      {"chromium",
       {"chromium", "chromium web browser", "chromium-browser", "chromium_chromium", "org.chromium.chromium"},
       {"Chromium"}},
      {"chrome", {"google chrome", "google-chrome", "com.google.chrome"}, {"Google Chrome"}},
      {"brave", {"brave", "brave browser", "brave web browser", "brave-browser", "com.brave.browser"}, {"Brave"}},
      // Edge writes a zero-width space inside its name.
      {"edge", {"microsoft edge", "microsoft-edge", "com.microsoft.edge"}, {"Microsoft Edge", "Microsoft\u200b Edge"}},
      {"vivaldi", {"vivaldi", "vivaldi-stable", "com.vivaldi.vivaldi"}, {"Vivaldi"}},
  };
  return *table;
}

const BrowserNames* row_of(std::string_view key) {
  for (const auto& row : names_table()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for a negative char, which a byte of a non-ASCII
  // letter can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Cuts "<separator><brand>" and what follows it from the end of `title`,
// when the brand ends there or is followed by a blank (" Private Browsing",
// " - Person 1").
std::optional<std::string_view> without_brand(std::string_view title, std::string_view brand) {
  for (std::string_view separator : {" \u2014 ", " - ", " \u2013 "}) {
    const std::string mark = std::string(separator) + std::string(brand);
    // Searches from the end and steps back over a mark that runs on into a longer word. With
    // "Brave", "Notes - Brave - Bravery" first hits " - Bravery" (rest "ry", refused), then the
    // earlier mark, giving "Notes". At 0 the loop has to stop, since `at - 1` would wrap round and
    // start again from the end.
    for (auto at = title.rfind(mark); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : title.rfind(mark, at - 1)) {
      const std::string_view rest = title.substr(at + mark.size());
      if (rest.empty() || rest.front() == ' ') return title.substr(0, at);
    }
  }
  return std::nullopt;
}

}  // namespace

bool reads_browser_state(std::string_view key) { return row_of(key) != nullptr; }

bool chromium_family(std::string_view key) { return key != "firefox" && row_of(key) != nullptr; }

std::string browser_brand(std::string_view key) {
  const BrowserNames* row = row_of(key);
  // The first brand is the one shown, so the order within a row matters.
  return row ? std::string(row->brands.front()) : std::string();
}

std::optional<std::string> browser_key_of(std::string_view name) {
  const std::string wanted = lower(name);
  for (const auto& row : names_table()) {
    if (std::find(row.names.begin(), row.names.end(), wanted) != row.names.end()) return std::string(row.key);
  }
  return std::nullopt;
}

std::optional<std::string> page_title(std::string_view key, std::string_view window_title) {
  const BrowserNames* row = row_of(key);
  if (!row) return std::nullopt;
  std::string_view page = window_title;
  for (auto brand : row->brands) {
    if (window_title == brand) return std::nullopt;
    if (auto cut = without_brand(window_title, brand)) {
      page = *cut;
      break;
    }
  }
  if (chromium_family(key)) {
    constexpr std::string_view kAudio = " - Audio playing";
    // Checked after the brand is cut, because it stands before the brand: "Song - Audio playing -
    // Google Chrome" gives "Song - Audio playing", then "Song".
    if (page.ends_with(kAudio)) page.remove_suffix(kAudio.size());
  }
  if (page.empty()) return std::nullopt;
  return std::string(page);
}

}  // namespace integrations
