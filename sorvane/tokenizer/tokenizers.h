#pragma once

#include <cstddef>
#include <string_view>

#include "sorvane/tokenizer/token.h"

namespace sorvane {

// The tokenizers: each cuts one text into tokens, writing them into the
// analyzer's working token. `reset` starts a new text (the text must outlive
// the tokenizer's use of it); `advance` makes the next token and answers
// whether there was one. They hold no heap storage of their own.

// Runs of alphanumeric characters (see is_alphanumeric); everything else
// separates. Every token uses up one position, whether or not a later filter
// drops it.
class SimpleTokenizer {
 public:
  void reset(std::string_view text) {
    text_ = text;
    cursor_ = 0;
  }
  bool advance(Token& token);

 private:
  std::string_view text_;
  std::size_t cursor_ = 0;
};

// Runs of characters other than the five ASCII white-space characters; a
// no-break space (U+00A0) or an ideographic space belongs to a token.
class WhitespaceTokenizer {
 public:
  void reset(std::string_view text) {
    text_ = text;
    cursor_ = 0;
  }
  bool advance(Token& token);
  // advance, the token's text given as the piece of the text in `text` and
  // left out of `token` (emptied).
  bool advance_in_place(Token& token, std::string_view& text);

 private:
  std::string_view text_;
  std::size_t cursor_ = 0;
};

// The whole text as one token, also when it is empty.
class RawTokenizer {
 public:
  void reset(std::string_view text) {
    text_ = text;
    done_ = false;
  }
  bool advance(Token& token);

 private:
  std::string_view text_;
  bool done_ = true;
};

// Every prefix of an encoded facet path (segments separated by 0x00): first
// the root (empty text), then each token extends the previous one by the next
// segment, separator included. Offsets and positions are left alone.
class FacetTokenizer {
 public:
  void reset(std::string_view encoded) {
    encoded_ = encoded;
    state_ = State::Root;
    cursor_ = 0;
  }
  bool advance(Token& token);

 private:
  enum class State { Root, NextSegment, Done };
  std::string_view encoded_;
  State state_ = State::Done;
  std::size_t cursor_ = 0;
};

}  // namespace sorvane
