/*
 * Checks that the JSON form of a schema is read with the right defaults, refused with the right
 * messages, and written so that it reads back equal. The table tests splice a type and an options
 * fragment into a one-field schema through read_entry, so a case runs the whole path from array to
 * options record. Entry and array faults need whole texts and go straight to read_schema. The
 * round-trip test builds a schema in code, pins the compact text exactly, then reads both that
 * text and a pretty-printed one back.
 */
#include "sorvane/schema/schema_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane-common/json_read.h"

namespace sorvane {
namespace {

using ::testing::StartsWith;

// SORVANE_TRY leaves early with the reader's message, so a half-filled schema does not reach the
// caller.
Result<Schema> read_schema(std::string_view text) {
  Schema schema;
  SORVANE_TRY(read_json_text(text, [&](JsonReader& r) { return read_json(r, schema); }));
  return schema;
}

// One entry of the given type and options; the field read back.
Result<FieldType> read_entry(std::string_view type, std::string_view options) {
  // Both arguments are pasted in as raw JSON. A type name must therefore bring its own quotes,
  // which lets the tables also pass the number 8 or a map as the type.
  auto schema =
      read_schema(R"([{"name":"f","type":)" + std::string(type) + R"(,"options":)" + std::string(options) + "}]");
  if (!schema) return schema.take_err();
  return schema->get_field_entry(0).field_type;
}

std::string write_schema(const Schema& schema) {
  JsonWriter w(JsonStyle::Compact);
  write_json(w, schema);
  return w.take();
}

// Pins the value a key takes when it is left out. For numeric types a missing or null "fieldnorms"
// follows "indexed": {"indexed":true,"stored":false} gives indexed and fieldnorms true and the
// rest false, while the i64 case with "indexed" false gets fieldnorms false.
TEST(SchemaJson, DefaultsTable) {
  struct Case {
    std::string type;
    std::string options;
    FieldType expected;
  };
  // An empty "indexing" record still switches indexing on, with the defaults of TextFieldIndexing;
  // a null one, like a missing key, leaves the field unindexed.
  TextOptions indexed_text;
  indexed_text.indexing = TextFieldIndexing{};
  TextOptions fast_named;
  fast_named.fast = FastFieldTextOptions::with_tokenizer("raw");
  JsonObjectOptions json_plain;
  json_plain.stored = true;
  // Numeric initialisers list indexed, fieldnorms, fast, stored, coerce; ip_addr starts with fast
  // and stored instead. The f64 case is positional: [true,false,true,false] fills the first four
  // and leaves coerce false. A type or precision may be a string or a map with one key, as in
  // {"json_object":null}.
  const std::vector<Case> cases = {
      {R"("text")", "{}", FieldType::text(TextOptions{})},
      {R"("text")", R"({"indexing":{}})", FieldType::text(indexed_text)},
      {R"("text")", R"({"indexing":null,"bogus":[1,{"x":2}]})", FieldType::text(TextOptions{})},
      {R"("text")", R"({"fast":{"with_tokenizer":"raw","other":1}})", FieldType::text(fast_named)},
      {R"("u64")", R"({"indexed":true,"stored":false})", FieldType::u64({true, true, false, false, false})},
      {R"("u64")", R"({"indexed":true,"stored":false,"fieldnorms":null})",
       FieldType::u64({true, true, false, false, false})},
      {R"("i64")", R"({"indexed":false,"stored":true,"fast":true,"coerce":true})",
       FieldType::i64({false, false, true, true, true})},
      {R"("f64")", R"([true,false,true,false])", FieldType::f64({true, false, true, false, false})},
      {R"("bool")", R"({"indexed":false,"fieldnorms":true,"stored":false})",
       FieldType::boolean({false, true, false, false, false})},
      {R"("date")", R"({"indexed":true,"fieldnorms":false,"stored":true})",
       FieldType::date({true, false, false, true, DatePrecision::Seconds})},
      {R"("date")", R"({"indexed":true,"fieldnorms":false,"stored":true,"precision":{"milliseconds":null}})",
       FieldType::date({true, false, false, true, DatePrecision::Milliseconds})},
      {R"("facet")", R"({"stored":true})", FieldType::facet({true})},
      {R"("bytes")", R"({"indexed":true,"fast":false,"stored":false})", FieldType::bytes({true, true, false, false})},
      {R"("json_object")", R"({"stored":true,"fast":false})", FieldType::json_object(json_plain)},
      {R"({"json_object":null})", R"({"stored":false,"fast":false})", FieldType::json_object(JsonObjectOptions{})},
      {R"("ip_addr")", R"({"fieldnorms":false,"indexed":true,"stored":true,"fast":true})",
       FieldType::ip_addr({true, true, true, false})},
  };
  for (const Case& c : cases) {
    auto got = read_entry(c.type, c.options);
    // Stops the test here on failure, since a failed result has no value for the comparison below.
    ASSERT_TRUE(got.ok()) << c.type << " " << c.options << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.type << " " << c.options;
  }
}

// Pins which fault is reported. Where several required keys are absent, the first in the record's
// own order is named: an empty u64 record reports `indexed`, not `stored`.
TEST(SchemaJson, ErrorsTable) {
  struct Case {
    std::string type;
    std::string options;
    std::string error_start;
  };
  // When the value of "fast" fits none of its accepted forms, this one message replaces the
  // detail. That is why even a repeated "with_tokenizer" key gives it and not a duplicate-field
  // message.
  const std::string untagged = "data did not match any variant of untagged enum FastFieldTextOptions";
  // A date differs from a number here: its "fieldnorms" is required and may not be null.
  // Positional records fail both ways: [true] is too short for a u64, [true,false] too long for a
  // facet.
  const std::vector<Case> cases = {
      {R"("u64")", R"({"indexed":true})", "missing field `stored`"},
      {R"("u64")", R"({})", "missing field `indexed`"},
      {R"("u64")", R"({"indexed":1,"stored":false})", "invalid type: integer `1`, expected a boolean"},
      {R"("u64")", R"({"indexed":true,"indexed":true,"stored":false})", "duplicate field `indexed`"},
      {R"("date")", R"({"indexed":true,"stored":true})", "missing field `fieldnorms`"},
      {R"("date")", R"({"indexed":true,"fieldnorms":null,"stored":true})", "invalid type: null, expected a boolean"},
      {R"("bytes")", R"({"indexed":true,"stored":true})", "missing field `fast`"},
      {R"("json_object")", R"({"stored":true})", "missing field `fast`"},
      {R"("ip_addr")", R"({})", "missing field `fast`"},
      {R"("facet")", R"([])", "invalid length 0, expected struct FacetOptions with 1 element"},
      {R"("u64")", R"([true])", "invalid length 1, expected struct NumericOptionsDeser with 5 elements"},
      {R"("facet")", R"([true,false])", "invalid length 2, expected 1 element in sequence"},
      {R"("text")", R"("x")", "invalid type: string \"x\", expected struct TextOptions"},
      {R"("text")", R"({"fast":"raw"})", untagged},
      {R"("text")", R"({"fast":{}})", untagged},
      {R"("text")", R"({"fast":null})", untagged},
      {R"("text")", R"({"fast":{"with_tokenizer":"a","with_tokenizer":"b"}})", untagged},
      {R"("text")", R"({"indexing":{"record":"all"}})",
       "unknown variant `all`, expected one of `basic`, `freq`, `position`"},
      {R"("date")", R"({"indexed":true,"fieldnorms":true,"stored":true,"precision":"days"})",
       "unknown variant `days`, expected one of `seconds`, `milliseconds`, `microseconds`, `nanoseconds`"},
      {R"("string")", "{}",
       "unknown variant `string`, expected one of `text`, `u64`, `i64`, `f64`, `bool`, `date`, `facet`, "
       "`bytes`, `json_object`, `ip_addr`"},
      {"8", "{}", "invalid type: integer `8`, expected string or map"},
      {R"({})", "{}", "invalid value: map, expected map with a single key"},
      {R"({"text":null,"u64":null})", "{}", "invalid value: map, expected map with a single key"},
  };
  for (const Case& c : cases) {
    auto got = read_entry(c.type, c.options);
    ASSERT_FALSE(got.ok()) << c.type << " " << c.options;
    // Compares the start only, so anything that follows the message does not matter.
    EXPECT_THAT(got.error(), StartsWith(c.error_start)) << c.type << " " << c.options;
  }
}

// Covers faults above the options record: the outer value, the entry records, and the keys name,
// type and options. The last case has two well-formed entries and fails on the repeated name
// alone.
TEST(SchemaJson, EntryAndArrayErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({})", "invalid type: map, expected struct Schema"},
      {R"([1])", "invalid type: integer `1`, expected struct FieldEntry"},
      {R"([{"type":"text","options":{}}])", "missing field `name`"},
      {R"([{"name":"a","options":{}}])", "missing field `type`"},
      {R"([{"name":"a","type":"text"}])", "missing field `options`"},
      {R"([{"name":"a","name":"b","type":"text","options":{}}])", "duplicate field `name`"},
      {R"([{"name":"a","type":"text","type":"u64","options":{}}])", "duplicate field `type`"},
      {R"([{"name":5,"type":"text","options":{}}])", "invalid type: integer `5`, expected a string"},
      {R"([{"name":"a","type":"text","options":{}},{"name":"a","type":"u64","options":{"indexed":true,"stored":true}}])",
       "Field already exists in schema a"},
  };
  for (const auto& [text, error_start] : cases) {
    auto got = read_schema(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_THAT(got.error(), StartsWith(error_start)) << text;
  }
  // Options before type, unknown keys, and an empty array.
  auto schema = read_schema(R"([{"options":{"stored":true},"extra":{},"type":"facet","name":"tags"}])");
  // The type decides how options are parsed, yet here the options come first, so the reader cannot
  // settle them until the type is known.
  ASSERT_TRUE(schema.ok()) << schema.error();
  EXPECT_EQ(schema->get_field_entry(0), (FieldEntry{"tags", FieldType::facet({true})}));
  auto empty = read_schema(" [ ] ");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->num_fields(), 0u);
}

// Guards both directions: the literal fixes the written keys and their order, and the read-back
// shows that no option is lost, including those left out of the text.
TEST(SchemaJson, WrittenFormReadsBackEqual) {
  SchemaBuilder builder;
  TextOptions title;
  title.indexing = TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "stemmed_en"};
  title.stored = true;
  (void)builder.add_field({"title", FieldType::text(title)});
  TextOptions path;
  path.fast = FastFieldTextOptions::with_tokenizer("raw");
  path.coerce = true;
  (void)builder.add_field({"path", FieldType::text(path)});
  (void)builder.add_field({"usage", FieldType::i64({true, true, true, true, false})});
  (void)builder.add_field({"score", FieldType::f64({false, false, true, false, true})});
  (void)builder.add_field({"when", FieldType::date({true, true, true, false, DatePrecision::Microseconds})});
  (void)builder.add_field({"tags", FieldType::facet({false})});
  (void)builder.add_field({"raw", FieldType::bytes({false, false, true, true})});
  JsonObjectOptions attrs;
  attrs.stored = true;
  attrs.fast = FastFieldTextOptions::is_enabled(true);
  attrs.expand_dots_enabled = true;
  (void)builder.add_field({"attrs", FieldType::json_object(attrs)});
  (void)builder.add_field({"ip", FieldType::ip_addr({true, false, true, true})});
  const Schema schema = std::move(builder).build();

