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
    {"startpage", "https://www.startpage.com/do/search"},
}};

// application/x-www-form-urlencoded: "*" kept, blanks as "+", the rest of
// what is not unreserved as "%XX".
std::string form_encoded(std::string_view words) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t blank = words.find(' '); ; blank = words.find(' ', start)) {
    out += runtime::percent_encode(words.substr(start, blank - start), "*");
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
  auto read = settings.read();
  return web_search_url(read ? std::string_view((*read)->searchEngine) : std::string_view("google"), words);
}

}  // namespace integrations
