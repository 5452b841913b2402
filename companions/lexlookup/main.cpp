// lexlookup: prints the dictionary entry of one word, read from WordNet.
//
//   lexlookup --word=<word>
//
// The word is the rest of the first argument that begins with "--word=" (it
// may hold blanks and may be empty); the other arguments are ignored. With
// no argument at all the usage line is printed; with arguments of which none
// begins with "--word=", nothing. Every case ends with status 0, except
// WordNet's data missing (status 1, a message on standard error).
//
// The entry is one line, sections separated by " | ":
//
//   <word> | <parts of speech> | <part of speech> 1 <gloss> 2 <gloss> ...
//
// the second section names the word's parts of speech, joined by ", ", and
// one section follows per part of speech (noun, verb, adjective, adverb, in
// that order) with its senses numbered from 1, the most frequent first, at
// most 11 of them. A gloss is its definition and then each of its usage
// examples after " • ". WordNet knows inflected forms ("apples") through its
// morphology, so the word shown is the base form it found.
//
// A word with no entry prints "No definition found for '<word>'.".
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wn.h>

namespace {

constexpr std::string_view kWordPrefix = "--word=";
constexpr std::size_t kMaxSenses = 11;
// WordNet copies a word into buffers of WORDBUF bytes without checking its
// length; no entry of it comes near this length.
constexpr std::size_t kMaxWordBytes = 128;

struct PartOfSpeech {
  int id;
  const char* name;
};
constexpr PartOfSpeech kParts[] = {{NOUN, "noun"}, {VERB, "verb"}, {ADJ, "adjective"}, {ADV, "adverb"}};

struct Section {
  std::string lemma;  // as WordNet stores it: lower case, "_" for blanks
  std::string text;
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// WordNet's gloss "definition; \"example\"; \"example\"" as
// "definition • example • example".
std::string gloss_text(std::string_view gloss) {
  std::string definition;
  std::vector<std::string> examples;
  std::size_t start = 0;
  while (start <= gloss.size()) {
    auto end = gloss.find("; ", start);
    if (end == std::string_view::npos) end = gloss.size();
    std::string piece = trimmed(gloss.substr(start, end - start));
    if (!piece.empty() && piece.front() == '"') {
      piece.erase(0, 1);
      const auto close = piece.rfind('"');
      if (close != std::string::npos) piece.erase(close, 1);
      examples.push_back(trimmed(piece));
    } else if (!piece.empty()) {
      if (!examples.empty()) {
        examples.back() += "; " + piece;  // an example's attribution
      } else {
        definition += definition.empty() ? piece : "; " + piece;
      }
    }
    start = end + 2;
  }
  std::string text = definition;
  for (const auto& example : examples) text += (text.empty() ? "• " : " • ") + example;
  return text;
}

std::string lower_with_underscores(std::string_view word) {
  std::string key(word);
  for (char& c : key) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The index entry of `word` as a part of speech: the word itself, else the
// first of its base forms that WordNet's morphology finds.
IndexPtr find_index(const std::string& word, int pos) {
  std::string key = lower_with_underscores(word);
  if (IndexPtr index = index_lookup(key.data(), pos)) return index;
  std::string input = word;
  for (char* form = morphstr(input.data(), pos); form != nullptr; form = morphstr(nullptr, pos)) {
    std::string base = form;
    if (IndexPtr index = index_lookup(base.data(), pos)) return index;
  }
  return nullptr;
}

std::optional<Section> section_for(const std::string& word, const PartOfSpeech& part) {
  IndexPtr index = find_index(word, part.id);
  if (index == nullptr) return std::nullopt;
  Section section{index->wd, part.name};
  const std::size_t senses = std::min<std::size_t>(static_cast<std::size_t>(index->off_cnt), kMaxSenses);
  for (std::size_t i = 0; i < senses; ++i) {
    SynsetPtr synset = read_synset(part.id, index->offset[i], index->wd);
    if (synset == nullptr) continue;
    std::string_view gloss = synset->defn != nullptr ? synset->defn : "";
    // The gloss comes wrapped in parentheses.
    if (gloss.size() >= 2 && gloss.front() == '(' && gloss.back() == ')') gloss = gloss.substr(1, gloss.size() - 2);
    section.text += " " + std::to_string(i + 1) + " " + gloss_text(gloss);
    free_synset(synset);
  }
  free_index(index);
  return section;
}

std::optional<std::string> entry_for(const std::string& word) {
  if (trimmed(word).empty() || word.size() > kMaxWordBytes) return std::nullopt;
  std::vector<Section> sections;
  for (const auto& part : kParts) {
    if (auto section = section_for(word, part)) sections.push_back(std::move(*section));
  }
  if (sections.empty()) return std::nullopt;
  std::string headword = sections.front().lemma;
  for (char& c : headword) c = c == '_' ? ' ' : c;
  std::string names;
  std::string senses;
  for (const auto& section : sections) {
    names += (names.empty() ? "" : ", ") + section.text.substr(0, section.text.find(' '));
    senses += " | " + section.text;
  }
  return headword + " | " + names + senses;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("Please provide a word using the --word=\"<word>\" format.");
    return 0;
  }
  std::optional<std::string> word;
  for (int i = 1; i < argc && !word; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with(kWordPrefix)) word = std::string(argument.substr(kWordPrefix.size()));
  }
  if (!word) return 0;
  if (wninit() != 0) {
    std::fputs("lexlookup: the WordNet data could not be opened\n", stderr);
    return 1;
  }
  const auto entry = entry_for(*word);
  const std::string text = entry ? *entry : "No definition found for '" + *word + "'.";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
