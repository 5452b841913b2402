#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sorvane/tokenizer/token.h"

struct sb_stemmer;

namespace sorvane {

// Token filters. A filter is called with each token the tokenizer makes and
// answers false to drop it (the analyzer then pulls the next token). Filters
// own their scratch storage, which is reused from token to token.

// Drops every token whose text is `limit` bytes (UTF-8 bytes, not
// characters) or longer. A dropped token's position is not reused.
struct LengthLimitFilter {
  std::size_t limit = 40;
  bool operator()(const Token& token) const { return token.text.size() < limit; }
};

// Lower-cases the token text: all-ASCII texts in place, others through the
// full Unicode mapping into a scratch buffer that is then swapped with the
// text, so the old text's storage becomes the next scratch buffer.
class LowerCaser {
 public:
  bool operator()(Token& token);

 private:
  std::string scratch_;
};

// The Snowball stemming algorithms this engine carries, by language number.
// English (Porter2) is number 3.
enum class StemmerLanguage : std::uint8_t {
  Arabic,
  Danish,
  Dutch,
  English,
  Finnish,
  French,
  German,
  Greek,
  Hungarian,
  Italian,
  Norwegian,
  Portuguese,
  Romanian,
  Russian,
  Spanish,
  Swedish,
  Tamil,
  Turkish,
};

// Replaces the token text with its Snowball stem. Each copy owns its own
// stemmer (the Snowball state is not shareable between threads).
class Stemmer {
 public:
  explicit Stemmer(StemmerLanguage language = StemmerLanguage::English);
  Stemmer(const Stemmer& other) : Stemmer(other.language_) {}
  Stemmer& operator=(const Stemmer& other);
  Stemmer(Stemmer&&) noexcept = default;
  Stemmer& operator=(Stemmer&&) noexcept = default;
  ~Stemmer();

  bool operator()(Token& token);
  // Stems `word` in place.
  void stem(std::string& word);

 private:
  struct Deleter {
    void operator()(sb_stemmer* s) const;
  };
  StemmerLanguage language_;
  std::unique_ptr<sb_stemmer, Deleter> stemmer_;
};

}  // namespace sorvane
