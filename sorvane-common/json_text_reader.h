#pragma once

// JsonReader over UTF-8 text. Every error carries " at line L column C": L
// counts from 1, C is the number of bytes from the start of that line up to
// and including the last byte read (0 at the very start of a line). A syntax
// error about the next byte counts that byte as read.
//
// The text must hold exactly one value: call finish() after reading it.
// Strings are checked to be valid UTF-8; escapes (\uXXXX with surrogate
// pairs included) are decoded. Nesting is limited to kJsonMaxDepth levels.
// The reader keeps a view of the text: the text must outlive it (and any
// capture taken from it).

#include <string>
#include <string_view>

#include "sorvane-common/json_reader.h"

namespace sorvane {

class JsonTextReader final : public JsonReader {
 public:
  explicit JsonTextReader(std::string_view text) : text_(text) {}
  // Reads the value that starts at `offset` (after white space); positions
  // still count from the start of `text`.
  JsonTextReader(std::string_view text, std::size_t offset) : text_(text), pos_(offset) {}

  Result<JsonPeek> peek() override;
  Result<JsonScalar> read_scalar() override;
  Result<void> begin_array() override;
  Result<bool> next_element() override;
  Result<void> begin_object() override;
  Result<bool> next_key(std::string& key) override;
  Result<void> skip_value() override;
  Result<JsonCapture> capture() override;
  Result<nlohmann::json> read_value() override;
  std::string error(std::string_view message) const override;
  Result<void> finish() override;

 private:
  // Skips white space; false at the end of the text.
  bool skip_ws();
  // Errors ending at the last byte read, or at the next byte (a peek error).
  Err<std::string> fail(std::string_view message) const;
  Err<std::string> peek_fail(std::string_view message) const;
  std::string error_at(std::string_view message, std::size_t end) const;

  Result<void> parse_ident(std::string_view rest);
  Result<void> parse_number(JsonScalar& out);
  Result<void> parse_string(std::string& out);
  Result<std::uint32_t> parse_hex4();
  Result<void> read_scalar_into(JsonScalar& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // first_[d]: the container open at depth d has not yet had a member.
  bool first_[kJsonMaxDepth + 1] = {};
  JsonScalar scratch_;
  std::string scratch_key_;
};

}  // namespace sorvane
