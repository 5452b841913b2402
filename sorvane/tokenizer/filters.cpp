/*
 * Changes token texts by lower-casing or stemming them, leaving offsets and positions as they
 * were. Both filters always keep the token and reuse storage between calls; the stemmer wraps one
 * libstemmer object per instance.
 */
#include "sorvane/tokenizer/filters.h"

#include <libstemmer.h>

#include <cstdlib>

#include "sorvane/tokenizer/char_classes.h"

namespace sorvane {

bool LowerCaser::operator()(Token& token) {
  std::string& text = token.text;
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return true;
  }
  // After an earlier swap the scratch holds a former token's text, which must go because
  // append_lower_case only appends.
  scratch_.clear();
  scratch_.reserve(50);
  append_lower_case(text, scratch_);
  text.swap(scratch_);
  return true;
}

namespace {

// The names stand in the order of StemmerLanguage, whose value is the index: English is 3 and
// picks "english". A new language must be added at the same place in both lists.
const char* algorithm_name(StemmerLanguage language) {
  static constexpr const char* kNames[] = {
      "arabic",  "danish",    "dutch",      "english",  "finnish", "french",  "german",  "greek", "hungarian",
      "italian", "norwegian", "portuguese", "romanian", "russian", "spanish", "swedish", "tamil", "turkish",
  };
  return kNames[static_cast<std::size_t>(language)];
}

}  // namespace

void Stemmer::Deleter::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

Stemmer::Stemmer(StemmerLanguage language)
    : language_(language), stemmer_(sb_stemmer_new(algorithm_name(language), "UTF_8")) {
  // Every listed algorithm ships with libstemmer; only running out of memory
  // makes this fail.
  if (!stemmer_) std::abort();
}

Stemmer& Stemmer::operator=(const Stemmer& other) {
  // Builds a new stemmer for the other's language and moves it in, which frees the old one;
  // Snowball state is never shared.
  if (this != &other) *this = Stemmer(other.language_);
  return *this;
}

Stemmer::~Stemmer() = default;

void Stemmer::stem(std::string& word) {
  const sb_symbol* result =
      sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (result == nullptr) std::abort();  // out of memory
  // This length belongs to the latest stem call, so it must be read before the stemmer is used
  // again.
  const int length = sb_stemmer_length(stemmer_.get());
  // The result lives in the stemmer's own buffer; assigning reuses the
  // word's storage.
  word.assign(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

bool Stemmer::operator()(Token& token) {
  stem(token.text);
  return true;
}

}  // namespace sorvane
