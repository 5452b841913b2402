#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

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

  // Advances and gives only the new token's text (valid until the next
  // call), position and position length, for a caller that reads nothing
  // else. A stream whose tokens are pieces of its text as they are answers
  // the piece in place, without copying it into the working token, whose
  // text is then left empty (its offsets and position are still set).
  virtual bool advance_text(std::string_view& text, uint64_t& position, uint64_t& position_length) {
    if (!advance()) return false;
    const Token& t = token();
    text = t.text;
    position = t.position;
    position_length = t.position_length;
    return true;
  }

  // Advances and returns the current token, or nullptr at the end.
  const Token* next() { return advance() ? &token() : nullptr; }

  // Hands every remaining token, in order, to the consumer.
  void process(const std::function<void(const Token&)>& sink) {
    while (advance()) sink(token());
  }
};

}  // namespace sorvane
