/*
 * Checks the byte form of stored values and documents in both directions. Tables of literal bytes
 * pin the format and the error texts, so a change made to writer and reader alike still shows up;
 * seeded random documents then have to survive writing, reading and writing again. Single values
 * go through the helpers serialize and read_one, while the document tests call the library
 * directly with a schema that mixes stored and unstored fields. Each read is given a store
 * version, which changes how a date's integer is scaled.
 */
#include "sorvane/schema/stored_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sorvane/schema/schema.h"

namespace sorvane {
namespace {

using Bytes = std::vector<uint8_t>;

// A failed write is recorded but does not end the test: the bytes written so far are returned, and
// the caller's comparison then fails as well.
Bytes serialize(const OwnedValue& value) {
  Bytes out;
  EXPECT_TRUE(serialize_stored_value(value.as_view(), out).ok());
  return out;
}

// Reads the code byte first, then the payload that the code calls for, both from the same cursor.
// Bytes left over after the value are not reported, so a test that cares about them needs its own
// cursor.
DeResult<OwnedValue> read_one(const Bytes& bytes, uint32_t version = 2) {
  std::span<const uint8_t> cursor = bytes;
  SORVANE_ASSIGN_OR_RETURN(auto type, read_stored_value_type(cursor, version));
  return read_stored_value(cursor, type, version);
}

// One token covering the whole text "ab". Its JSON is short enough for a one-byte length, which
// ValueBytes relies on.
PreTokenizedString pre_tokenized() { return PreTokenizedString{"ab", {Token{0, 2, 0, "ab", 1}}}; }

// Each row is checked both ways: the value must give exactly these bytes, and the bytes must give
// back the value.
TEST(StoredDocument, ValueBytes) {
  Ipv6Addr localhost{};
  localhost[15] = 1;
  // 0x48 0x81 is the count 200. A VInt holds seven bits per byte, lowest first, and the high bit
  // marks the last byte: 0x48 is 72, 0x81 adds 1 x 128.
  Bytes many = {0x0C, 0x48, 0x81};
  OwnedValue::Array many_values;
  for (int i = 0; i < 200; ++i) {
    many_values.push_back(OwnedValue(uint64_t{7}));
    many.insert(many.end(), {0x01, 7, 0, 0, 0, 0, 0, 0, 0});
  }
  const std::string pre_json = pre_tokenized().to_compact_json();
  // One array item, code 7 with extended byte 0, then the JSON length with the end bit set. Inside
  // an array the tokens are kept, unlike at the top level of a document.
  Bytes pre_in_array = {0x0C, 0x81, 0x07, 0x00, static_cast<uint8_t>(0x80 | pre_json.size())};
  pre_in_array.insert(pre_in_array.end(), pre_json.begin(), pre_json.end());
  // The single length byte built above is right only below 128; a longer JSON text would need a
  // second VInt byte.
  ASSERT_LT(pre_json.size(), 128u);

  struct Case {
    const char* name;
    OwnedValue value;
    Bytes bytes;
  };
  // For the floats, 1.0 has the bits 0x3FF0000000000000; setting the sign bit gives
  // 0xBFF0000000000000, whose low byte comes first here. The bits of -1.0 are all inverted, giving
  // 0x400FFFFFFFFFFFFF. The two zeros get different images, so the sign of zero is kept.
  const Case cases[] = {
      {"null", OwnedValue(), {0x0B}},
      {"empty text", OwnedValue(std::string()), {0x00, 0x80}},
      {"abc", OwnedValue(std::string("abc")), {0x00, 0x83, 0x61, 0x62, 0x63}},
      {"u64 1", OwnedValue(uint64_t{1}), {0x01, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"i64 -1", OwnedValue(int64_t{-1}), {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"f64 1.0", OwnedValue(1.0), {0x06, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
      {"f64 -1.0", OwnedValue(-1.0), {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x40}},
      {"f64 0.0", OwnedValue(0.0), {0x06, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"f64 -0.0", OwnedValue(-0.0), {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"bool true", OwnedValue(true), {0x09, 0x01}},
      {"bool false", OwnedValue(false), {0x09, 0x00}},
      {"::1", OwnedValue(localhost), {0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"date", OwnedValue(DateTime{-2}), {0x05, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"facet", OwnedValue(OwnedValue::Facet{std::string("a\0b", 3)}), {0x03, 0x83, 'a', 0, 'b'}},
      {"bytes", OwnedValue(OwnedValue::Bytes{"\x01\x02"}), {0x04, 0x82, 1, 2}},
      {"empty array", OwnedValue(OwnedValue::Array{}), {0x0C, 0x80}},
      {"empty object", OwnedValue(OwnedValue::Object{}), {0x0D, 0x80}},
      {"{a: 1}",
       OwnedValue(OwnedValue::Object{{"a", OwnedValue(uint64_t{1})}}),
       {0x0D, 0x82, 0x00, 0x81, 0x61, 0x01, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"{k: 5}",
       OwnedValue(OwnedValue::Object{{"k", OwnedValue(uint64_t{5})}}),
       {0x0D, 0x82, 0x00, 0x81, 0x6B, 0x01, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"200 u64", OwnedValue(many_values), many},
      {"pre-tokenized in array", OwnedValue(OwnedValue::Array{OwnedValue(pre_tokenized())}), pre_in_array},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize(c.value), c.bytes) << c.name;
    auto back = read_one(c.bytes);
    // Must be fatal, because the checks below dereference the result.
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().display();
    if (c.value.kind() == OwnedValue::Kind::F64) {
      // -0.0 == 0.0: compare the bits.
      EXPECT_EQ(std::bit_cast<uint64_t>(*back->get_if<double>()), std::bit_cast<uint64_t>(*c.value.get_if<double>()))
          << c.name;
    } else {
      EXPECT_EQ(*back, c.value) << c.name;
    }
  }
}

// Field ids follow the order of the add_field calls, so the byte tables depend on this order: the
// stored text must stay field 3.
Schema test_schema() {
  SchemaBuilder builder;
  // Fields 0-2 not stored, 3 a stored text, 4 a stored u64.
  for (const char* name : {"f0", "f1", "f2"}) (void)builder.add_field({name, FieldType::text(TextOptions{})});
  TextOptions text;
  text.stored = true;
  NumericOptions number;
  number.stored = true;
  (void)builder.add_field({"stored_text", FieldType::text(text)});
  (void)builder.add_field({"stored_u64", FieldType::u64(number)});
  return std::move(builder).build();
}

// In the rows with a value, 0x81 is the count 1, the next four bytes are field id 3, and then come
// code 0, the length byte 0x82 and "ab". Unstored entries must not be counted either: a document
// holding only those is the single byte 0x80.
TEST(StoredDocument, DocumentBytes) {
  const Schema schema = test_schema();
  struct Case {
    const char* name;
    DefaultDocument doc;
    Bytes bytes;
  };
  DefaultDocument none;
  none.add_text(0, "not stored");
  DefaultDocument ab;
  ab.add_text(1, "skip");
  ab.add_text(3, "ab");
  DefaultDocument pre;
  // The pre-tokenized value is first added to the document, and the result is then attached to
  // field 3. The expected bytes equal those of the plain text row.
  pre.add_field_value(3, pre.add_pre_tokenized(pre_tokenized()));
  const Case cases[] = {
      {"no stored field", DefaultDocument(), {0x80}},
      {"only unstored", std::move(none), {0x80}},
      {"field 3 ab", std::move(ab), {0x81, 0x03, 0x00, 0x00, 0x00, 0x00, 0x82, 0x61, 0x62}},
      {"top-level pre-tokenized is its text", std::move(pre), {0x81, 0x03, 0, 0, 0, 0x00, 0x82, 0x61, 0x62}},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(serialize_stored_document(c.doc, schema, out).ok()) << c.name;
    EXPECT_EQ(out, c.bytes) << c.name;
  }
}

// Covers bad codes, bad payloads and input that ends too early. The error texts are compared in
// full, so rewording one in the reader fails here.
TEST(StoredDocument, DecodeErrors) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t version;
    std::string display;
  };
  // The array count 7F 7F 7F 7F 8F is four groups of seven set bits plus 15 x 2^28, or
  // 4,294,967,295, with no items behind it. In the bad UTF-8 row, 0xC3 opens a two-byte sequence
  // that 0x28 cannot continue. The version 1 date is the largest i64, which overflows when
  // microseconds are multiplied by 1,000.
  const Case cases[] = {
      {"key of code 1",
       {0x0D, 0x82, 0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0x0B},
       2,
       "Type Mismatch: Expected String but found U64"},
      {"extended code 1",
       {0x07, 0x01},
       2,
       "The value could not be read: No extended field type is associated with code 1"},
      {"code 14", {0x0E}, 2, "The value could not be read: No field type is associated with code 14"},
      {"bool 2", {0x09, 0x02}, 2, "The value could not be read: invalid bool value on deserialization, data corrupted"},
      {"no code", {}, 2, "The value could not be read: failed to fill whole buffer"},
      {"short u64", {0x01, 1, 2, 3}, 2, "The value could not be read: failed to fill whole buffer"},
      {"short ip", {0x0A, 1, 2, 3}, 2, "The value could not be read: failed to fill whole buffer"},
      {"cut length", {0x00, 0x01}, 2, "The value could not be read: Reach end of buffer while reading VInt"},
      {"text past end", {0x00, 0x85, 'a'}, 2, "The value could not be read: failed to fill whole buffer"},
      {"bad UTF-8", {0x00, 0x82, 0xC3, 0x28}, 2, "The value could not be read: stream did not contain valid UTF-8"},
      {"bad pre-tokenized",
       {0x07, 0x00, 0x82, '{', '}'},
       2,
       "The value could not be read: Failed to parse string data as PreTokenizedString."},
      {"array count past end",
       {0x0C, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F},
       2,
       "The value could not be read: failed to fill whole buffer"},
      {"odd object count",
       {0x0D, 0x81, 0x00, 0x80},
       2,
       "The value could not be read: object with an odd number of items"},
      {"version-1 date overflows",
       {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       1,
       "The value could not be read: date out of range"},
  };
  for (const Case& c : cases) {
    auto r = read_one(c.bytes, c.version);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.display) << c.name;
  }
}

// The same bytes hold 0x03E8, or 1,000. Version 1 takes that as microseconds and yields 1,000,000
// ns; version 2 takes it as nanoseconds unchanged.
TEST(StoredDocument, DatesByStoreVersion) {
  const Bytes date = {0x05, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};  // 1,000
  EXPECT_EQ(*read_one(date, 1), OwnedValue(DateTime{1'000'000}));
  EXPECT_EQ(*read_one(date, 2), OwnedValue(DateTime{1'000}));
}

TEST(StoredDocument, JsonObjectCode) {
  // Members come out in key order, the later of two equal keys kept; the
  // bytes after the closing brace stay for the next value.
  const std::string json = R"({"b": 1, "a": {"x": "}"}, "b": 2})";
  // Code 8 has no length in front, so the reader must find the end of the object itself. The "}"
  // inside the string is there to catch a reader that merely looks for closing braces.
  Bytes bytes = {0x08};
  bytes.insert(bytes.end(), json.begin(), json.end());
  bytes.push_back(0x0B);
  std::span<const uint8_t> cursor = bytes;
  auto type = read_stored_value_type(cursor, 2);
  ASSERT_TRUE(type.ok());
  auto value = read_stored_value(cursor, *type, 2);
  ASSERT_TRUE(value.ok()) << value.error().display();
  // The member b comes back as an i64, although 2 would also fit a u64.
  EXPECT_EQ(*value,
            OwnedValue(OwnedValue::Object{{"a", OwnedValue(OwnedValue::Object{{"x", OwnedValue(std::string("}"))}})},
                                          {"b", OwnedValue(int64_t{2})}}));
  // Just the null code 0x0B may remain; fewer bytes would mean the reader ran past the object.
  EXPECT_EQ(cursor.size(), 1u);
  // An array, an object cut short and text that is not JSON. Just the kind of error is checked
  // here, not its wording.
  for (std::string bad : {"[1]", "{\"a\":", "nope"}) {
    Bytes b = {0x08};
    b.insert(b.end(), bad.begin(), bad.end());
    auto r = read_one(b);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(std::holds_alternative<DeserializeError::Custom>(r.error().variant)) << bad;
  }
}

// The same kinds of damage at document level, where errors arrive wrapped in an EngineError and
// have to be unwrapped before their text is compared.
TEST(StoredDocument, DocumentReadErrors) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string display;
  };
  // In the last row the id bytes 00 00 01 00 are 65,536 in little-endian order, one more than 16
  // bits hold. A complete null value follows, so the id is the only thing wrong.
  const Case cases[] = {
      {"count cut", {0x01}, "The value could not be read: Reach end of buffer while reading VInt"},
      {"field id cut", {0x81, 0x03, 0x00}, "The value could not be read: failed to fill whole buffer"},
      {"value missing", {0x81, 0x03, 0, 0, 0}, "The value could not be read: failed to fill whole buffer"},
      {"field id too large", {0x81, 0x00, 0x00, 0x01, 0x00, 0x0B}, "support only up to u16::MAX field ids"},
  };
  for (const Case& c : cases) {
    auto r = deserialize_stored_document(c.bytes, 2);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), EngineError::Kind::DeserializeError) << c.name;
    EXPECT_EQ(r.error().deserialize()->display(), c.display) << c.name;
  }
  auto empty = deserialize_stored_document(Bytes{0x80}, 2);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entries().empty());
}

TEST(StoredDocument, DeepNestingIsRefused) {
  Bytes deep;
  // Each pair opens an array with one item, 100,000 levels against a limit of 1,000. The null
  // pushed afterwards completes the innermost array, so depth is the only reason to refuse.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x0C, 0x81});
  deep.push_back(0x0B);
  auto r = read_one(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "The value could not be read: values nested too deeply");
}

// Random values of every kind, nested.
class ValueGenerator {
 public:
  explicit ValueGenerator(uint32_t seed) : rng_(seed) {}

  // Containers are cases 11 and 12, which can be drawn only at depths 0 to 2. From depth 3 on,
  // pick(11) yields 0 to 10, so the recursion ends there.
  OwnedValue value(int depth) {
    const int kinds = depth < 3 ? 13 : 11;
    switch (pick(kinds)) {
      case 0: return OwnedValue();
      case 1: return OwnedValue(text());
      case 2: return OwnedValue(PreTokenizedString{text(), {Token{pick(9), pick(9), pick(9), text(), 1}}});
      case 3: return OwnedValue(static_cast<uint64_t>(rng_()));
      case 4: return OwnedValue(static_cast<int64_t>(rng_()));
      case 5: {
        const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), 1e308, -3.5};
        // The second form shifts 32 random bits to positions 12 to 43 and sets bit 0. Sign and
        // exponent stay zero, so the result is a tiny positive subnormal and can be neither zero
        // nor NaN.
        return OwnedValue(pick(2) ? specials[pick(5)] : std::bit_cast<double>(uint64_t{rng_()} << 12 | 1));
      }
      case 6: return OwnedValue(pick(2) == 1);
      case 7: return OwnedValue(DateTime{static_cast<int64_t>(rng_())});
      case 8: return OwnedValue(OwnedValue::Facet{text()});
      case 9: {
        std::string b;
        for (size_t i = pick(20); i > 0; --i) b.push_back(static_cast<char>(rng_()));
        return OwnedValue(OwnedValue::Bytes{b});
      }
      case 10: {
        Ipv6Addr a;
        for (auto& o : a) o = static_cast<uint8_t>(rng_());
        return OwnedValue(a);
      }
      case 11: {
        OwnedValue::Array a;
        for (size_t i = pick(5); i > 0; --i) a.push_back(value(depth + 1));
        return OwnedValue(std::move(a));
      }
      default: {
        OwnedValue::Object o;
        // text() may return the same key twice, even an empty one. The round trip expects such
        // entries to come back in place, not merged.
        for (size_t i = pick(5); i > 0; --i) o.emplace_back(text(), value(depth + 1));
        return OwnedValue(std::move(o));
      }
    }
  }

 private:
  // Gives 0 to n - 1, so n must not be zero.
  size_t pick(size_t n) { return rng_() % n; }
  std::string text() {
    // The pieces take one, two, four or six bytes in UTF-8, so byte lengths differ from character
    // counts.
    static const char* const pieces[] = {"a", "é", "日本", "😀", " ", "z"};
    std::string s;
    for (size_t i = pick(6); i > 0; --i) s += pieces[pick(6)];
    return s;
  }
  // Each draw advances this state, so adding or removing one changes the values that follow, even
  // with the same seed.
  std::mt19937 rng_;
};

TEST(StoredDocument, RandomDocumentsRoundTrip) {
  SchemaBuilder builder;
  for (int i = 0; i < 6; ++i) {
    JsonObjectOptions options;
    // Field 5 is the unstored one; the skip in the loop below must name the same field.
    options.stored = i != 5;
    (void)builder.add_field({"f" + std::to_string(i), FieldType::json_object(options)});
  }
  const Schema schema = std::move(builder).build();
  ValueGenerator gen(42);
  for (int round = 0; round < 300; ++round) {
    DefaultDocument doc;
    std::vector<std::pair<uint32_t, OwnedValue>> expected;
    // Round 6, for example, adds fields 0, 5, 4, 3, 2, 1. Ids are therefore not sorted, and a
    // writer that reordered entries would be caught.
    for (int i = static_cast<int>(round % 7); i > 0; --i) {
      const uint32_t field = static_cast<uint32_t>((round + i) % 6);
      OwnedValue value = gen.value(0);
      doc.add_field_value(field, doc.add_value_view(value.as_view()));
      // The entry is already in the document at this point, but it must be missing from what is
      // read back.
      if (field == 5) continue;
      // A top-level pre-tokenized text is stored as its text.
      if (const auto* pre = value.get_if<PreTokenizedString>()) value = OwnedValue(pre->text);
      expected.emplace_back(field, std::move(value));
    }
    Bytes bytes;
    ASSERT_TRUE(serialize_stored_document(doc, schema, bytes).ok());
    auto back = read_stored_document(bytes, 2);
    ASSERT_TRUE(back.ok()) << back.error().display();
    ASSERT_EQ(back->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*back)[i].first, expected[i].first);
      // Compare through the bytes, so -0.0 and 0.0 stay apart.
      EXPECT_EQ(serialize((*back)[i].second), serialize(expected[i].second)) << round;
    }
    // Through an in-memory document and out again: the same bytes.
    auto doc2 = deserialize_stored_document(bytes, 2);
    ASSERT_TRUE(doc2.ok());
    Bytes again;
    ASSERT_TRUE(serialize_stored_document(*doc2, schema, again).ok());
    // Exact equality is possible because the first write has already reduced top-level
    // pre-tokenized texts to plain text.
    EXPECT_EQ(again, bytes);
  }
}

}  // namespace
}  // namespace sorvane
