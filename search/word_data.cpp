/*
 * Splits text into exact words, maps stems to irregular forms, and rewrites a query's words
 * between abbreviations and their expansions. build_abbreviation_maps tokenises the rows of
 * abbreviation_table with exact_words, so the map keys have the same form as query words split the
 * same way. The look-ups read one shared set of maps, and phrase_variants uses two of them to
 * search for rewritten word lists. The shared maps are function-local statics, built on first use
 * and constant from then on.
 */
#include "search/word_data.h"

#include <algorithm>
#include <utility>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

// The first token "stemmed_en" yields for a text, or "" when none.
std::string first_stemmed_token(sorvane::Analyzer& analyzer, std::string_view text) {
  auto& stream = analyzer.token_stream(text);
  return stream.advance() ? stream.token().text : std::string();
}

std::string join(const Words& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

template <class T>
void push_unique(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

Words exact_words(std::string_view text) {
  // One analyzer for each thread, reused between calls: token_stream hands back a reference to a
  // stream, and this way each thread advances its own.
  thread_local sorvane::Analyzer analyzer = items::exact_en_analyzer();
  Words out;
  auto& stream = analyzer.token_stream(text);
  while (stream.advance()) out.push_back(stream.token().text);
  return out;
}

const TextMap<Words>& irregular_forms_by_stem() {
  static const TextMap<Words> map = [] {
    TextMap<Words> built;
    auto analyzer = items::stemmed_en_analyzer();
    for (const auto& [form, base] : items::word_form_map()) {
      // The key is the stem of the base form: "cities" and "city" both go under "citi".
      const auto stem = first_stemmed_token(analyzer, base);
      if (stem.empty()) continue;
      auto& list = built[stem];
      push_unique(list, std::string(form));
      // The base is offered again with each of its forms; push_unique keeps it once, so "go" is
      // listed a single time beside "went" and "gone".
      push_unique(list, std::string(base));
    }
    return built;
  }();
  return map;
}

// A key must be a single token for exact_words, or build_abbreviation_maps skips its row. Row
// order sets the order inside the maps' lists, and rows may share an expansion, as tue and tues
// do.
const std::vector<AbbreviationRow>& abbreviation_table() {
  static const std::vector<AbbreviationRow> rows = {
      // places (24)
      {"nyc", {"new york city", "new york"}},
      {"la", {"los angeles"}},
      {"sf", {"san francisco"}},
      {"vegas", {"las vegas"}},
      {"nola", {"new orleans"}},
      {"cdmx", {"mexico city"}},
      {"rio", {"rio de janeiro"}},
      {"bsas", {"buenos aires"}},
      {"hk", {"hong kong"}},
      {"saigon", {"ho chi minh city"}},
      {"stpete", {"saint petersburg"}},
      {"addis", {"addis ababa"}},
      {"joburg", {"johannesburg"}},
      {"abudhabi", {"abu dhabi"}},
      {"usa", {"united states of america", "united states", "america"}},
      {"uae", {"united arab emirates"}},
      {"uk", {"united kingdom", "great britain"}},
      {"nz", {"new zealand"}},
      {"ksa", {"kingdom of saudi arabia", "saudi arabia"}},
      {"ussr", {"soviet union", "union of soviet socialist republics"}},
      {"eu", {"european union"}},
      {"czechia", {"czech republic"}},
      {"holland", {"the netherlands", "netherlands"}},
      {"srilanka", {"sri lanka"}},
      // weekdays (10)
      {"mon", {"monday"}},
      {"tue", {"tuesday"}},
      {"tues", {"tuesday"}},
      {"wed", {"wednesday"}},
      {"thu", {"thursday"}},
      {"thur", {"thursday"}},
      {"thurs", {"thursday"}},
      {"fri", {"friday"}},
      {"sat", {"saturday"}},
      {"sun", {"sunday"}},
      // months (12)
      {"jan", {"january"}},
      {"feb", {"february"}},
      {"mar", {"march"}},
      {"apr", {"april"}},
      {"jun", {"june"}},
      {"jul", {"july"}},
      {"aug", {"august"}},
      {"sep", {"september"}},
      {"sept", {"september"}},
      {"oct", {"october"}},
      {"nov", {"november"}},
      {"dec", {"december"}},
      // contractions without apostrophes (38)
      {"im", {"i am"}},
      {"ive", {"i have"}},
      {"youre", {"you are"}},
      {"youve", {"you have"}},
      {"youll", {"you will"}},
      {"youd", {"you would", "you had"}},
      {"hes", {"he is", "he has"}},
      {"shes", {"she is", "she has"}},
      {"its", {"it is", "it has"}},
      {"were", {"we are"}},
      {"weve", {"we have"}},
      {"theyre", {"they are"}},
      {"theyve", {"they have"}},
      {"theyll", {"they will"}},
      {"theyd", {"they would", "they had"}},
      {"thats", {"that is", "that has"}},
      {"theres", {"there is", "there has"}},
      {"heres", {"here is"}},
      {"whats", {"what is"}},
      {"whos", {"who is", "who has"}},
      {"wheres", {"where is"}},
      {"hows", {"how is"}},
      {"lets", {"let us"}},
      {"dont", {"do not"}},
      {"doesnt", {"does not"}},
      {"didnt", {"did not"}},
      {"cant", {"can not", "cannot"}},
      {"couldnt", {"could not"}},
      {"wont", {"will not"}},
      {"wouldnt", {"would not"}},
      {"shouldnt", {"should not"}},
      {"isnt", {"is not"}},
      {"arent", {"are not"}},
      {"wasnt", {"was not"}},
      {"werent", {"were not"}},
      {"hasnt", {"has not"}},
      {"havent", {"have not"}},
      {"hadnt", {"had not"}},
      // informal forms (5)
      {"gonna", {"going to"}},
      {"wanna", {"want to"}},
      {"kinda", {"kind of"}},
      {"sorta", {"sort of"}},
      {"til", {"until"}},
  };
  return rows;
}

AbbreviationMaps build_abbreviation_maps() {
  AbbreviationMaps maps;
  for (const auto& row : abbreviation_table()) {
    auto key_tokens = exact_words(row.key);
    if (key_tokens.size() != 1) continue;
    const std::string& key = key_tokens[0];
    for (const auto expansion : row.expansions) {
      auto tokens = exact_words(expansion);
      if (tokens.empty()) continue;
      const std::string joined = join(tokens);
      // The row "nyc" files {new, york, city} and then {new, york} under expansions["nyc"] and,
      // paired with "nyc", under heads["new"]; links connects "nyc" and "new york" in both
      // directions.
      maps.expansions[key].push_back(tokens);
      maps.heads[tokens[0]].push_back(ExpansionHead{tokens, key});
      maps.links[key].push_back(joined);
      maps.links[joined].push_back(key);
    }
  }
  for (auto& [head, list] : maps.heads) {
    // The sort must be stable to keep table order among equal lengths: under "new", the three-word
    // expansion comes first, then the two-word ones for nyc, nola and nz.
    std::stable_sort(list.begin(), list.end(), [](const ExpansionHead& a, const ExpansionHead& b) {
      return a.expansion.size() > b.expansion.size();
    });
  }
  return maps;
}

// The three maps are built together, once: a function-local static makes
// racing first users wait for the one builder.
const AbbreviationMaps& abbreviation_maps() {
  static const AbbreviationMaps maps = build_abbreviation_maps();
  return maps;
}

namespace {
template <class Map>
auto find_in(const Map& map, std::string_view key) -> const typename Map::mapped_type* {
  // find, unlike operator[], adds nothing for a missing key, so a look-up cannot change the shared
  // maps.
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

const std::vector<Words>* abbreviation_expansions(std::string_view key) {
  return find_in(abbreviation_maps().expansions, key);
}
const std::vector<ExpansionHead>* expansion_heads(std::string_view key) {
  return find_in(abbreviation_maps().heads, key);
}
const Words* abbreviation_links(std::string_view key) { return find_in(abbreviation_maps().links, key); }

// Searches depth-first with an explicit stack. At each word it can keep the word, expand it, or
// replace a run of words by its abbreviation; the last state pushed is tried first. For "nyc
// pizza" the finished lists are "new york pizza", then "new york city pizza", then the unchanged
// one, which is dropped.
std::vector<Words> phrase_variants(const Words& tokens) {
  constexpr size_t kMaxResults = 8;
  constexpr size_t kMaxWords = 16;
  struct State {
    Words words;
    // The next input word to read; it can move faster or slower than `words` grows.
    size_t index = 0;
    bool changed = false;
  };
  auto extended = [](const Words& words, const Words& more) {
    Words out = words;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  std::vector<Words> results;
  std::vector<State> stack{State{}};
  while (!stack.empty() && results.size() < kMaxResults) {
    State state = std::move(stack.back());
    stack.pop_back();
    // No step removes words, so a state over the limit could not come back under it and is dropped
    // early.
    if (state.words.size() > kMaxWords) continue;
    if (state.index < tokens.size()) {
      // Refers to the input, not to the stack, so the pushes below cannot invalidate it.
      const std::string& token = tokens[state.index];
      stack.push_back(State{extended(state.words, {token}), state.index + 1, state.changed});
      if (const auto* expansions = abbreviation_expansions(token)) {
        for (const auto& e : *expansions) stack.push_back(State{extended(state.words, e), state.index + 1, true});
      }
      if (const auto* heads = expansion_heads(token)) {
        for (const auto& [e, a] : *heads) {
          // Must come before std::equal, which could otherwise read past the end of `tokens`.
          if (e.size() > tokens.size() - state.index) continue;
          if (!std::equal(e.begin(), e.end(), tokens.begin() + static_cast<std::ptrdiff_t>(state.index))) continue;
          // One word stands for e.size() input words: "new york" adds "nyc" and moves the index by
          // 2.
          stack.push_back(State{extended(state.words, {a}), state.index + e.size(), true});
        }
      }
    } else if (state.changed && std::find(results.begin(), results.end(), state.words) == results.end()) {
      results.push_back(std::move(state.words));
    }
  }
  return results;
}

}  // namespace search
