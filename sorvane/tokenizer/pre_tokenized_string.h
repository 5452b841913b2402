#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/json_reader.h"
#include "sorvane-common/json_writer.h"
#include "sorvane-common/result.h"
#include "sorvane/tokenizer/token.h"
#include "sorvane/tokenizer/token_stream.h"

namespace sorvane {

// A text together with tokens somebody else made; indexed as given instead of
// through an analyzer. Nothing checks that offsets lie inside the text or
// that positions rise.
struct PreTokenizedString {
  std::string text;
  std::vector<Token> tokens;

  // Compact JSON, keys in exactly this order and no blanks:
  //   {"text":T,"tokens":[{"offset_from":N,"offset_to":N,"position":N,
  //                        "text":S,"position_length":N},...]}
  std::string to_compact_json() const;
  void write_json(JsonWriter& w) const;

  // The stored form: the byte 0 (the extended type code of a stored value),
  // the VInt of the compact JSON's byte length (up to 10 bytes), the JSON.
  // Writing into memory cannot fail.
  void to_json_bytes(std::vector<std::uint8_t>& out) const;

  friend bool operator==(const PreTokenizedString&, const PreTokenizedString&) = default;
};

// Reading the JSON form: an object with "text" and "tokens" in any order (or
// an array of the two values), each token an object with its five keys in any
// order (or an array of the five values in field order). Unknown keys are
// skipped; numbers must fit u64.
Result<void> read_json(JsonReader& r, Token& out);
Result<void> read_json(JsonReader& r, PreTokenizedString& out);
Result<PreTokenizedString> parse_pre_tokenized_string(std::string_view json);

// The token stream over an owned PreTokenizedString: the stored tokens in
// order, exactly as stored.
class PreTokenizedStream final : public TokenStream {
 public:
  explicit PreTokenizedStream(PreTokenizedString value) : value_(std::move(value)) {}

  bool advance() override;
  // Calling these before the first advance stops the process ("TokenStream
  // not initialized. You should call advance() at least once."), and so does
  // calling them after advance answered false.
  const Token& token() const override;
  Token& token_mut() override;

 private:
  PreTokenizedString value_;
  std::int64_t current_ = -1;
};

}  // namespace sorvane
