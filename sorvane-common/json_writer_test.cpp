/*
 * Pins the exact text the JSON writer gives in its pretty and compact layouts. One helper drives
 * the same sequence of calls through both styles, so the two expected texts differ only in
 * whitespace. The other tests cover parsed values, optionals, lists, floats and string escapes,
 * and the float and string cases also parse the text back to show that nothing is lost. In each
 * object a key call comes before its value, and each begin has its matching end.
 */
#include "sorvane-common/json_writer.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "sorvane-common/json.h"

namespace sorvane {
namespace {

// A settings-like record: scalars, an optional, a nested record, a list of
// records, an empty list and floats, written in declared order.
void write_sample(JsonWriter& w) {
  w.begin_object();
  w.key("showFallbackResults");
  w.value(false);
  w.key("defaultRealm");
  w.null();
  w.key("popToRoot");
  // The explicit widths choose the integer type handed to the writer; the one-byte 5 below must
  // come out as the digit 5, not as a character.
  w.value(std::uint64_t{5000});
  w.key("kpUpdateFreq");
  w.value(std::uint8_t{5});
  w.key("offset");
  w.value(-3);
  w.key("searchTextInFilePrefix");
  w.value("\"");
  w.key("modeSelectOrder");
  w.begin_array();
  for (const char* mode : {"clipboard_history", "vantrel_ai"}) {
    w.begin_object();
    w.key("mode");
    // A const char* also converts to bool, so this checks that the pointer is written as text and
    // not as true.
    w.value(mode);
    w.key("enabled");
    w.value(true);
    w.end_object();
  }
  w.end_array();
  w.key("browsers");
  // Closed with nothing inside, it must stay "[]" on one line even in the pretty layout.
  w.begin_array();
  w.end_array();
  w.key("position");
  w.begin_object();
  w.key("base");
  w.begin_object();
  w.key("x");
  // Whole doubles keep their ".0", so a reader still sees a float and not an integer.
  w.value(0.0);
  w.key("y");
  w.value(800.0);
  w.end_object();
  w.end_object();
  w.key("floats");
  w.begin_array();
  w.value(0.1);
  w.value(1e300);
  w.value(-2.5);
  w.end_array();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
}

TEST(JsonWriter, PrettyInDeclaredOrder) {
  JsonWriter w(JsonStyle::Pretty);
  write_sample(w);
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"showFallbackResults\": false,\n"
            "  \"defaultRealm\": null,\n"
            "  \"popToRoot\": 5000,\n"
            "  \"kpUpdateFreq\": 5,\n"
            "  \"offset\": -3,\n"
            "  \"searchTextInFilePrefix\": \"\\\"\",\n"
            "  \"modeSelectOrder\": [\n"
            "    {\n"
            "      \"mode\": \"clipboard_history\",\n"
            "      \"enabled\": true\n"
            "    },\n"
            "    {\n"
            "      \"mode\": \"vantrel_ai\",\n"
            "      \"enabled\": true\n"
            "    }\n"
            "  ],\n"
            "  \"browsers\": [],\n"
            "  \"position\": {\n"
            "    \"base\": {\n"
            "      \"x\": 0.0,\n"
            "      \"y\": 800.0\n"
            "    }\n"
            "  },\n"
            "  \"floats\": [\n"
            "    0.1,\n"
            "    1e+300,\n"
            "    -2.5\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(JsonWriter, CompactInDeclaredOrder) {
  JsonWriter w(JsonStyle::Compact);
  write_sample(w);
  // The adjacent raw literals join into one line without spaces; inside them \" is two characters,
  // the backslash and the quote.
  EXPECT_EQ(w.text(), R"({"showFallbackResults":false,"defaultRealm":null,"popToRoot":5000,"kpUpdateFreq":5,)"
                      R"("offset":-3,"searchTextInFilePrefix":"\"","modeSelectOrder":[{"mode":"clipboard_history",)"
                      R"("enabled":true},{"mode":"vantrel_ai","enabled":true}],"browsers":[],"position":{"base":)"
                      R"({"x":0.0,"y":800.0}},"floats":[0.1,1e+300,-2.5],"empty":{}})");
}

TEST(JsonWriter, DomValuesComeOutWithSortedKeys) {
  auto v = parse_value(R"({"b":[1,{"z":0.0,"a":-1}],"a":"x","\u00e9":[],"B":{}})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(write_json_compact(*v), "{\"B\":{},\"a\":\"x\",\"b\":[1,{\"a\":-1,\"z\":0.0}],\"\xc3\xa9\":[]}");
  EXPECT_EQ(write_json_pretty(*v),
            "{\n"
            "  \"B\": {},\n"
            "  \"a\": \"x\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": -1,\n"
            "      \"z\": 0.0\n"
            "    }\n"
            "  ],\n"
            "  \"\xc3\xa9\": []\n"
            "}");
  EXPECT_EQ(write_json_pretty(nlohmann::json::array()), "[]");
  EXPECT_EQ(write_json_pretty(nlohmann::json(7)), "7");

  // A DOM value inside a streamed record takes the writer's layout and level.
  JsonWriter w(JsonStyle::Pretty);
  w.begin_object();
  w.key("v");
  // The braces build an object with the one key k. Its line is indented four spaces, two for the
  // outer record and two for its own level.
  w.value(nlohmann::json{{"k", 1}});
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"v\": {\n    \"k\": 1\n  }\n}");
}

TEST(JsonWriter, OptionalsAndLists) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_array();
  // An optional without a value still takes its place in the array, as null.
  w.value(std::optional<std::uint64_t>{});
  w.value(std::optional<std::uint64_t>{3});
  w.value(std::vector<std::string>{"a", "b"});
  w.value(std::vector<double>{});
  w.end_array();
  EXPECT_EQ(w.text(), R"([null,3,["a","b"],[]])");
}

TEST(JsonWriter, FloatForms) {
  struct Case {
    double value;
    std::string text;
  };
  // Covers the sign of negative zero, the smallest subnormal double (5e-324), the signed exponent
  // of large values, and NaN and the infinities, which JSON cannot express and which become null.
  const Case cases[] = {
      {0.0, "0.0"},       {800.0, "800.0"},
      {0.1, "0.1"},       {1e300, "1e+300"},
      {-0.0, "-0.0"},     {1.5, "1.5"},
      {1e21, "1e+21"},    {123456789.0, "123456789.0"},
      {5e-324, "5e-324"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
      {INFINITY, "null"}, {-INFINITY, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_json_float(c.value), c.text);
    // Non-finite values were written as null, so there is no number to read back.
    if (std::isfinite(c.value)) {
      // Reads back to the same double, and as a float.
      auto back = parse_value(c.text);
      ASSERT_TRUE(back);
      EXPECT_TRUE(back->is_number_float()) << c.text;
      // Negative zero equals zero here; only the text comparison above checks its sign.
      EXPECT_EQ(back->get<double>(), c.value);
    }
  }
}

TEST(JsonWriter, StringEscapes) {
  static constexpr char kRaw[] = "q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f \xc3\xa9 \0";
  // The length is given because the text ends in an embedded zero byte, at which a plain C string
  // would stop; minus one drops just the terminator.
  const std::string raw(kRaw, sizeof kRaw - 1);
  std::string out;
  append_json_string(out, raw);
  EXPECT_EQ(out, "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xc3\xa9 \\u0000\"");
  // Round trip through the reader.
  EXPECT_EQ(parse_value(out)->get<std::string>(), raw);
}

}  // namespace
}  // namespace sorvane
