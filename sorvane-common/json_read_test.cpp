/*
 * Pins the results and exact error texts of the typed JSON readers by running small sample types
 * through them. Each sample type declares a read_json overload, and text_error turns a parse into
 * "ok" or its message, so many tests are tables of input and expected result. On text the column
 * is part of the expectation: it shows how far the reader had got, so a changed order of checks
 * shows up as a changed column. Later tests repeat the readings on DOM values, whose errors have
 * no position, and try a hand-written reader that holds members back.
 */
#include "sorvane-common/json_read.h"

#include <string>

#include <gtest/gtest.h>

#include "sorvane-common/json.h"

namespace sorvane {
namespace {

// Small records shaped like the ones the index and settings readers use.

enum class RecordOption { Basic, WithFreqs, WithFreqsAndPositions };
// The position of a name is cast to RecordOption below, so this order must match the enumerators:
// "freq" is index 1, which is WithFreqs.
constexpr std::string_view kRecordNames[] = {"basic", "freq", "position"};

// The templates in json_read.h find this overload by argument-dependent lookup, so it has to be in
// the same namespace as its type.
Result<void> read_json(JsonReader& r, RecordOption& out) {
  SORVANE_ASSIGN_OR_RETURN(auto i, read_unit_variant(r, kRecordNames));
  out = static_cast<RecordOption>(i);
  return ok();
}

// The initial values count as defaults: a default_field that is absent leaves its member
// untouched.
struct NumericOptions {
  bool indexed = false;
  // Absent and null both end as no value here.
  std::optional<bool> fieldnorms;
  bool fast = false;
  bool stored = false;
  bool coerce = false;
};

// The list order is the order of the positional form: `[true,null,false,true]` sets indexed,
// fieldnorms, fast and stored, and leaves coerce at false. The name given here, not the C++ type
// name, appears in the error texts.
Result<void> read_json(JsonReader& r, NumericOptions& o) {
  return read_record(
      r, "NumericOptionsDeser",
      {required_field("indexed", o.indexed), default_field("fieldnorms", o.fieldnorms), default_field("fast", o.fast),
       required_field("stored", o.stored), default_field("coerce", o.coerce)});
}

// With a single member, this record brings out the singular "1 element" in length errors.
struct FacetOptions {
  bool stored = false;
};

Result<void> read_json(JsonReader& r, FacetOptions& o) {
  return read_record(r, "FacetOptions", {required_field("stored", o.stored)});
}

struct Coords {
  double x = 0;
  double y = 0;
};

Result<void> read_json(JsonReader& r, Coords& c) {
  return read_record(r, "Coords", {required_field("x", c.x), required_field("y", c.y)});
}

struct Item {
  std::string path;
  std::vector<Coords> points;
};

Result<void> read_json(JsonReader& r, Item& it) {
  JsonField path = required_field("path", it.path);
  // required_field has no parameter for an alias, so it is set on the finished field before the
  // list is built.
  path.alias = "file_path";
  return read_record(r, "Item", {path, default_field("points", it.points)});
}

// Reads T from text and gives "ok" or the error text.
template <class T>
std::string text_error(std::string_view text) {
  // The text entry point also demands that nothing but white space follows the value, so trailing
  // characters are caught by every table that uses this.
  auto v = read_json_text<T>(text);
  return v ? "ok" : v.error();
}

struct Case {
  std::string text;
  std::string result;
};

TEST(JsonRecord, ObjectForm) {
  // A missing member is noticed once the object has closed: `{"indexed":true}` is 16 bytes long,
  // hence column 16. A duplicate is noticed after the second key and its colon but before the
  // value, hence column 40. Keys compare exactly, so `Indexed` is skipped as unknown and indexed
  // counts as missing.
  const Case cases[] = {
      {R"({"indexed":true,"stored":false})", "ok"},
      {R"({"stored":false,"indexed":true,"extra":[1,{"x":null}],"fast":true})", "ok"},
      {R"({})", "missing field `indexed` at line 1 column 2"},
      {R"({"indexed":true})", "missing field `stored` at line 1 column 16"},
      {R"({"fast":true})", "missing field `indexed` at line 1 column 13"},
      {R"({"stored":false,"indexed":true,"stored":true})", "duplicate field `stored` at line 1 column 40"},
      {R"({"stored":1,"indexed":true})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"stored":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 15"},
      {R"({"stored":[true]})", "invalid type: sequence, expected a boolean at line 1 column 10"},
      {R"({"stored":null})", "invalid type: null, expected a boolean at line 1 column 14"},
      {R"({"indexed":true,"stored":true,"fieldnorms":null})", "ok"},
      {R"({"Indexed":true,"stored":true})", "missing field `indexed` at line 1 column 30"},
      {R"(5)", "invalid type: integer `5`, expected struct NumericOptionsDeser at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct NumericOptionsDeser at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct NumericOptionsDeser at line 1 column 4"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct NumericOptionsDeser at line 1 column 3"},
      {R"({"indexed":true,"stored":true} x)", "trailing characters at line 1 column 32"},
      {R"({"indexed":true,"stored":true}
   )",
       "ok"},
  };
  // The input is streamed into the assertion so that a failure names its row.
  for (const auto& c : cases) EXPECT_EQ(text_error<NumericOptions>(c.text), c.result) << c.text;

  auto o = read_json_text<NumericOptions>(R"({"indexed":true,"stored":false,"fieldnorms":false})");
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->indexed);
  // Holds only when a value is present and false; an empty optional would not compare equal.
  EXPECT_EQ(o->fieldnorms, false);
  EXPECT_FALSE(o->stored);
  EXPECT_FALSE(o->coerce);
}

TEST(JsonRecord, PositionalForm) {
  // `[true]` fails although the two members after the first may be left off, because stored, the
  // fourth, is required. Six values are counted to the end before the length error. With a comma
  // after the sixth, the syntax error is met during that count and wins.
  const Case cases[] = {
      {R"([true,null,false,true])", "ok"},
      {R"([true,null,false,true,false])", "ok"},
      {R"([true])", "invalid length 1, expected struct NumericOptionsDeser with 5 elements at line 1 column 6"},
      {R"([])", "invalid length 0, expected struct NumericOptionsDeser with 5 elements at line 1 column 2"},
      {R"([true,null,false,true,false,1])", "invalid length 6, expected 5 elements in sequence at line 1 column 30"},
      {R"([true,null,false,true,false,1,])", "trailing comma at line 1 column 31"},
      {R"([true,1])", "invalid type: integer `1`, expected a boolean at line 1 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<NumericOptions>(c.text), c.result) << c.text;

  EXPECT_EQ(text_error<FacetOptions>("[]"),
            "invalid length 0, expected struct FacetOptions with 1 element at line 1 column 2");
  EXPECT_EQ(text_error<FacetOptions>("[true,false]"),
            "invalid length 2, expected 1 element in sequence at line 1 column 12");
  // The integer 10 is accepted for a double, and a record without defaults reads from an array as
  // well.
  auto c = read_json_text<Coords>("[10, 20.5]");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->x, 10.0);
  EXPECT_EQ(c->y, 20.5);
}

// A record whose optional member may be left out of an object but must be
// present in the positional form.
struct Meta {
  std::uint64_t opstamp = 0;
  std::optional<std::string> payload;
};

// optional_field differs from default_field only in its positional_default of false. That is what
// makes `[3]` fail below, while an object without payload is accepted.
Result<void> read_json(JsonReader& r, Meta& m) {
  return read_record(r, "Meta", {required_field("opstamp", m.opstamp), optional_field("payload", m.payload)});
}

TEST(JsonRecord, OptionalMembersAreRequiredInPositionalForm) {
  const Case cases[] = {
      {R"({"opstamp":3})", "ok"},
      {R"({"opstamp":3,"payload":null})", "ok"},
      {R"([3,null])", "ok"},
      {R"([3,"p"])", "ok"},
      {R"([3])", "invalid length 1, expected struct Meta with 2 elements at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Meta>(c.text), c.result) << c.text;
}

TEST(JsonRecord, NestedRecordsListsAndAliases) {
  // The members come in reverse order, the alias stands in for path, and the list mixes both
  // record forms: an object first, then an array.
  auto it = read_json_text<Item>(R"({"points":[{"x":1,"y":2},[3,4]],"file_path":"/a"})");
  ASSERT_TRUE(it) << it.error();
  EXPECT_EQ(it->path, "/a");
  ASSERT_EQ(it->points.size(), 2u);
  EXPECT_EQ(it->points[1].y, 4.0);

  // The repeated key in the first row is `file_path`, yet the message names `path`. In the second
  // row the inner record reports its own missing member, at the inner closing brace in column 30.
  const Case cases[] = {
      {R"({"path":"/a","file_path":"/b"})", "duplicate field `path` at line 1 column 25"},
      {R"({"path":"/a","points":[{"x":1}]})", "missing field `y` at line 1 column 30"},
      {R"({"path":"/a","points":{}})", "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"path":"/a","points":[{"x":1,"y":"2"}]})", "invalid type: string \"2\", expected f64 at line 1 column 37"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Item>(c.text), c.result) << c.text;
}

TEST(JsonScalars, RangesAndKinds) {
  // An integer outside the range is an invalid value; anything that is not an integer is an
  // invalid type. The written form decides: `1e2` is whole but reads as the float 100.0. The list
  // is refused before any byte of it is taken, hence column 0.
  const Case cases[] = {
      {"255", "ok"},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected u8 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
      {"\"1\"", "invalid type: string \"1\", expected u8 at line 1 column 3"},
      {"[1]", "invalid type: sequence, expected u8 at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<std::uint8_t>(c.text), c.result) << c.text;

  EXPECT_EQ(text_error<std::uint32_t>("4294967295"), "ok");
  EXPECT_EQ(text_error<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(*read_json_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  // 2^64 no longer fits an unsigned 64-bit integer and arrives as a float, so the complaint is
  // about the type and not the range.
  EXPECT_EQ(text_error<std::uint64_t>("18446744073709551616"),
            "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 20");
  EXPECT_EQ(*read_json_text<std::int64_t>("-9223372036854775808"), INT64_MIN);
  // 2^63 still fits an unsigned integer, so unlike the case above this is a range error.
  EXPECT_EQ(text_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(*read_json_text<double>("-2"), -2.0);
  // Both sides round to 2^64, the nearest double, so the comparison is exact.
  EXPECT_EQ(*read_json_text<double>("18446744073709551615"), 18446744073709551615.0);
  EXPECT_EQ(text_error<double>("null"), "invalid type: null, expected f64 at line 1 column 4");
  EXPECT_EQ(text_error<bool>("0"), "invalid type: integer `0`, expected a boolean at line 1 column 1");
  EXPECT_EQ(text_error<std::string>("{}"), "invalid type: map, expected a string at line 1 column 0");
  EXPECT_EQ(*read_json_text<std::string>("\"a\\nb\""), "a\nb");

  EXPECT_EQ(read_json_text<std::optional<std::uint64_t>>("null")->has_value(), false);
  EXPECT_EQ(read_json_text<std::optional<std::uint64_t>>("3")->value(), 3u);
  // The second element ends the read, and `["a",1` is six bytes long.
  EXPECT_EQ(text_error<std::vector<std::string>>("[\"a\",1]"),
            "invalid type: integer `1`, expected a string at line 1 column 6");
  EXPECT_EQ(read_json_text<std::vector<std::string>>("[]")->size(), 0u);
}

TEST(JsonEnum, UnitVariantsByName) {
  // A map is taken whole before it is judged, so its errors stand at its end: `{"basic":1}` gives
  // column 11 even though the offending 1 comes earlier. The bare `8` is consumed before its error
  // is made, while `[]` is refused unread at column 0.
  const Case cases[] = {
      {R"("freq")", "ok"},
      {R"({"position":null})", "ok"},
      {R"({"position":{}})", "ok"},
      {R"("bm25")", "unknown variant `bm25`, expected one of `basic`, `freq`, `position` at line 1 column 6"},
      {R"({"bm25":null})", "unknown variant `bm25`, expected one of `basic`, `freq`, `position` at line 1 column 13"},
      {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
      {R"({"basic":null,"freq":null})", "invalid value: map, expected map with a single key at line 1 column 26"},
      {R"({"basic":1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"({"basic":{"a":1}})", "invalid type: map, expected unit at line 1 column 17"},
      {R"(8)", "invalid type: integer `8`, expected string or map at line 1 column 1"},
      {R"([])", "invalid type: sequence, expected string or map at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<RecordOption>(c.text), c.result) << c.text;
  // "position" is index 2, the third enumerator.
  EXPECT_EQ(*read_json_text<RecordOption>(R"({"position":{}})"), RecordOption::WithFreqsAndPositions);

  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  // One name stands alone and two are joined by "or"; the three names in the table above use the
  // "one of" wording.
  EXPECT_EQ(unknown_variant_text("x", one), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant_text("x", two), "unknown variant `x`, expected `a` or `b`");
}

// The fast option: a flag, or an object holding "with_tokenizer".
struct FastOption {
  bool enabled = false;
  std::optional<std::string> tokenizer;
};

// Both attempts read into locals and assign to out only after they succeed, so a failed attempt
// leaves nothing behind in the target. The lambdas may refer to these locals because read_untagged
// runs them before it returns.
Result<void> read_json(JsonReader& r, FastOption& out) {
  bool flag = false;
  std::string tokenizer;
  return read_untagged(
      r, "data did not match any variant of untagged enum FastFieldTextOptions",
      {[&](JsonReader& v) -> Result<void> {
         if (auto s = read_json(v, flag); !s) return s;
         out = {flag, std::nullopt};
         return ok();
       },
       [&](JsonReader& v) -> Result<void> {
         if (auto s = read_record(v, "EnabledWithTokenizer", {required_field("with_tokenizer", tokenizer)}); !s) {
           return s;
         }
         // There is no flag in this form: naming a tokenizer is what enables the option.
         out = {true, tokenizer};
         return ok();
       }});
}

TEST(JsonUntagged, TriesEachReadingInOrder) {
  constexpr std::string_view kNoMatch = "data did not match any variant of untagged enum FastFieldTextOptions";
  // When both attempts fail, their own errors are dropped and the fixed message stands at the end
  // of the value. The row with the repeated key therefore reports column 43, its full length, and
  // says nothing of a duplicate. The trailing comma keeps its own error because it stops the
  // capture before an attempt runs.
  const Case cases[] = {
      {R"(true)", "ok"},
      {R"({"with_tokenizer":"raw","other":[1]})", "ok"},
      {R"("raw")", std::string(kNoMatch) + " at line 1 column 5"},
      {R"(null)", std::string(kNoMatch) + " at line 1 column 4"},
      {R"({})", std::string(kNoMatch) + " at line 1 column 2"},
      {R"({"with_tokenizer":"a","with_tokenizer":"b"})", std::string(kNoMatch) + " at line 1 column 43"},
      {R"({"with_tokenizer":"a",})", "trailing comma at line 1 column 23"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<FastOption>(c.text), c.result) << c.text;
  EXPECT_EQ(read_json_text<FastOption>(R"({"with_tokenizer":"raw"})")->tokenizer, "raw");
}

TEST(JsonValueReader, SameReadersWithoutPositions) {
  using nlohmann::json;
  // Gives "ok" or the error, as text_error does, but starts from a DOM value.
  auto value_error = [](const json& v) {
    auto o = read_json_value<NumericOptions>(v);
    return o ? std::string("ok") : o.error();
  };
  EXPECT_EQ(value_error(json{{"indexed", true}, {"stored", false}}), "ok");
  EXPECT_EQ(value_error(json{{"indexed", true}}), "missing field `stored`");
  EXPECT_EQ(value_error(json{{"indexed", 1}, {"stored", false}}), "invalid type: integer `1`, expected a boolean");
  // json::array states that an array is meant; a braced list of pairs that begin with strings, as
  // above, becomes an object.
  EXPECT_EQ(value_error(json::array({true})), "invalid length 1, expected struct NumericOptionsDeser with 5 elements");
  EXPECT_EQ(value_error(json("x")), "invalid type: string \"x\", expected struct NumericOptionsDeser");

  auto u8_error = [](const json& v) {
    auto o = read_json_value<std::uint8_t>(v);
    return o ? std::string("ok") : o.error();
  };
  // The library stores this int as a signed number, so the DOM reader has to present non-negative
  // values as unsigned for u8 to accept them.
  EXPECT_EQ(u8_error(json(255)), "ok");
  EXPECT_EQ(u8_error(json(256)), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(u8_error(json(-1)), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(u8_error(json(1.5)), "invalid type: floating point `1.5`, expected u8");
  EXPECT_EQ(u8_error(json()), "invalid type: null, expected u8");

  auto e = read_json_value<RecordOption>(json{{"freq", nullptr}});
  EXPECT_EQ(*e, RecordOption::WithFreqs);
  EXPECT_EQ(read_json_value<RecordOption>(json("x")).error(),
            "unknown variant `x`, expected one of `basic`, `freq`, `position`");
  // The flag attempt fails on an object and the record attempt on the missing with_tokenizer,
  // which leaves the fixed message.
  EXPECT_EQ(read_json_value<FastOption>(json::object()).error(),
            "data did not match any variant of untagged enum FastFieldTextOptions");

  // A value parsed from text, then filled in, then read as a record.
  auto parsed = parse_value(R"({"points":[[1,2]]})");
  ASSERT_TRUE(parsed);
  // Reading does not use up the DOM value, so it can be completed afterwards and read again.
  EXPECT_EQ(read_json_value<Item>(*parsed).error(), "missing field `path`");
  (*parsed)["path"] = "/p";
  auto item = read_json_value<Item>(*parsed);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->points[0].x, 1.0);
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// A field entry: "name" read at once, "type" and "options" held back until the
// object ends, then "options" read by the reader that "type" selects.
struct Entry {
  std::string name;
  // Index into the kTypes list of the reader: 0 fills facet and 1 fills numeric. The record that
  // is not selected keeps its defaults.
  std::size_t type = 0;
  FacetOptions facet;
  NumericOptions numeric;
};

// The loop only sorts members into slots, because "options" may come before the "type" that says
// how to read it. What read_record does on its own is spelled out here: unknown keys are skipped,
// duplicates refused, and missing members reported in a fixed order.
Result<void> read_json(JsonReader& r, Entry& e) {
  static constexpr std::string_view kTypes[] = {"facet", "u64"};
  if (auto s = r.begin_object(); !s) return s;
  // An empty optional means "not seen yet"; the duplicate and missing checks both rely on that.
  std::optional<std::string> name;
  std::optional<JsonCapture> type, options;
  std::string key;
  while (true) {
    SORVANE_ASSIGN_OR_RETURN(auto more, r.next_key(key));
    if (!more) break;
    // Points at the slot of a held-back member and is null for other keys, so "type" and "options"
    // share one duplicate check and one capture.
    std::optional<JsonCapture>* held = key == "type" ? &type : key == "options" ? &options : nullptr;
    if (key == "name") {
      if (name) return err(r.error(duplicate_field_text("name")));
      name.emplace();
      if (auto s = read_json(r, *name); !s) return s;
    } else if (held != nullptr) {
      // Checked before the second value is read, so the error stands right after the repeated key,
      // at column 32 in the table below.
      if (*held) return err(r.error(duplicate_field_text(key)));
      // Broken JSON inside a held-back value already fails here, as with `tru` below. A wrong type
      // or a missing member shows only when the capture is read.
      SORVANE_ASSIGN_OR_RETURN(auto c, r.capture());
      *held = c;
    } else if (auto s = r.skip_value(); !s) {
      return s;
    }
  }
  // By now the object has ended, so on text these errors stand at its closing brace.
  if (!name) return err(r.error(missing_field_text("name")));
  if (!type) return err(r.error(missing_field_text("type")));
  if (!options) return err(r.error(missing_field_text("options")));
  e.name = *name;
  // Has to come before "options" is read, since the index picks the target. The capture's reader
  // keeps the original positions: the unknown type `text` is reported at column 38, where that
  // string ends.
  SORVANE_ASSIGN_OR_RETURN(auto t, read_unit_variant(*type->reader(), kTypes));
  e.type = t;
  if (e.type == 0) return read_json(*options->reader(), e.facet);
  return read_json(*options->reader(), e.numeric);
}

TEST(JsonCapture, HeldBackMembersAreReadLaterWithTheirPositions) {
  // An empty "options" for u64 is reported at column 13, the end of that `{}`, although the error
  // arises only after the whole object has been read.
  const Case cases[] = {
      {R"({"options":{"stored":true},"x":[1],"name":"a","type":"facet"})", "ok"},
      {R"({"type":{"u64":null},"name":"a","options":{"indexed":true,"stored":true}})", "ok"},
      {R"({"options":{"stored":true,"stored":false},"name":"a","type":"facet"})",
       "duplicate field `stored` at line 1 column 35"},
      {R"({"options":{},"name":"a","type":"text"})",
       "unknown variant `text`, expected `facet` or `u64` at line 1 column 38"},
      {R"({"options":{},"name":"a","type":"u64"})", "missing field `indexed` at line 1 column 13"},
      {R"({"name":"a","type":"u64"})", "missing field `options` at line 1 column 25"},
      {R"({"name":"a","type":"u64","type":1})", "duplicate field `type` at line 1 column 32"},
      {R"({"options":{"stored":tru},"name":"a","type":"facet"})", "expected ident at line 1 column 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Entry>(c.text), c.result) << c.text;

  // A DOM object hands out its keys sorted, so "options" comes before "type" here and the
  // held-back path is used again.
  auto e = read_json_value<Entry>(
      nlohmann::json{{"name", "n"}, {"type", "u64"}, {"options", {{"indexed", true}, {"stored", false}}}});
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->type, 1u);
  EXPECT_TRUE(e->numeric.indexed);
}

}  // namespace
}  // namespace sorvane
