#include "sorvane/tokenizer/tokenizers.h"

#include "sorvane/tokenizer/char_classes.h"

namespace sorvane {
namespace {

// The shared loop of the simple and whitespace tokenizers: skip separators,
// then take the run of token characters.
template <class IsTokenChar>
bool advance_runs(std::string_view text, std::size_t& cursor, Token& token, IsTokenChar is_token_char) {
  token.text.clear();
  token.position += 1;  // wraps from "none yet" to 0
  std::size_t start = text.size();
  while (cursor < text.size()) {
    std::size_t at = cursor;
    if (is_token_char(next_code_point(text, cursor))) {
      start = at;
      break;
    }
  }
  if (start == text.size()) return false;
  std::size_t end = cursor;
  while (cursor < text.size()) {
    std::size_t at = cursor;
    if (!is_token_char(next_code_point(text, cursor))) {
      end = at;
      break;
    }
    end = cursor;
  }
  token.offset_from = start;
  token.offset_to = end;
  token.text.assign(text.data() + start, end - start);
  return true;
}

}  // namespace

bool SimpleTokenizer::advance(Token& token) { return advance_runs(text_, cursor_, token, is_alphanumeric); }

// The separators are ASCII, and no byte of a multi-byte UTF-8 sequence,
// valid or not, is: the runs of other bytes are exactly the runs of other
// code points, found without decoding any.
bool WhitespaceTokenizer::advance(Token& token) {
  std::string_view text;
  if (!advance_in_place(token, text)) return false;
  token.text.assign(text);
  return true;
}

bool WhitespaceTokenizer::advance_in_place(Token& token, std::string_view& text) {
  // is_ascii_whitespace as one bit test: the five separators are at most
  // 32, their bits set in a 64-bit mask.
  constexpr uint64_t kSeparators = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\f' | 1ull << '\r';
  const auto is_separator = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= ' ' && (kSeparators >> b & 1) != 0;
  };
  token.text.clear();
  token.position += 1;  // wraps from "none yet" to 0
  const std::size_t size = text_.size();
  std::size_t start = cursor_;
  while (start < size && is_separator(text_[start])) ++start;
  if (start == size) {
    cursor_ = size;
    return false;
  }
  std::size_t end = start + 1;
  while (end < size && !is_separator(text_[end])) ++end;
  cursor_ = end;
  token.offset_from = start;
  token.offset_to = end;
  text = text_.substr(start, end - start);
  return true;
}

bool RawTokenizer::advance(Token& token) {
  if (done_) return false;
  done_ = true;
  token.text.assign(text_);
  token.offset_from = 0;
  token.offset_to = text_.size();
  token.position = 0;
  token.position_length = 1;
  return true;
}

bool FacetTokenizer::advance(Token& token) {
  switch (state_) {
    case State::Root:
      state_ = encoded_.empty() ? State::Done : State::NextSegment;
      cursor_ = 0;
      token.text.clear();
      return true;
    case State::NextSegment: {
      const std::size_t next = encoded_.find('\0', cursor_ + 1);
      if (next == std::string_view::npos) {
        token.text.append(encoded_.substr(cursor_));
        state_ = State::Done;
      } else {
        token.text.append(encoded_.substr(cursor_, next - cursor_));
        cursor_ = next;
      }
      return true;
    }
    case State::Done: return false;
  }
  return false;
}

}  // namespace sorvane
