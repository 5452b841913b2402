/*
 * Turns lines of a word, a tab and comma-separated synonyms into a map from stemmed words to
 * stemmed synonyms, and looks words up in it. synonym_table builds the shared map from
 * synonym_source on first use; afterwards it is only read. Look-ups compare stems, so the caller
 * passes a word already stemmed.
 */
#include "search/synonym_table.h"

#include <algorithm>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

SynonymTable build_synonym_table(std::string_view source) {
  auto analyzer = items::stemmed_en_analyzer();
  auto first_token = [&analyzer](std::string_view text) -> std::string {
    auto& stream = analyzer.token_stream(text);
    return stream.advance() ? stream.token().text : std::string();
  };
  SynonymTable table;
  while (!source.empty()) {
    const auto end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto tab = line.find('\t');
    const std::string key = first_token(line.substr(0, tab));
    if (key.empty()) continue;
    // Creates the entry even when no synonym survives; the last loop erases such entries.
    auto& list = table[key];
    if (tab == std::string_view::npos) continue;
    std::string_view rest = line.substr(tab + 1);
    while (true) {
      const auto comma = rest.find(',');
      const std::string token = first_token(trim(rest.substr(0, comma)));
      if (!token.empty() && token != key && std::find(list.begin(), list.end(), token) == list.end()) {
        list.push_back(token);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (auto it = table.begin(); it != table.end();) {
    // The cut waits for the last line because several lines can feed one key, as "cars" and "car"
    // do.
    if (it->second.size() > 4) it->second.resize(4);
    it = it->second.empty() ? table.erase(it) : std::next(it);
  }
  return table;
}

const SynonymTable& synonym_table() {
  // Initialisation of a local static runs once, and racing first callers wait for it.
  static const SynonymTable table = build_synonym_table(synonym_source());
  return table;
}

const Words* synonyms_of(const SynonymTable& table, std::string_view word) {
  auto it = table.find(word);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace search
