/*
 * Runs argument decoding against requests built in memory and compares the resulting text with
 * what is expected. Each type under test is turned into one function from request to string, so
 * accepted values and rejections go through the same comparison. Requests that are only decoded
 * are released at the end, while the last test sends its error text through reject_args and reads
 * it back from the answer. The rows spell out the exact wording, so a changed message in the JSON
 * reader shows up here too.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/test_request.h"

namespace commands {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::make_request;

// A record as the commands receive them: `x` may also come as `ex`.
struct Point {
  std::int64_t x = 0;
  std::string label;
};
// Having this overload in the same namespace as Point is what lets decode<Point> find it and treat
// Point as a record. Since `ex` is another name for `x`, a payload with both counts as giving one
// field twice: {"x":1,"ex":2} is refused with "duplicate field `x`", whichever name was used.
sorvane::Result<void> read_json(sorvane::JsonReader& r, Point& p) {
  return sorvane::read_record(
      r, "Point",
      {sorvane::JsonField{"x", true, [&p](sorvane::JsonReader& rr) { return read_json(rr, p.x); }, "ex"},
       sorvane::required_field("label", p.label)});
}

// Being no template, this is preferred over the generic overload below for a Point. JSON objects
// print their keys in sorted order, so a Point always shows as {"label":...,"x":...}, whatever
// order the payload had.
json shown(const Point& p) { return {{"label", p.label}, {"x", p.x}}; }
template <class T>
json shown(const T& v) {
  // The parentheses matter: with braces the JSON library may take the value as a list and wrap it
  // in a one-element array.
  return json(v);
}
template <class T>
json shown(const std::optional<T>& v) {
  // An empty optional becomes the text "none", which prints with its quotes. That keeps it apart
  // from a decoded JSON null, which prints as null; rows for optional text should therefore not
  // use "none" as a value.
  return v ? shown(*v) : json("none");
}

using Decode = std::function<std::string(const CommandRequest&)>;

// "= <value as JSON>" or the rejection text.
template <class T>
Decode as() {
  // Hides the type T behind one signature, so decoders for different types can stand in the same
  // table. On failure the error is returned as it is, with prefix and detail already joined by
  // decode.
  return [](const CommandRequest& request) -> std::string {
    auto value = decode_arg<T>(request, "realmId");
    if (!value) return value.error();
    // dump() keeps the kind of a value visible: text has quotes, and the integer 3 read as a
    // double prints as 3.0, not 3.
    return "= " + shown(*value).dump();
  };
}

struct Row {
  // Only a label for failure messages; the type really tested is the one given to as<T>().
  const char* type;
  Decode decode;
  json payload;
  std::string expected;  // "= value", or the detail after the common prefix
};

constexpr const char* kPrefix = "invalid args `realmId` for command `get_realm`: ";
constexpr const char* kMissing = "command get_realm missing required key realmId";
// An object without the key, not null: this reaches the "missing required key" branch, while
// with(nullptr) has the key and reaches the reader or, for an optional, gives none.
const json kAbsent = json::object();
// The second key is there so that rows built with this also show that keys nobody asks for do no
// harm.
json with(json value) { return {{"realmId", std::move(value)}, {"other", "ignored"}}; }

TEST(Arguments, EachTypeDecodesOrRejectsWithTheReaderText) {
  // Integer rows sit on the edges of their type: u32 takes 4294967295 and refuses 4294967296 and
  // -1. The lowest i64 is written as a subtraction because 9223372036854775808 does not fit a
  // signed literal. A float is refused for an integer even when whole (2.0), but an integer is
  // accepted for a double. Records may also come as an array by position: [2,"b"] gives x = 2 and
  // label "b", and [3] is too short.
  const std::vector<Row> rows = {
      {"text", as<std::string>(), with("abc"), "= \"abc\""},
      {"text", as<std::string>(), kAbsent, kMissing},
      {"text", as<std::string>(), with(nullptr), "invalid type: null, expected a string"},
      {"text", as<std::string>(), with(5), "invalid type: integer `5`, expected a string"},
      {"text", as<std::string>(), {{"realmid", "abc"}}, kMissing},  // keys differing in case are other keys
      {"text", as<std::string>(), json::array({"abc"}), kMissing},  // payload not an object
      {"optional text", as<std::optional<std::string>>(), with("abc"), "= \"abc\""},
      {"optional text", as<std::optional<std::string>>(), kAbsent, "= \"none\""},
      {"optional text", as<std::optional<std::string>>(), with(nullptr), "= \"none\""},
      {"optional text", as<std::optional<std::string>>(), with(5), "invalid type: integer `5`, expected a string"},
      {"boolean", as<bool>(), with(true), "= true"},
      {"boolean", as<bool>(), kAbsent, kMissing},
      {"boolean", as<bool>(), with(nullptr), "invalid type: null, expected a boolean"},
      {"optional boolean", as<std::optional<bool>>(), with(false), "= false"},
      {"optional boolean", as<std::optional<bool>>(), kAbsent, "= \"none\""},
      {"optional boolean", as<std::optional<bool>>(), with(nullptr), "= \"none\""},
      {"u32", as<std::uint32_t>(), with(4294967295u), "= 4294967295"},
      {"u32", as<std::uint32_t>(), with(-1), "invalid value: integer `-1`, expected u32"},
      {"u32", as<std::uint32_t>(), with(4294967296u), "invalid value: integer `4294967296`, expected u32"},
      {"u32", as<std::uint32_t>(), with(2.0), "invalid type: floating point `2.0`, expected u32"},
      {"u32", as<std::uint32_t>(), kAbsent, kMissing},
      {"u32", as<std::uint32_t>(), with(nullptr), "invalid type: null, expected u32"},
      {"i64", as<std::int64_t>(), with(-9223372036854775807 - 1), "= -9223372036854775808"},
      {"i64", as<std::int64_t>(), with(1.5), "invalid type: floating point `1.5`, expected i64"},
      {"i64", as<std::int64_t>(), with(9223372036854775808u),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", as<std::int64_t>(), with(nullptr), "invalid type: null, expected i64"},
      {"u64", as<std::uint64_t>(), with(18446744073709551615u), "= 18446744073709551615"},
      {"u64", as<std::uint64_t>(), with(-1), "invalid value: integer `-1`, expected u64"},
      {"number", as<double>(), with(3), "= 3.0"},
      {"number", as<double>(), with(-0.25), "= -0.25"},
      {"number", as<double>(), with("3"), "invalid type: string \"3\", expected f64"},
      {"number", as<double>(), kAbsent, kMissing},
      {"number", as<double>(), with(nullptr), "invalid type: null, expected f64"},
      {"optional number", as<std::optional<double>>(), with(2), "= 2.0"},
      {"optional number", as<std::optional<double>>(), kAbsent, "= \"none\""},
      {"optional number", as<std::optional<double>>(), with(nullptr), "= \"none\""},
      {"JSON value", as<json>(), with({{"a", {1, "b"}}}), "= {\"a\":[1,\"b\"]}"},
      {"JSON value", as<json>(), with(nullptr), "= null"},
      {"JSON value", as<json>(), kAbsent, kMissing},
      {"list of text", as<std::vector<std::string>>(), with({"a", "b"}), "= [\"a\",\"b\"]"},
      {"list of text", as<std::vector<std::string>>(), with({"a", 1}), "invalid type: integer `1`, expected a string"},
      {"list of text", as<std::vector<std::string>>(), with(nullptr), "invalid type: null, expected a sequence"},
      {"list of 0-255", as<std::vector<std::uint8_t>>(), with({0, 8, 255}), "= [0,8,255]"},
      {"list of 0-255", as<std::vector<std::uint8_t>>(), with({0, 256}), "invalid value: integer `256`, expected u8"},
      {"list of 0-255", as<std::vector<std::uint8_t>>(), kAbsent, kMissing},
      {"record", as<Point>(), with({{"x", 1}, {"label", "a"}, {"z", 0}}), "= {\"label\":\"a\",\"x\":1}"},
      {"record", as<Point>(), with({2, "b"}), "= {\"label\":\"b\",\"x\":2}"},
      {"record", as<Point>(), with({{"label", "a"}}), "missing field `x`"},
      {"record", as<Point>(), with({{"x", 1}, {"ex", 2}, {"label", "a"}}), "duplicate field `x`"},
      {"record", as<Point>(), with({3}), "invalid length 1, expected struct Point with 2 elements"},
      {"record", as<Point>(), with("p"), "invalid type: string \"p\", expected struct Point"},
      {"record", as<Point>(), with(nullptr), "invalid type: null, expected struct Point"},
  };
  for (const auto& row : rows) {
    auto answer = std::make_shared<Answer>();
    auto request = make_request("get_realm", row.payload, answer);
    // Rows starting with "= " expect a value and are compared as they stand; the others hold only
    // the detail and get the common prefix. A detail that itself began with "= " would be taken
    // for a value.
    std::string expected = row.expected.starts_with("= ") ? row.expected : kPrefix + row.expected;
    EXPECT_EQ(row.decode(request), expected) << row.type << " from " << row.payload.dump();
    // Drops the reply on purpose. Otherwise the request's destructor would reject the call with
    // "Command get_realm ended without a reply".
    std::move(request).release_unanswered();
  }
}

// decode looks for a bytes payload before it looks for the key. Without that order an optional
// would quietly become none, and the other types would report a missing key instead.
TEST(Arguments, ABytesPayloadIsRefusedForEveryType) {
  const json bytes = json::binary({1, 2, 3});
  // One operand has to be a std::string, as two character pointers cannot be added.
  const std::string expected =
      std::string(kPrefix) + "command get_realm expected a value for key realmId but the IPC call used a bytes payload";
  for (const auto& decode : {as<std::string>(), as<std::optional<std::string>>(), as<json>(), as<Point>()}) {
    auto answer = std::make_shared<Answer>();
    auto request = make_request("get_realm", bytes, answer);
    EXPECT_EQ(decode(request), expected);
    std::move(request).release_unanswered();
  }
}

TEST(Arguments, OnlyTheFirstBadArgumentIsReported) {
  auto answer = std::make_shared<Answer>();
  // Both realmId and icon hold numbers where text is asked for, so an error naming icon, or both,
  // would show that decoding went on after the first failure.
  auto request = make_request("update_realm", {{"realmId", 7}, {"name", "ok"}, {"icon", 9}, {"Extra", true}}, answer);
  auto args = decode_args<std::string, std::string, std::string>(request, "realmId", "name", "icon");
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(),
            "invalid args `realmId` for command `update_realm`: invalid type: integer `7`, expected a string");

  // Decoding only reads the payload, so the same request can be decoded again after a failure.
  // Keys are taken in the order of the call, not of the payload, and the absent optional "missing"
  // yields an empty value without counting as a failure.
  auto good = decode_args<std::string, std::optional<double>, bool>(request, "name", "missing", "Extra");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, std::make_tuple(std::string("ok"), std::optional<double>(), true));

  // Has to come after the decoding, since the request is moved away here. The error text lives in
  // args, so it can still be compared below.
  reject_args(std::move(request), args.error());
  ASSERT_TRUE(answer->wait());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value(), args.error());
}

}  // namespace
}  // namespace commands
