#pragma once

#include <functional>

#include "sorvane/tokenizer/token.h"

namespace sorvane {

// A cursor over the tokens of one text. `advance` moves to the next token and
// answers whether there is one; `token`/`token_mut` give the current token
// and may only be called after an `advance` that answered true. A stream
// borrows its text and its analyzer's working storage and belongs to one
// thread.
class TokenStream {
 public:
  virtual ~TokenStream() = default;

  virtual bool advance() = 0;
  virtual const Token& token() const = 0;
  virtual Token& token_mut() = 0;

  // Advances and returns the current token, or nullptr at the end.
  const Token* next() { return advance() ? &token() : nullptr; }

  // Hands every remaining token, in order, to the consumer.
  void process(const std::function<void(const Token&)>& sink) {
    while (advance()) sink(token());
  }
};

}  // namespace sorvane
