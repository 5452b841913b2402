/*
 * Exercises the conversions from and to JSON, the grouping of document entries by field name, and
 * the compaction of rendered JSON. Three of the tests run a table of inputs and expected results;
 * the grouping test builds a small schema and document instead. Expectations on JSON output
 * compare dumped text, in which object keys are sorted.
 */
#include "sorvane/schema/owned_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sorvane/schema/schema.h"

namespace sorvane {
namespace {

using json = nlohmann::json;

TEST(OwnedValue, FromJsonTable) {
  struct Case {
    json input;
    OwnedValue expected;
  };
  // Date values count nanoseconds from the Unix epoch. The +02:00 row is 7200 seconds below the Z
  // row, since the offset is subtracted to reach UTC, and the -00:30 row is 1800.5 seconds above
  // it.
  const std::vector<Case> cases = {
      {json::parse(R"("2024-01-02T03:04:05Z")"), DateTime{1'704'164'645'000'000'000}},
      {json::parse(R"("2024-01-02T03:04:05+02:00")"), DateTime{1'704'157'445'000'000'000}},
      {json::parse(R"("2024-01-02T03:04:05.5-00:30")"), DateTime{1'704'166'445'500'000'000}},
      {json::parse(R"("2024-01-02")"), std::string("2024-01-02")},
      {json::parse(R"("x2024-01-02T03:04:05Z")"), std::string("x2024-01-02T03:04:05Z")},
      {json::parse(R"("")"), std::string("")},
      {json::parse(R"("2024-01-02T03:04:60Z")"), std::string("2024-01-02T03:04:60Z")},
      {json::parse(R"("2024-02-30T03:04:05Z")"), std::string("2024-02-30T03:04:05Z")},
      {json::parse(R"("9999-12-31T23:59:59Z")"), std::string("9999-12-31T23:59:59Z")},  // beyond 2262
      {json::parse("18446744073709551615"), std::uint64_t{18446744073709551615ULL}},
      {json::parse("9223372036854775807"), std::int64_t{9223372036854775807LL}},
      {json::parse("5"), std::int64_t{5}},
      {json::parse("-1"), std::int64_t{-1}},
      {json::parse("1.5"), 1.5},
      {json::parse("true"), true},
      {json::parse("null"), OwnedValue()},
      {json::parse(R"({"b":1,"a":[2]})"),
       OwnedValue::Object{{"a", OwnedValue::Array{std::int64_t{2}}}, {"b", std::int64_t{1}}}},
  };
  // Equality covers the kind as well as the number, so a result of unsigned 5 would not match the
  // signed 5 in the table.
  for (const Case& c : cases) EXPECT_EQ(OwnedValue::from_json(c.input), c.expected) << c.input.dump();
}

TEST(OwnedValue, ToJsonTable) {
  struct Case {
    OwnedValue input;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The -1 row lies one nanosecond before the epoch, so its seconds must round down to 23:59:59
  // with a positive fraction. The facet "a\0b" is given a length of 3 because a plain literal
  // would end at the zero byte.
  const std::vector<Case> cases = {
      {DateTime{1'704'157'445'000'000'000}, R"("2024-01-02T01:04:05Z")"},
      {DateTime{1'704'157'445'120'000'000}, R"("2024-01-02T01:04:05.12Z")"},
      {DateTime{-1}, R"("1969-12-31T23:59:59.999999999Z")"},
      {DateTime{std::numeric_limits<std::int64_t>::min()}, R"("1677-09-21T00:12:43.145224192Z")"},
      {DateTime{std::numeric_limits<std::int64_t>::max()}, R"("2262-04-11T23:47:16.854775807Z")"},
      {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
      {std::int64_t{9223372036854775807LL}, "9223372036854775807"},
      {1.5, "1.5"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
      {OwnedValue::Bytes{""}, R"("")"},
      {OwnedValue::Bytes{"\x01\x02\x03\xFF"}, R"("AQID/w==")"},
      {OwnedValue::Facet{std::string("a\0b", 3)}, R"("/a/b")"},
      {OwnedValue::Facet{""}, R"("/")"},
      {ipv4_mapped(1, 2, 3, 4), R"("1.2.3.4")"},
      {Ipv6Addr{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, R"("2001:db8::1")"},
      {PreTokenizedString{"ab", {Token{0, 2, 0, "ab", 1}}},
       R"({"text":"ab","tokens":[{"offset_from":0,"offset_to":2,"position":0,"position_length":1,"text":"ab"}]})"},
      {OwnedValue::Object{{"b", std::int64_t{1}}, {"a", std::int64_t{2}}, {"b", std::int64_t{3}}}, R"({"a":2,"b":3})"},
  };
  // Comparing text lets the NaN row be checked, as NaN is not equal to itself.
  for (const Case& c : cases) EXPECT_EQ(c.input.to_json().dump(), c.expected);
}

TEST(NamedFields, GroupsByFieldIdKeepingOrder) {
  SchemaBuilder builder;
  // Ids follow the order of adding, so "zeta" gets 2 and "alpha" gets 5. The names are distinct,
  // so no add is refused and the results can be dropped.
  for (const char* name : {"f0", "f1", "zeta", "f3", "f4", "alpha"}) {
    (void)builder.add_field({name, FieldType::text(TextOptions{})});
  }
  const Schema schema = std::move(builder).build();
  DefaultDocument doc;
  doc.add_text(5, "first");
  doc.add_text(2, "second");
  doc.add_text(5, "third");
  const NamedFieldDocument named = document_to_named_fields(doc, schema);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named.at("zeta"), (std::vector<OwnedValue>{std::string("second")}));
  EXPECT_EQ(named.at("alpha"), (std::vector<OwnedValue>{std::string("first"), std::string("third")}));
  // Here "alpha" comes first although its id is the higher one: the groups are ordered by name.
  EXPECT_EQ(named_fields_to_json(named).dump(), R"({"alpha":["first","third"],"zeta":["second"]})");
}

TEST(Compaction, Table) {
  struct Case {
    std::string input;
    std::optional<std::string> key;
    std::string expected;
  };
  // The two "superlink_params" rows take different paths: [1] is kept by the key exception, while
  // [[1]] is replaced by its inner array. An empty array does not have exactly one element and
  // stays as it is.
  const std::vector<Case> cases = {
      {"[1]", "a", "1"},
      {"[1,2]", "a", "[1,2]"},
      {"[[1,2]]", "a", "[1,2]"},
      {"[]", "a", "[]"},
      {"[1]", "superlink_params", "[1]"},
      {"[[1]]", "superlink_params", "[1]"},
      {R"({"title":["x"],"superlink_params":["p"],"tags":["a","b"],"nested":[{"k":["v"]}]})", std::nullopt,
       R"({"nested":{"k":"v"},"superlink_params":["p"],"tags":["a","b"],"title":"x"})"},
      {"7", std::nullopt, "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document_value_to_json(json::parse(c.input), c.key).dump(), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace sorvane
