/*
 * Feeds short literal JSON texts to the text reader and compares exact error texts, value types,
 * dumps or decoded bytes with what is expected. Most tests go through parse_value; one reads a
 * record with an undeclared member, and the last drives the pull calls by hand. The tests share no
 * state. Errors are compared character for character, so a change of wording or position in the
 * reader must be matched here.
 */
#include "sorvane-common/json.h"

#include <string>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// A text that parses gives "ok: " and its dump, which equals none of the expected errors, so an
// input accepted by mistake shows in the failure what it was read as.
std::string parse_error(std::string_view text) {
  auto v = parse_value(text);
  return v ? "ok: " + v->dump() : v.error();
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(JsonTextReader, SyntaxErrorsCarryLineAndColumn) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[\n  1,\n  ]", "trailing comma at line 3 column 3"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},      // overlong '/'
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // surrogate
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},      // cut short
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"{\n\"a\": tru\n}", "expected ident at line 3 column 0"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"NaN", "expected value at line 1 column 1"},
      {"[1] // note", "trailing characters at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonTextReader, ErrorsSplitIntoMessageAndPosition) {
  struct Case {
    std::string error;
    std::string message;
    std::size_t line;
    std::size_t column;
  };
  // Only a position at the very end is split off: the variant case holds the same words inside its
  // message, and they must stay there. Without a well-formed position the whole text is the
  // message, and line and column are 0.
  const Case cases[] = {
      {"trailing comma at line 3 column 12", "trailing comma", 3, 12},
      {"EOF while parsing a value at line 1 column 0", "EOF while parsing a value", 1, 0},
      {"missing field `stored`", "missing field `stored`", 0, 0},
      {"unknown variant `at line 1 column 2`, expected `a` at line 1 column 30",
       "unknown variant `at line 1 column 2`, expected `a`", 1, 30},
      {"bad at line x column 2", "bad at line x column 2", 0, 0},
  };
  for (const auto& c : cases) {
    auto parts = split_json_error(c.error);
    EXPECT_EQ(parts.message, c.message) << c.error;
    EXPECT_EQ(parts.line, c.line) << c.error;
    EXPECT_EQ(parts.column, c.column) << c.error;
  }
}

