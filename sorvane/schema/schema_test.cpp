/*
 * Tests the in-memory schema: adding fields, finding them by name or dotted path, comparing
 * schemas, and the JSON path helpers. Small makers produce entries with mostly fixed options, so a
 * test states just what it varies. Path lookups turn a user path into a column name in which the
 * byte 0x01 separates the field name from the keys below it.
 */
#include "sorvane/schema/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane/schema/json_path_writer.h"

namespace sorvane {
namespace {

FieldEntry text_entry(std::string name, bool fast = true, std::string tokenizer = "default") {
  TextOptions o;
  o.indexing = TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, std::move(tokenizer)};
  o.stored = true;
  o.fast = FastFieldTextOptions::is_enabled(fast);
  return {std::move(name), FieldType::text(o)};
}

FieldEntry json_field(std::string name, bool expand_dots) {
  JsonObjectOptions o;
  o.stored = true;
  o.fast = FastFieldTextOptions::is_enabled(true);
  o.expand_dots_enabled = expand_dots;
  return {std::move(name), FieldType::json_object(o)};
}

FieldEntry u64_field(std::string name, bool fast) {
  return {std::move(name), FieldType::u64(NumericOptions{true, true, fast, false, false})};
}

Schema build_schema(std::vector<FieldEntry> entries) {
  SchemaBuilder builder;
  for (auto& e : entries) EXPECT_TRUE(builder.add_field(std::move(e)).ok());
  return std::move(builder).build();
}

TEST(SchemaBuilder, IdsFollowAddOrderAndNamesAreUnique) {
  SchemaBuilder builder;
  for (int i = 0; i < 44; ++i) {
    auto id = builder.add_field(u64_field("f" + std::to_string(i), false));
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, static_cast<Field>(i));
  }
  // Uniqueness goes by name alone: a text entry is refused although the existing f3 is a u64
  // field. The count of 44 below shows that the refused entry took no id.
  auto again = schema_builder_add_field(builder, text_entry("f3"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Field already exists in schema f3");
  const Schema schema = std::move(builder).build();
  EXPECT_EQ(schema.num_fields(), 44u);
  EXPECT_EQ(schema.get_field_entry(3).field_type.kind(), FieldType::Kind::U64);  // first entry kept
  EXPECT_EQ(schema.get_field_name(43), "f43");
  EXPECT_EQ(*schema.get_field("f43"), 43u);
}

TEST(Schema, GetFieldIsExact) {
  const Schema schema = build_schema({text_entry("title")});
  EXPECT_EQ(*schema.get_field("title"), 0u);
  auto missing = schema.get_field("Title");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "The field does not exist: 'Title'");
  EXPECT_FALSE(Schema().get_field("").ok());
  EXPECT_EQ(*Schema().find_field_path("a"), std::nullopt);
}

TEST(Schema, FindFieldPathTable) {
  const Schema schema = build_schema({
      text_entry("a.b"),                                // 0: a dotted name
      text_entry("x"),                                  // 1
      json_field("x.y", false),                         // 2
      text_entry("title"),                              // 3
      u64_field("count", true),                         // 4
      {"tags", FieldType::facet(FacetOptions{false})},  // 5
      json_field("attrs", true),                        // 6
      json_field("plain", false),                       // 7
      text_entry("slow", false),                        // 8
  });
  struct Case {
    std::string path;
    std::optional<std::string> column;
  };
  // A null column is a normal answer for a path that leads nowhere, so the loop asserts ok before
  // comparing. For x.y.z both x and x.y are fields; the longer one wins, and the rest z follows
  // the separator.
  const std::vector<Case> cases = {
      {"a.b", "a.b"},
      {"a.b.c", std::nullopt},  // a.b is a text field: no path below it
      {"a\\.b", std::nullopt},  // no unescaped dot: only the whole path is tried
      {"x.y.z", "x.y\x01z"},    // longest prefix first
      {"x.y", "x.y"},
      {"title.", "title"},  // trailing dot: empty rest
      {"title.sub", std::nullopt},
      {"count.sub", std::nullopt},
      {"slow.sub", std::nullopt},  // no fast check below a non-JSON field
      {"tags", "tags"},
      {"attrs.k.v", "attrs\x01k\x01v"},
      {"attrs.k\\.v", "attrs\x01k\x01v"},  // dots expanded even when escaped
      {"plain.k\\.v", "plain\x01k.v"},
      {"plain.k.v", "plain\x01k\x01v"},
      {"nothing", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = schema.find_field_path(c.path);
    ASSERT_TRUE(got.ok()) << c.path;
    EXPECT_EQ(*got, c.column) << c.path;
  }
  // find_field splits the path without regard to the field's type, so it returns field 0 and the
  // rest "c", although find_field_path gives nothing for the same path.
  auto found = schema.find_field("a.b.c");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 0u);
  EXPECT_EQ(found->second, "c");
  found = schema.find_field("a\\.b.c");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 0u);
  EXPECT_EQ(found->second, "c");

