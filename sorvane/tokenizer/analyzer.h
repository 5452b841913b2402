#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "sorvane/tokenizer/token_stream.h"

namespace sorvane {

// What every analyzer implements: make a token stream over a text, and copy
// itself. The stream returned by `token_stream` is the analyzer's own working
// object: it stays valid until the next `token_stream` call on the same
// analyzer, and it borrows the text.
class AnalyzerImpl {
 public:
  virtual ~AnalyzerImpl() = default;
  virtual TokenStream& token_stream(std::string_view text) = 0;
  virtual std::unique_ptr<AnalyzerImpl> clone() const = 0;
};

// A named analyzer as the registry hands it out: one tokenizer with its
// filters composed into a single object, reached through one virtual call
// per stream. Copying an analyzer clones it, so every user owns its working
// token and buffers; an analyzer is used by one thread at a time.
class Analyzer {
 public:
  explicit Analyzer(std::unique_ptr<AnalyzerImpl> impl) : impl_(std::move(impl)) {}
  Analyzer(const Analyzer& other) : impl_(other.impl_->clone()) {}
  Analyzer& operator=(const Analyzer& other) {
    if (this != &other) impl_ = other.impl_->clone();
    return *this;
  }
  Analyzer(Analyzer&&) noexcept = default;
  Analyzer& operator=(Analyzer&&) noexcept = default;

  // Resets the working token (offsets 0, text emptied, position "none yet",
  // position_length 1) and starts a stream over `text`.
  TokenStream& token_stream(std::string_view text) { return impl_->token_stream(text); }

  // Builds an analyzer from a tokenizer and filters applied in order.
  template <class Tokenizer, class... Filters>
  static Analyzer build(Tokenizer tokenizer, Filters... filters);

 private:
  std::unique_ptr<AnalyzerImpl> impl_;
};

// Callers that think of an analyzer as "the text analyzer" of a field.
using TextAnalyzer = Analyzer;

// The statically composed chain behind Analyzer::build. A tokenizer has
// `reset(text)` and `advance(Token&)`; a filter is called with the token and
// answers false to drop it.
template <class Tokenizer, class... Filters>
class AnalyzerChain final : public AnalyzerImpl, private TokenStream {
 public:
  explicit AnalyzerChain(Tokenizer tokenizer, Filters... filters)
      : tokenizer_(std::move(tokenizer)), filters_(std::move(filters)...) {}
  AnalyzerChain(const AnalyzerChain& other)
      : AnalyzerImpl(), TokenStream(), tokenizer_(other.tokenizer_), filters_(other.filters_) {}

  TokenStream& token_stream(std::string_view text) override {
    token_.reset();
    tokenizer_.reset(text);
    return *this;
  }
  std::unique_ptr<AnalyzerImpl> clone() const override { return std::make_unique<AnalyzerChain>(*this); }

 private:
  bool advance() override {
    while (tokenizer_.advance(token_)) {
      const bool kept = std::apply([this](auto&... filter) { return (filter(token_) && ...); }, filters_);
      if (kept) return true;
    }
    return false;
  }
  // A tokenizer without filters that can answer its tokens in place
  // (`advance_in_place(Token&, std::string_view&)`) is asked for them so.
  bool advance_text(std::string_view& text, uint64_t& position, uint64_t& position_length) override {
    if constexpr (sizeof...(Filters) == 0 && requires(Tokenizer & t, Token & k, std::string_view & v) {
                    { t.advance_in_place(k, v) } -> std::same_as<bool>;
                  }) {
      if (!tokenizer_.advance_in_place(token_, text)) return false;
      position = token_.position;
      position_length = token_.position_length;
      return true;
    } else {
      return TokenStream::advance_text(text, position, position_length);
    }
  }
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

  Tokenizer tokenizer_;
  std::tuple<Filters...> filters_;
  Token token_;
};

template <class Tokenizer, class... Filters>
Analyzer Analyzer::build(Tokenizer tokenizer, Filters... filters) {
  return Analyzer(std::make_unique<AnalyzerChain<Tokenizer, Filters...>>(std::move(tokenizer), std::move(filters)...));
}

}  // namespace sorvane
