#include "integrations/web_search.h"

#include <array>
#include <utility>

#include "runtime/percent_encoding.h"

namespace integrations {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEngines{{
    {"google", "https://www.google.com/search"},
    {"brave", "https://search.brave.com/search"},
    {"bing", "https://www.bing.com/search"},
    {"duckduckgo", "https://duckduckgo.com/"},
    {"kagi", "https://kagi.com/search"},
    {"startpage", "https://www.startpage.com/search"},
}};

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, blanks
// as "+", every other byte as "%XX" ("~" too, which URL paths keep).
std::string form_encoded(std::string_view words) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t blank = words.find(' '); ; blank = words.find(' ', start)) {
    for (char c : runtime::percent_encode(words.substr(start, blank - start), "*")) {
      if (c == '~') {
        out += "%7E";
      } else {
        out += c;
      }
    }
    if (blank == std::string_view::npos) return out;
    out += '+';
    start = blank + 1;
  }
}

}  // namespace

std::string web_search_url(std::string_view engine, std::string_view words) {
  std::string_view base = kEngines[0].second;
  for (const auto& [name, address] : kEngines) {
    if (name == engine) base = address;
  }
  return std::string(base) + "?q=" + form_encoded(words);
}

std::string build_web_search_url(std::string_view words, application_settings::SettingsCell& settings) {
  std::string engine = "google";
  if (auto read = settings.read()) engine = (*read)->searchEngine;
  return web_search_url(engine, words);
}

}  // namespace integrations