  const std::string written = write_schema(schema);
  // Left-out keys carry meaning. The title entry has no "coerce" because it is false, and path has
  // no "indexing" because it is not indexed, whereas the JSON field attrs writes "indexing":null
  // for that state.
  EXPECT_EQ(
      written,
      R"([{"name":"title","type":"text","options":{"indexing":{"record":"position","fieldnorms":true,"tokenizer":"stemmed_en"},"stored":true,"fast":false}},)"
      R"({"name":"path","type":"text","options":{"stored":false,"fast":{"with_tokenizer":"raw"},"coerce":true}},)"
      R"({"name":"usage","type":"i64","options":{"indexed":true,"fieldnorms":true,"fast":true,"stored":true}},)"
      R"({"name":"score","type":"f64","options":{"indexed":false,"fieldnorms":false,"fast":true,"stored":false,"coerce":true}},)"
      R"({"name":"when","type":"date","options":{"indexed":true,"fieldnorms":true,"fast":true,"stored":false,"precision":"microseconds"}},)"
      R"({"name":"tags","type":"facet","options":{"stored":false}},)"
      R"({"name":"raw","type":"bytes","options":{"indexed":false,"fieldnorms":false,"fast":true,"stored":true}},)"
      R"({"name":"attrs","type":"json_object","options":{"stored":true,"indexing":null,"fast":true,"expand_dots_enabled":true}},)"
      R"({"name":"ip","type":"ip_addr","options":{"fast":true,"stored":false,"indexed":true,"fieldnorms":true}}])");
  auto back = read_schema(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, schema);

  // The result of reading must not depend on the whitespace between tokens.
  JsonWriter pretty(JsonStyle::Pretty);
  write_json(pretty, schema);
  auto back_pretty = read_schema(pretty.text());
  ASSERT_TRUE(back_pretty.ok());
  EXPECT_EQ(*back_pretty, schema);
}

}  // namespace
}  // namespace sorvane
