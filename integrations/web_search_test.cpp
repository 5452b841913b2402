#include "integrations/web_search.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace integrations {
namespace {

TEST(WebSearch, TheEngineSearchPageWithTheWordsFormEncoded) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"google", "two words", "https://www.google.com/search?q=two+words"},
      {"duckduckgo", "a&b=c", "https://duckduckgo.com/?q=a%26b%3Dc"},
      {"kagi", "C++ 20?", "https://kagi.com/search?q=C%2B%2B+20%3F"},
      {"startpage", "caf\u00e9", "https://www.startpage.com/do/search?q=caf%C3%A9"},
      {"brave", "", "https://search.brave.com/search?q="},
      {"bing", "x", "https://www.bing.com/search?q=x"},
      {"Bing", "x", "https://www.google.com/search?q=x"},
      {"", "x", "https://www.google.com/search?q=x"},
  };
  for (const auto& [engine, words, url] : cases) EXPECT_EQ(web_search_url(engine, words), url) << engine << " " << words;
}

}  // namespace
}  // namespace integrations
