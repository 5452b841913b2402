/*
 * Turns item text into index terms through two analyzers and registers both by name. The exact one
 * is a plain chain of library parts; the stemmed one is a single object that is analyzer and token
 * stream at once, so it holds the current token and the position counter itself. token_stream
 * resets that state, and advance then pulls tokens until one passes the stop list.
 */
#include "items/item_tokenizers.h"

#include <cstdint>
#include <memory>

#include "items/word_lists.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using sorvane::Token;

class StemmedEnAnalyzer final : public sorvane::AnalyzerImpl, private sorvane::TokenStream {
 public:
  StemmedEnAnalyzer() = default;
  // The copy takes over the tokenizer and the stemmer but starts with a fresh token and position
  // 0; clone relies on it.
  StemmedEnAnalyzer(const StemmedEnAnalyzer& other)
      : AnalyzerImpl(), TokenStream(), tokenizer_(other.tokenizer_), stemmer_(other.stemmer_) {}

  sorvane::TokenStream& token_stream(std::string_view text) override {
    token_.reset();
    tokenizer_.reset(text);
    next_position_ = 0;
    return *this;
  }
  std::unique_ptr<sorvane::AnalyzerImpl> clone() const override { return std::make_unique<StemmedEnAnalyzer>(*this); }

 private:
  bool advance() override {
    const auto& stop = stop_words();
    while (tokenizer_.advance(token_)) {
      lower_(token_);
      if (stop.contains(token_.text)) continue;
      // Counted after the stop check, so dropped words leave no gap: in "The very best movies" the
      // third word gets position 0.
      token_.position = next_position_++;
      // Looked up before stemming, on the lower-cased word: "best" becomes "good", while
      // "bettering" is not found and is only stemmed to "better".
      const auto& forms = word_form_map();
      if (auto it = forms.find(token_.text); it != forms.end()) token_.text.assign(it->second);
      stemmer_.stem(token_.text);
      return true;
    }
    return false;
  }
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

  sorvane::SimpleTokenizer tokenizer_;
  sorvane::LowerCaser lower_;
  sorvane::Stemmer stemmer_{sorvane::StemmerLanguage::English};
  Token token_;
  std::uint64_t next_position_ = 0;
};

}  // namespace

sorvane::Analyzer exact_en_analyzer() {
  return sorvane::Analyzer::build(sorvane::SimpleTokenizer{}, sorvane::LowerCaser{});
}

sorvane::Analyzer stemmed_en_analyzer() { return sorvane::Analyzer(std::make_unique<StemmedEnAnalyzer>()); }

void register_item_tokenizers(const sorvane::TokenizerManager& text_registry) {
  text_registry.register_tokenizer("stemmed_en", stemmed_en_analyzer());
  text_registry.register_tokenizer("exact_en", exact_en_analyzer());
}

}  // namespace items