  // An exact match on a field that is not fast is an error, unlike slow.sub in the table, which
  // just finds nothing.
  auto not_fast = schema.find_field_path("slow");
  ASSERT_FALSE(not_fast.ok());
  EXPECT_EQ(not_fast.error().display(),
            "An invalid argument was passed: 'Field \"slow\" is not configured as fast field'");
}

// Each inequality changes one thing: fast flag, tokenizer name, field order, number of fields, and
// last the numeric type under equal options.
TEST(Schema, EqualityComparesEntriesInOrder) {
  auto make = [] { return build_schema({text_entry("title"), u64_field("count", true), json_field("j", true)}); };
  const Schema a = make();
  EXPECT_EQ(a, a);
  EXPECT_EQ(a, make());
  EXPECT_TRUE(schema_fields_equal(a, make()));
  EXPECT_NE(a, build_schema({text_entry("title"), u64_field("count", false), json_field("j", true)}));
  EXPECT_NE(a, build_schema({text_entry("title", true, "raw"), u64_field("count", true), json_field("j", true)}));
  EXPECT_NE(a, build_schema({u64_field("count", true), text_entry("title"), json_field("j", true)}));
  EXPECT_NE(a, build_schema({text_entry("title"), u64_field("count", true)}));
  // Same options under another numeric type.
  EXPECT_NE(build_schema({u64_field("n", true)}),
            build_schema({{"n", FieldType::i64(NumericOptions{true, true, true, false, false})}}));
}

TEST(JsonPath, SplitTable) {
  // A backslash makes the next character literal and is itself dropped. Doubled, it stands for one
  // backslash, so the dot after it still splits; at the end of the path it vanishes. Empty
  // segments are kept.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a.b", {"a", "b"}},
      {"a.", {"a", ""}},
      {".a", {"", "a"}},
      {"a\\.b.c", {"a.b", "c"}},
      {"a\\\\.b", {"a\\", "b"}},
      {"a\\", {"a"}},
  };
  for (const auto& [path, segments] : cases) EXPECT_EQ(split_json_path(path), segments) << path;
}

TEST(JsonPath, WriterJoinsAndExpandsDots) {
  JsonPathWriter writer;
  writer.push("a.b");
  // The setting affects later pushes: a.b above stays one segment with its dot, while c.d becomes
  // c and d with the separator between them.
  writer.set_expand_dots(true);
  writer.push("c.d");
  // The literal is cut after each \x01 because a hex escape swallows the hex digits that follow;
  // \x01c in one piece would be the single character 0x1c.
  EXPECT_EQ(writer.as_str(),
            "a.b\x01"
            "c\x01"
            "d");
  // One pop undoes one push, so both parts of the expanded c.d go at once.
  writer.pop();
  EXPECT_EQ(writer.as_str(), "a.b");
  writer.push("");
  EXPECT_EQ(writer.as_str(), "a.b\x01");
}

}  // namespace
}  // namespace sorvane
