/*
 * Writes and reads pre-tokenized text as JSON and replays its tokens as a stream. The stored form
 * wraps the compact JSON in a type byte and a length, while parsing takes the bare JSON. The
 * stream walks the stored vector by index, starting before the first token.
 */
#include "sorvane/tokenizer/pre_tokenized_string.h"

#include "sorvane-common/fatal.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/vint.h"

namespace sorvane {

void PreTokenizedString::write_json(JsonWriter& w) const {
  w.begin_object();
  w.key("text");
  w.value(text);
  w.key("tokens");
  w.begin_array();
  for (const Token& t : tokens) {
    w.begin_object();
    w.key("offset_from");
    w.value(t.offset_from);
    w.key("offset_to");
    w.value(t.offset_to);
    w.key("position");
    w.value(t.position);
    w.key("text");
    w.value(t.text);
    w.key("position_length");
    w.value(t.position_length);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string PreTokenizedString::to_compact_json() const {
  JsonWriter w(JsonStyle::Compact);
  write_json(w);
  return w.take();
}

// Appends to `out` without clearing it, so a value can follow bytes already there. The JSON is
// built first because its length goes in front of it.
void PreTokenizedString::to_json_bytes(std::vector<std::uint8_t>& out) const {
  const std::string json = to_compact_json();
  out.push_back(0);
  std::array<std::uint8_t, kMaxVIntBytes> len;
  const std::size_t n = encode_vint(json.size(), len);
  out.insert(out.end(), len.begin(), len.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), json.begin(), json.end());
}

Result<void> read_json(JsonReader& r, Token& out) {
  // Starting from a fresh token keeps values of an earlier read from showing through.
  out = Token{};
  return read_record(r, "Token",
                     {required_field("offset_from", out.offset_from), required_field("offset_to", out.offset_to),
                      required_field("position", out.position), required_field("text", out.text),
                      required_field("position_length", out.position_length)});
}

Result<void> read_json(JsonReader& r, PreTokenizedString& out) {
  out = PreTokenizedString{};
  return read_record(r, "PreTokenizedString", {required_field("text", out.text), required_field("tokens", out.tokens)});
}

Result<PreTokenizedString> parse_pre_tokenized_string(std::string_view json) {
  return read_json_text<PreTokenizedString>(json);
}

// The first call moves from -1 to 0. With two tokens, the third call reaches 2 and answers false;
// later calls keep answering false.
bool PreTokenizedStream::advance() {
  ++current_;
  return current_ < static_cast<std::int64_t>(value_.tokens.size());
}

const Token& PreTokenizedStream::token() const {
  if (current_ < 0) fatal("TokenStream not initialized. You should call advance() at least once.");
  SORVANE_ASSERT(current_ < static_cast<std::int64_t>(value_.tokens.size()));
  return value_.tokens[static_cast<std::size_t>(current_)];
}

// Shares the checks of token(). Casting const away is allowed because this method runs on a
// non-const stream that owns its tokens, so edits change the stored token itself.
Token& PreTokenizedStream::token_mut() {
  return const_cast<Token&>(static_cast<const PreTokenizedStream*>(this)->token());
}

}  // namespace sorvane