TEST(JsonTextReader, NumbersAreToldApartByTheirForm) {
  using T = nlohmann::json::value_t;
  struct Case {
    std::string text;
    T type;
    std::string dumped;
  };
  // Without fraction or exponent, 10 is unsigned and -5 signed. One step above 2^64 - 1 or below
  // -2^63 the number becomes a float and loses digits. A float too small to hold gives 0.0
  // (1e-400), whereas 1e400 is an error.
  const Case cases[] = {
      {"10", T::number_unsigned, "10"},
      {"0", T::number_unsigned, "0"},
      {"-5", T::number_integer, "-5"},
      {"1.0", T::number_float, "1.0"},
      {"1e2", T::number_float, "100.0"},
      {"1E2", T::number_float, "100.0"},
      {"-0.5e-1", T::number_float, "-0.05"},
      {"18446744073709551615", T::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", T::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775808", T::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", T::number_float, "-9.223372036854776e+18"},
      {"123456789012345678901234567890", T::number_float, "1.2345678901234568e+29"},
      {"1e-400", T::number_float, "0.0"},
  };
  for (const auto& c : cases) {
    auto v = parse_value(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(v->dump(), c.dumped) << c.text;
  }
  EXPECT_EQ(parse_value("18446744073709551615")->get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(parse_value("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(parse_value("0.1")->get<double>(), 0.1);
}

TEST(JsonTextReader, StringsDecodeEveryEscape) {
  auto v = parse_value(R"("q\" b\\ s\/ \b\f\n\r\t \u00e9 \ud83d\ude00 \u0000")");
  ASSERT_TRUE(v) << v.error();
  static constexpr char kDecoded[] = "q\" b\\ s/ \b\f\n\r\t \xc3\xa9 \xf0\x9f\x98\x80 \0";
  // The length is passed because the text ends in a decoded NUL: sizeof less 1 keeps that byte and
  // drops only the literal's own terminator.
  EXPECT_EQ(v->get<std::string>(), std::string(kDecoded, sizeof kDecoded - 1));
  // Raw UTF-8 is kept as it is.
  EXPECT_EQ(parse_value("\"d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80\"")->get<std::string>(),
            "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80");
}

// Plain bytes are passed over in words of eight: a byte that ends the plain
// run is found wherever it falls in a word.
TEST(JsonTextReader, EveryByteThatEndsAPlainRunIsSeenAtEveryOffset) {
  const struct {
    std::string inner;    // placed after `offset` plain bytes
    std::string decoded;  // empty: an error
  } cases[] = {
      {"\"", ""}, {"\\n", "\n"}, {"\x01", ""}, {"\x7f", "\x7f"}, {"\xc3\xa9", "\xc3\xa9"}, {"\xff", ""},
  };
  // Twenty offsets put the byte at each of the eight places in a word at least twice.
  for (std::size_t offset = 0; offset < 20; ++offset) {
    const std::string plain(offset, 'p');
    for (const auto& c : cases) {
      const std::string text = "\"" + plain + c.inner + "tail-of-the-string\"";
      auto v = parse_value(text);
      // The inner quote closes the string and the tail is left over as trailing characters. Its
      // decoded text is empty too, so this branch must come first to give its own message.
      if (c.inner == "\"") {
        EXPECT_FALSE(v) << "a quote at " << offset << " ends the string early";
      } else if (c.decoded.empty()) {
        EXPECT_FALSE(v) << offset << ": " << text;
      } else {
        ASSERT_TRUE(v) << offset << ": " << v.error();
        EXPECT_EQ(v->get<std::string>(), plain + c.decoded + "tail-of-the-string") << offset;
      }
    }
  }
}

TEST(JsonTextReader, GenericObjectsKeepTheLastOfRepeatedKeysSorted) {
  auto v = parse_value(" {\"b\": [1, {\"c\": null}], \"a\": true, \"b\": \"x\"}\r\n\t ");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->dump(), R"({"a":true,"b":"x"})");
}

std::string nested(int depth, char open, char close, const std::string& inner = "") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(JsonTextReader, NestingIsLimitedTo128Levels) {
  EXPECT_TRUE(parse_value(nested(128, '[', ']')));
  // The 129th bracket is byte 129: the error falls on the bracket that goes too deep.
  EXPECT_EQ(parse_error(nested(129, '[', ']')), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_TRUE(parse_value(objects + "1" + std::string(128, '}')));
  // Each {"a": takes 5 bytes, so 128 of them fill 640 and the brace of the inner {} is byte 641.
  EXPECT_EQ(parse_error(objects + "{}" + std::string(128, '}')), "recursion limit exceeded at line 1 column 641");
  // Skipped members count too.
  const std::string text = "{\"skip\":" + nested(128, '[', ']') + "}";
  JsonTextReader r(text);
  bool flag = false;
  // Only "flag" is declared, so "skip" is passed over. The record's own brace is level 1, which
  // leaves 127 for the array: its 128th bracket, at byte 8 + 128 = 136, is one too many.
  auto s = read_record(r, "S", {default_field("flag", flag)});
  EXPECT_EQ(s ? "ok" : s.error(), "recursion limit exceeded at line 1 column 136");
}

TEST(JsonTextReader, PullInterfaceWalksAValue) {
  JsonTextReader r(R"( {"a": [1, -2, 2.5], "b": "x"} )");
  std::string key;
  std::string seen;
  ASSERT_TRUE(r.begin_object());
  // A false from next_key or next_element also closes the container. There is no separate end
  // call, and the next call goes on in the container around it.
  while (*r.next_key(key)) {
    seen += key + ":";
    if (*r.peek() == JsonPeek::Array) {
      ASSERT_TRUE(r.begin_array());
      while (*r.next_element()) {
        auto v = r.read_scalar();
        seen += v->kind == JsonKind::Unsigned ? "u" : v->kind == JsonKind::Signed ? "i" : "f";
      }
    } else {
      seen += r.read_scalar()->s;
    }
    seen += ";";
  }
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(seen, "a:uif;b:x;");
}

}  // namespace
}  // namespace sorvane
