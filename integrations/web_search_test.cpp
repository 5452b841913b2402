/*
 * Checks that web_search_url picks the search page by exact engine name and form-encodes the
 * words, and that build_web_search_url takes the engine from a settings cell.
 */
#include "integrations/web_search.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace integrations {
namespace {

TEST(WebSearch, TheEngineSearchPageWithTheWordsFormEncoded) {
  // "Bing", "duck", "a b&c" and "" match no engine name exactly, so they get the google page. "~"
  // turns into "%7E" while "*-._" stay, and empty words still leave "?q=" in place.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"google", "two words", "https://www.google.com/search?q=two+words"},
      {"duckduckgo", "a&b=c", "https://duckduckgo.com/?q=a%26b%3Dc"},
      {"kagi", "C++ 20?", "https://kagi.com/search?q=C%2B%2B+20%3F"},
      {"startpage", "caf\u00e9", "https://www.startpage.com/search?q=caf%C3%A9"},
      {"brave", "", "https://search.brave.com/search?q="},
      {"bing", "x", "https://www.bing.com/search?q=x"},
      {"Bing", "x", "https://www.google.com/search?q=x"},
      {"duck", "x", "https://www.google.com/search?q=x"},
      {"a b&c", "a b&c", "https://www.google.com/search?q=a+b%26c"},
      {"google", "~*-._!'", "https://www.google.com/search?q=%7E*-._%21%27"},
      {"", "x", "https://www.google.com/search?q=x"},
  };
  for (const auto& [engine, words, url] : cases)
    EXPECT_EQ(web_search_url(engine, words), url) << engine << " " << words;
}

TEST(WebSearch, TheEngineComesFromTheSettings) {
  application_settings::SettingsCell settings;
  // A cell that was never set cannot be read, so the engine stays "google".
  EXPECT_EQ(build_web_search_url("x", settings), "https://www.google.com/search?q=x");  // not loaded yet
  application_settings::ApplicationSettings record;
  record.searchEngine = "duckduckgo";
  settings.set(record);
  EXPECT_EQ(build_web_search_url("a b", settings), "https://duckduckgo.com/?q=a+b");
}

}  // namespace
}  // namespace integrations
