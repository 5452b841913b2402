#include "integrations/web_search.h"

#include <optional>
#include <utility>

#include "runtime/percent_encoding.h"

namespace integrations {
namespace {

// Engine name and search page, set by the build (one entry is "google").
constexpr std::pair<std::string_view, std::string_view> kEngines[] = {
#include "integrations/web_search_pages.inc"
};

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, blanks
// as "+", every other byte as "%XX" ("~" too, which URL paths keep).
std::string form_encoded(std::string_view words) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t blank = words.find(' ');; blank = words.find(' ', start)) {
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
  auto page_of = [](std::string_view wanted) -> std::optional<std::string_view> {
    for (const auto& [name, address] : kEngines) {
      if (name == wanted) return address;
    }
    return std::nullopt;
  };
  return std::string(page_of(engine).value_or(page_of("google").value_or(""))) + "?q=" + form_encoded(words);
}

std::string build_web_search_url(std::string_view words, application_settings::SettingsCell& settings) {
  std::string engine = "google";
  if (auto read = settings.read()) engine = (*read)->searchEngine;
  return web_search_url(engine, words);
}

}  // namespace integrations
