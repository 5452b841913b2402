/*
 * Pins down the JSON and stored forms of pre-tokenized text, the accepted input shapes and the
 * read errors, then the stream's replay. Expected strings and bytes are spelled out, so a change
 * in key order, spacing or length encoding fails here.
 */
#include "sorvane/tokenizer/pre_tokenized_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvane {
namespace {

using ::testing::HasSubstr;

TEST(PreTokenizedString, CompactFormAndStoredBytes) {
  const PreTokenizedString empty{"ab", {}};
  const std::string json = empty.to_compact_json();
  EXPECT_EQ(json, R"({"text":"ab","tokens":[]})");
  EXPECT_EQ(json.size(), 25u);
  std::vector<std::uint8_t> bytes;
  empty.to_json_bytes(bytes);
  // One type byte, one length byte and 25 bytes of JSON make 27.
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(bytes[0], 0x00);
  // The length 25 is 0x19; its only VInt byte also has the top bit set, giving 0x99.
  EXPECT_EQ(bytes[1], 0x99);
  EXPECT_EQ(std::string(bytes.begin() + 2, bytes.end()), json);

  const PreTokenizedString one{"ab", {Token{0, 2, 0, "ab", 1}}};
  EXPECT_EQ(one.to_compact_json(),
            R"({"text":"ab","tokens":[{"offset_from":0,"offset_to":2,"position":0,"text":"ab","position_length":1}]})");
}

TEST(PreTokenizedString, ReadsObjectAndArrayForms) {
  const PreTokenizedString expected{"ab", {Token{0, 2, 0, "ab", 1}}};
  // Covers swapped keys with the token as an array, then the outer array with a token whose keys
  // are reversed and joined by an unknown one, then the writer's own output.
  const std::vector<std::string> forms = {
      R"({"tokens":[[0,2,0,"ab",1]],"text":"ab"})",
      R"(["ab",[{"position_length":1,"text":"ab","position":0,"offset_to":2,"offset_from":0,"extra":[1]}]])",
      expected.to_compact_json(),
  };
  for (const std::string& form : forms) {
    auto got = parse_pre_tokenized_string(form);
    ASSERT_TRUE(got.ok()) << form << ": " << got.error();
    EXPECT_EQ(*got, expected) << form;
  }
}

TEST(PreTokenizedString, ReadErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"text":"ab","tokens":[{"offset_from":0,"offset_to":2,"position":0,"text":"ab"}]})",
       "missing field `position_length`"},
      {R"({"text":"ab"})", "missing field `tokens`"},
      {R"({"text":"ab","text":"c","tokens":[]})", "duplicate field `text`"},
      {R"(["ab"])", "expected struct PreTokenizedString with 2 elements"},
      {R"(["ab",[[0,2,0,"ab"]]])", "expected struct Token with 5 elements"},
      {R"(["ab",[[-1,2,0,"ab",1]]])", "invalid value: integer `-1`"},
      {R"({"text":"ab","tokens":[]} x)", "trailing characters"},
      {R"({"text":"ab","tokens":[)", "EOF while parsing"},
  };
  for (const auto& [text, error] : cases) {
    auto got = parse_pre_tokenized_string(text);
    ASSERT_FALSE(got.ok()) << text;
    // Matches a part of the message, so the reader may add details such as a place in the input.
    EXPECT_THAT(got.error(), HasSubstr(error)) << text;
  }
}

TEST(PreTokenizedString, EscapedTextsRoundTrip) {
  // Mixes a quote, a backslash, control characters and a non-ASCII letter, so both escaping and
  // plain UTF-8 must survive writing and reading.
  const PreTokenizedString value{"q\"b\\s\n\t\x01 é", {Token{1, 3, 7, "\"\\\x1f", 2}}};
  auto back = parse_pre_tokenized_string(value.to_compact_json());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, value);
}

TEST(PreTokenizedStream, ReturnsTokensAsStored) {
  PreTokenizedStream none(PreTokenizedString{"x", {}});
  EXPECT_FALSE(none.advance());

  // Positions 5 and 9 and the capital letters differ from what analyzing the text would give,
  // which shows that nothing is renumbered or recomputed.
  PreTokenizedStream stream(PreTokenizedString{"a b", {Token{0, 1, 5, "A", 1}, Token{2, 3, 9, "B", 3}}});
  std::vector<Token> seen;
  stream.process([&](const Token& t) { seen.push_back(t); });
  EXPECT_EQ(seen, (std::vector<Token>{Token{0, 1, 5, "A", 1}, Token{2, 3, 9, "B", 3}}));
}

TEST(PreTokenizedStreamDeathTest, TokenBeforeAdvanceStops) {
  PreTokenizedStream stream(PreTokenizedString{"a", {Token{0, 1, 0, "a", 1}}});
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH((void)stream.token(), "TokenStream not initialized. You should call advance\\(\\) at least once.");
}

}  // namespace
}  // namespace sorvane
