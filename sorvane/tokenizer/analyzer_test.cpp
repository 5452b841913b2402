/*
 * Compares what analysis yields with expected tokens, from the default registry's named analyzers
 * to the facet tokenizer and the stemmer. Two helpers carry much of this: one looks an analyzer up
 * by name in a new registry, the other drains its stream into plain records. The records are
 * copies because a stream is the analyzer's own working object, whose token is overwritten at the
 * next advance. Further cases cover text-only advancing, reuse, cloning, shared registration and
 * lookup by schema field.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sorvane/schema/schema.h"
#include "sorvane/tokenizer/field_analyzer.h"
#include "sorvane/tokenizer/filters.h"
#include "sorvane/tokenizer/tokenizer_manager.h"
#include "sorvane/tokenizer/tokenizers.h"

namespace sorvane {
namespace {

struct Tok {
  std::string text;
  std::uint64_t from;
  std::uint64_t to;
  std::uint64_t position;
  friend bool operator==(const Tok&, const Tok&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so a mismatch prints as, say, {hello 0-5
// @0}.
void PrintTo(const Tok& t, std::ostream* os) {
  *os << "{" << t.text << " " << t.from << "-" << t.to << " @" << t.position << "}";
}

std::vector<Tok> tokens_of(Analyzer& analyzer, std::string_view text) {
  std::vector<Tok> out;
  analyzer.token_stream(text).process([&](const Token& t) {
    out.push_back({t.text, t.offset_from, t.offset_to, t.position});
    EXPECT_EQ(t.position_length, 1u);
  });
  return out;
}

// Builds a new default registry on each call, so a replacement registered by another test does not
// show up here.
std::vector<Tok> analyze(std::string_view name, std::string_view text) {
  auto analyzer = TokenizerManager::with_defaults().get(name);
  EXPECT_TRUE(analyzer.has_value()) << name;
  return tokens_of(*analyzer, text);
}

TEST(Analyzers, BuiltInTable) {
  // These two lie on either side of the default analyzer's length limit: 40 bytes are dropped, 39
  // are kept.
  const std::string forty(40, 'a');
  const std::string thirty_nine(39, 'a');
  std::string twenty_two_byte_letters;
  for (int i = 0; i < 20; ++i) twenty_two_byte_letters += "\xC3\xA9";  // é, 40 bytes
  struct Case {
    std::string analyzer;
    std::string text;
    std::vector<Tok> expected;
  };
  // Offsets count bytes of the input, not of the changed text: U+0130 takes 2 bytes and lowers to
  // 3, yet its token stays 0-2. A dropped word still uses up its position, so the x after 40
  // letters gets position 1. A character that is not alphanumeric uses none: the emoji at bytes
  // 11-15 leaves the Greek word at position 2. Empty text gives one empty token from the raw
  // analyzer.
  const std::vector<Case> cases = {
      {"default", "Hello, World!", {{"hello", 0, 5, 0}, {"world", 7, 12, 1}}},
      {"default", forty + " x", {{"x", 41, 42, 1}}},
      {"default", thirty_nine, {{thirty_nine, 0, 39, 0}}},
      {"default", twenty_two_byte_letters + " b", {{"b", 41, 42, 1}}},
      {"default",
       "\xC3\x80"
       "BC",
       {{"\xC3\xA0"
         "bc",
         0, 4, 0}}},  // ÀBC → àbc
      {"default", "foo_bar", {{"foo", 0, 3, 0}, {"bar", 4, 7, 1}}},
      {"default", "3.14", {{"3", 0, 1, 0}, {"14", 2, 4, 1}}},
      {"default",
       "caf\xC3\xA9 \xE2\x91\xA0x \xF0\x9F\x98\x80 \xCE\x91\xCE\xA3",  // café ①x 😀 ΑΣ
       {{"caf\xC3\xA9", 0, 5, 0}, {"\xE2\x91\xA0x", 6, 10, 1}, {"\xCE\xB1\xCF\x83", 16, 20, 2}}},
      {"default", "\xC4\xB0", {{"i\xCC\x87", 0, 2, 0}}},  // U+0130 → i + U+0307
      {"default", " ,;! ", {}},
      {"whitespace",
       "a\xC2\xA0"
       "b",
       {{"a\xC2\xA0"
         "b",
         0, 4, 0}}},
      {"whitespace", "a\t\tb", {{"a", 0, 1, 0}, {"b", 3, 4, 1}}},
      {"whitespace", " Foo,\nbar\f\r", {{"Foo,", 1, 5, 0}, {"bar", 6, 9, 1}}},
      // Invalid UTF-8 stays in its token, bytes unchanged; a vertical tab
      // separates nothing.
      {"whitespace", "\xE2 x\xFF\x80\va", {{"\xE2", 0, 1, 0}, {"x\xFF\x80\va", 2, 7, 1}}},
      {"raw", "", {{"", 0, 0, 0}}},
      {"raw", "New York", {{"New York", 0, 8, 0}}},
      {"en_stem", "Running cities", {{"run", 0, 7, 0}, {"citi", 8, 14, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyze(c.analyzer, c.text), c.expected) << c.analyzer << " on " << c.text;
  }
}

TEST(Analyzers, TextOnlyAdvanceGivesTheTokensOfAdvance) {
  // The whitespace tokenizer answers its tokens in place, a chain with
  // filters through its working token: both give what advance gives.
  // Bytes below the space that separate nothing: NUL, 0x0B, 0x1C, 0x1F.
  const std::string texts[] = {"", "  ", "one two\tthree", std::string(" a\0b \x0b\x1c\x1f c\r\n\fd! ", 16),
                               "Caf\xC3\xA9 \xFF x"};
  for (const char* name : {"whitespace", "default"}) {
    auto analyzer = *TokenizerManager::with_defaults().get(name);
    for (const std::string& text : texts) {
      std::vector<std::tuple<std::string, uint64_t, uint64_t>> expected, got;
      // This stream and the next are the same working object, so the first run is copied out
      // before token_stream starts the text over.
      TokenStream& all = analyzer.token_stream(text);
      while (all.advance()) expected.emplace_back(all.token().text, all.token().position, all.token().position_length);
      TokenStream& only_text = analyzer.token_stream(text);
      std::string_view piece;
      uint64_t position = 0, position_length = 0;
      while (only_text.advance_text(piece, position, position_length)) {
        got.emplace_back(std::string(piece), position, position_length);
      }
      EXPECT_EQ(got, expected) << name << " on " << text;
    }
  }
}

TEST(Analyzers, StreamAndStorageAreReusedAcrossTexts) {
  auto analyzer = *TokenizerManager::with_defaults().get("default");
  EXPECT_EQ(tokens_of(analyzer, "One two"), (std::vector<Tok>{{"one", 0, 3, 0}, {"two", 4, 7, 1}}));
  // A second text starts again at position 0 with fresh offsets.
  EXPECT_EQ(tokens_of(analyzer, "ÉTÉ"), (std::vector<Tok>{{"été", 0, 5, 0}}));
  TokenStream& stream = analyzer.token_stream("a b");
  ASSERT_NE(stream.next(), nullptr);
  EXPECT_EQ(stream.token().text, "a");
  // The edit lasts for this token only: the next advance writes b over it.
  stream.token_mut().text = "changed";
  EXPECT_EQ(stream.token().text, "changed");
  ASSERT_NE(stream.next(), nullptr);
  EXPECT_EQ(stream.token().text, "b");
  EXPECT_EQ(stream.next(), nullptr);
}

TEST(Analyzers, ClonesAreIndependent) {
  auto a = *TokenizerManager::with_defaults().get("en_stem");
  // The copy has its own working token and stemmer, so the two streams can be advanced in turn.
  // Two token_stream calls on one analyzer would share a single token instead.
  Analyzer b = a;
  TokenStream& sa = a.token_stream("walking dogs");
  TokenStream& sb = b.token_stream("cats");
  ASSERT_TRUE(sa.advance());
  ASSERT_TRUE(sb.advance());
  EXPECT_EQ(sa.token().text, "walk");
  EXPECT_EQ(sb.token().text, "cat");
  ASSERT_TRUE(sa.advance());
  EXPECT_EQ(sa.token().text, "dog");
}

TEST(TokenizerManager, RegistrationIsSharedByEveryHolderAndReplaces) {
  TokenizerManager manager = TokenizerManager::with_defaults();
  TokenizerManager holder = manager;                 // shares the map
  EXPECT_FALSE(manager.get("Default").has_value());  // names are case-sensitive
  EXPECT_FALSE(TokenizerManager().get("default").has_value());
  // Registered through one holder and read through the other: the 13 bytes now come back as one
  // token, case and punctuation kept.
  manager.register_tokenizer("default", Analyzer::build(RawTokenizer{}));
  auto replaced = holder.get("default");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(tokens_of(*replaced, "Hello, World!"), (std::vector<Tok>{{"Hello, World!", 0, 13, 0}}));
  // A separate default registry is untouched.
  EXPECT_EQ(analyze("default", "Hello"), (std::vector<Tok>{{"hello", 0, 5, 0}}));
}

// A non-empty path with n NUL separators gives n + 2 tokens: the empty root, the text before each
// separator, and the whole path. The 6-byte case with two separators gives lengths 0, 1, 4 and 6.
// An empty path gives the root alone.
TEST(FacetTokenizer, EveryPrefixOfThePath) {
  struct Case {
    std::string encoded;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::string("a\0b", 3), {"", "a", std::string("a\0b", 3)}},
      {"top", {"", "top"}},
      {std::string("a\0bc\0d", 6), {"", "a", std::string("a\0bc", 4), std::string("a\0bc\0d", 6)}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    Analyzer facet = Analyzer::build(FacetTokenizer{});
    std::vector<std::string> got;
    facet.token_stream(c.encoded).process([&](const Token& t) {
      got.push_back(t.text);
      EXPECT_EQ(t.position, Token::kNoPosition);  // the facet tokenizer leaves positions alone
    });
    EXPECT_EQ(got, c.expected);
  }
}

// Stems need not be words, as citi and movi show, and an empty word stays empty.
TEST(Stemmer, EnglishPorter2Examples) {
  Stemmer stemmer(StemmerLanguage::English);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"running", "run"}, {"cities", "citi"},         {"movies", "movi"},
      {"good", "good"},   {"generously", "generous"}, {"", ""},
  };
  for (const auto& [word, stem] : cases) {
    std::string w = word;
    stemmer.stem(w);
    EXPECT_EQ(w, stem) << word;
  }
}

// Field numbers follow the order of the add_field calls: body is 0, stored_only 1, odd 2 and count
// 3.
TEST(FieldAnalyzer, LookupAndErrors) {
  TextOptions indexed;
  indexed.indexing = TextFieldIndexing{RecordOption::Basic, true, "whitespace"};
  TextOptions unknown;
  // Naming an unregistered tokenizer does not stop the schema from being built; it surfaces when
  // the field's analyzer is looked up.
  unknown.indexing = TextFieldIndexing{RecordOption::Basic, true, "nope"};
  SchemaBuilder builder;
  (void)builder.add_field({"body", FieldType::text(indexed)});
  (void)builder.add_field({"stored_only", FieldType::text(TextOptions{})});
  (void)builder.add_field({"odd", FieldType::text(unknown)});
  (void)builder.add_field({"count", FieldType::u64(NumericOptions{})});
  const Schema schema = std::move(builder).build();
  const TokenizerManager registry = TokenizerManager::with_defaults();

  auto found = get_field_entry_tokenizer(schema, registry, 0);
  ASSERT_TRUE(found.ok());
  // The capital A survives, which tells the whitespace analyzer from the default one.
  EXPECT_EQ(tokens_of(*found, "A b"), (std::vector<Tok>{{"A", 0, 1, 0}, {"b", 2, 3, 1}}));

  EXPECT_EQ(get_field_entry_tokenizer(schema, registry, 3).error().display(),
            "Schema error: '\"count\" is not a text field.'");
  EXPECT_EQ(
      get_field_entry_tokenizer(schema, registry, 1).error().display(),
      "An invalid argument was passed: 'No indexing options set for field " + schema.get_field_entry(1).debug() + "'");
  EXPECT_EQ(get_field_entry_tokenizer(schema, registry, 2).error().display(),
            "An invalid argument was passed: 'No Tokenizer found for field " + schema.get_field_entry(2).debug() + "'");
  // The comparisons above take their expected text from the same debug call, so this checks
  // separately that it names the field.
  EXPECT_NE(schema.get_field_entry(2).debug().find("\"odd\""), std::string::npos);
}

}  // namespace
}  // namespace sorvane
