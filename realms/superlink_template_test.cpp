/*
 * Runs tables of templates through the check and through the filling, and sends a parameter block
 * through its JSON and log forms. The check's results are flattened to short strings so that a row
 * of the table shows them whole. The filling tests build their blocks by hand instead of parsing
 * the template, so a failure there points at the filling and not at the check. Most rows pin one
 * rule or edge case.
 */
#include "realms/superlink_template.h"

#include <gtest/gtest.h>

namespace realms {
namespace {

using nlohmann::json;

// "name pos/true_pos req|opt[=default]"
std::string describe(const SuperlinkParamBlock& b) {
  // An empty default shows as a trailing "=", which tells "{q:}" apart from "{q}". The id is not
  // part of the text and is compared separately.
  return b.name + " " + std::to_string(b.position) + "/" + std::to_string(b.true_position) +
         (b.required ? " req" : " opt") + (b.default_value ? "=" + *b.default_value : "");
}

// Compares the partial results of failed checks as well, since normalized_url and params keep what
// was done before the broken rule.
TEST(SuperlinkTemplate, TheCheckOverItsRules) {
  struct Case {
    std::string templ;
    std::string error;  // empty: valid
    std::string normalized;
    std::vector<std::string> params;
  };
  const std::vector<Case> cases = {
      {"", "You need something to link to", "", {}},
      {" \t\u00a0", "You need something to link to", " \t\u00a0", {}},
      {"https://example.com", "", "https://example.com", {}},
      {"https://s.example/?q={q}&p={page:1}", "", "https://s.example/?q={q}&p={page}", {"q 1/1 req", "page 2/2 req=1"}},
      {"{[2]a}{[1]b}", "", "{[2]a}{[1]b}", {"a 2/1 req", "b 1/2 req"}},
      {"{[2]q:abc}/{[1] r?}", "", "{[2]q}/{[1] r}", {"q 2/1 req=abc", "r 1/2 opt"}},
      {"{q?}", "", "{q}", {"q 1/1 opt"}},
      {"x/{ q }", "", "x/{ q }", {"q 1/1 req"}},
      {"{u:https://a.example:8080/p}", "", "{u}", {"u 1/1 req=https://a.example:8080/p"}},
      {"{q:}", "", "{q}", {"q 1/1 req="}},
      {"{[0]a}", "Position cannot be less than 1", "{[0]a}", {}},
      {"{[-3]a}", "Position cannot be less than 1", "{[-3]a}", {}},
      {"{[4]a}", "Position cannot be higher than 3", "{[4]a}", {}},
      {"{[x]a}", "A number must be provided for the position", "{[x]a}", {}},
      {"{[1]}", "A number must be provided for the position", "{[1]}", {}},
      {"{[99999999999999999999]a}", "A number must be provided for the position", "{[99999999999999999999]a}", {}},
      {"{q:abc?}", "Optional parameters cannot also have a default value", "{q:abc?}", {}},
      // The first broken placeholder ends the check before the count is looked at.
      {"{a?}{[9]b}{c}{d}", "Position cannot be higher than 3", "{a}{[9]b}{c}{d}", {"a 1/1 opt"}},
      {"{a}{b}{c}{d}",
       "You can only have up to 3 parameters",
       "{a}{b}{c}{d}",
       {"a 1/1 req", "b 2/2 req", "c 3/3 req", "d 4/4 req"}},
      {"{[1]a}{b}", "Please specify all parameter positions", "{[1]a}{b}", {"a 1/1 req", "b 1/2 req"}},
      {"{a}{a}", "Parameter names must be unique", "{a}{a}", {"a 1/1 req", "a 2/2 req"}},
      {"{}{}", "Parameter names must be unique", "{}{}", {" 1/1 req", " 2/2 req"}},
  };
  for (const auto& c : cases) {
    // Adds the template to failure messages, which would otherwise not tell the rows of the loop
    // apart.
    SCOPED_TRACE(c.templ);
    const ParsedSuperlinkTemplate parsed = parse_superlink_template(c.templ);
    EXPECT_EQ(parsed.template_text, c.templ);
    // An empty error column means a valid template, so the two are checked against each other.
    EXPECT_EQ(parsed.valid, c.error.empty());
    EXPECT_EQ(parsed.error.value_or(""), c.error);
    EXPECT_EQ(parsed.normalized_url, c.normalized);
    std::vector<std::string> params;
    for (const auto& block : parsed.params) {
      // The check leaves the id at its initial 0.
      EXPECT_EQ(block.id, 0);
      params.push_back(describe(block));
    }
    EXPECT_EQ(params, c.params);
  }
}

// Uses one number for both places, because filling orders by true_position and does not read
// position. The designated initializers must keep the order in which the struct declares its
// fields.
SuperlinkParamBlock block(std::string name, std::int64_t true_position, std::int64_t required,
                          std::optional<std::string> default_value = std::nullopt) {
  return {.id = 0,
          .true_position = true_position,
          .position = true_position,
          .name = std::move(name),
          .default_value = std::move(default_value),
          .required = required};
}

// Templates here have no scheme, apart from the row without blocks, so values show up unencoded
// and the rows test just the choice between value, default, gap and fallback.
TEST(SuperlinkTemplate, Filling) {
  struct Case {
    std::string name;
    std::string templ;
    std::vector<SuperlinkParamBlock> blocks;
    std::map<std::string, std::string> values;
    // Both std::nullopt and "" occur in the table, and both mean that there is no fallback.
    std::optional<std::string> fallback;
    std::string expected;
  };
  // The last row lists b before a on purpose. Taken in list order, b would come up before anything
  // was filled and leave its slash, giving "x/"; in true_position order a is filled first and the
  // result is "x". The two gap rows differ in the required flag of b alone: "base/x" when it is 1,
  // "base/x/" when it is 0.
  const std::vector<Case> cases = {
      {"value and default",
       "search?q={q}&p={page}",
       {block("q", 1, 1), block("page", 2, 1, "1")},
       {{"q", "cats"}},
       std::nullopt,
       "search?q=cats&p=1"},
      {"required gap takes its slash",
       "base/{a}/{b}",
       {block("a", 1, 1), block("b", 2, 1)},
       {{"a", "x"}},
       std::nullopt,
       "base/x"},
      {"optional gap keeps its slash",
       "base/{a}/{b}",
       {block("a", 1, 1), block("b", 2, 0)},
       {{"a", "x"}},
       std::nullopt,
       "base/x/"},
      {"nothing filled before: slash stays", "base/{a}", {block("a", 1, 1)}, {}, std::nullopt, "base/"},
      {"fallback when nothing entered",
       "base/{a}/{b}",
       {block("a", 1, 1), block("b", 2, 1)},
       {},
       "https://fallback.example",
       "https://fallback.example"},
      {"blank values count as nothing", "base/{a}", {block("a", 1, 1)}, {{"a", " \t"}}, "f", "f"},
      {"an empty fallback is no fallback", "base/{a}", {block("a", 1, 1)}, {}, "", "base/"},
      {"no blocks never give the fallback", "https://t.example/[3]", {}, {}, "f", "https://t.example/"},
      {"bracketed numbers go, values stay untrimmed",
       "x[12]y/{[1]q}",
       {block("q", 1, 1)},
       {{"q", " a b "}},
       std::nullopt,
       "xy/ a b "},
      {"filled in true_position order",
       "{a}/{b}",
       {block("b", 2, 1), block("a", 1, 1)},
       {{"a", "x"}},
       std::nullopt,
       "x"},
  };
  for (const auto& c : cases) {
    // The row's name is printed on failure, as several rows share a template.
    EXPECT_EQ(fill_superlink_template(c.templ, c.blocks, c.values, c.fallback), c.expected) << c.name;
  }
}

// Values are encoded for the part of the URL they land in, so that the
// browser reads each as one value; a template that is no URL keeps them.
TEST(SuperlinkTemplate, ValuesArePercentEncodedForThePartOfTheUrlTheyLandIn) {
  struct Case {
    std::string templ;
    std::map<std::string, std::string> values;
    std::string expected;
  };
  // Makes one required block without a default for each value.
  const auto blocks_of = [](const std::map<std::string, std::string>& values) {
    std::vector<SuperlinkParamBlock> blocks;
    // The map is walked by name, so true_position follows the alphabet and not the template: in
    // the mailto row "s" gets 1 although "{to}" stands first. That does no harm here, because
    // every placeholder has text and no slash is taken.
    for (const auto& [name, value] : values) blocks.push_back(block(name, std::int64_t(blocks.size()) + 1, 1));
    return blocks;
  };
  // The same character fares differently by part: "?" becomes %3F in a path but stays in a query,
  // and "&" becomes %26 in a query but stays in a shell line. An é is two UTF-8 bytes and gives
  // %C3%A9. "C:" has a single letter before the colon, so the row counts as a path and the space
  // stays.
  const std::vector<Case> cases = {
      {"https://en.wikipedia.org/w/index.php?search={term}&ns0=1",
       {{"term", "R&D #1 caf\xC3\xA9"}},
       "https://en.wikipedia.org/w/index.php?search=R%26D%20%231%20caf%C3%A9&ns0=1"},
      {"https://t.example/?q={q}", {{"q", "a+b=c; 100% /x?"}}, "https://t.example/?q=a%2Bb%3Dc%3B%20100%25%20/x?"},
      {"https://github.com/{repo}/issues", {{"repo", "owner/my repo"}}, "https://github.com/owner/my%20repo/issues"},
      {"https://t.example/{a}/{b}?q={c}",
       {{"a", "x?y#z"}, {"b", "b"}, {"c", "c d"}},
       "https://t.example/x%3Fy%23z/b?q=c%20d"},
      {"https://docs.example/page#{section}", {{"section", "Step 1 #2"}}, "https://docs.example/page#Step%201%20%232"},
      {"https://{host}/x", {{"host", "example.com:8080"}}, "https://example.com:8080/x"},
      {"mailto:{to}?subject={s}",
       {{"s", "Hi & bye"}, {"to", "a@b.example"}},
       "mailto:a@b.example?subject=Hi%20%26%20bye"},
      {"file:///home/me/{name}.md", {{"name", "my notes"}}, "file:///home/me/my%20notes.md"},
      // A value is put in as it came, placeholders inside it too.
      {"https://t.example/?a={a}&b={b}", {{"a", "{b}"}, {"b", "z"}}, "https://t.example/?a=%7Bb%7D&b=z"},
      // No URL: a shell line, paths.
      {"echo {x} > ~/out.txt", {{"x", "a&b #c d"}}, "echo a&b #c d > ~/out.txt"},
      {"/home/me/{name}.md", {{"name", "my notes#1"}}, "/home/me/my notes#1.md"},
      {"C:{x}", {{"x", "a b"}}, "C:a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_superlink_template(c.templ, blocks_of(c.values), c.values, std::nullopt), c.expected) << c.templ;
  }
  // A default lands in the URL as a value does.
  EXPECT_EQ(
      fill_superlink_template("https://t.example/?r={region}", {block("region", 1, 1, "us east")}, {}, std::nullopt),
      "https://t.example/?r=us%20east");
}

TEST(SuperlinkTemplate, BlocksReadAsObjectOrArrayWithIntegersOnly) {
  // The first three numbers differ, so fields swapped in the array form would show up in the
  // comparison.
  const SuperlinkParamBlock q{
      .id = 7, .true_position = 2, .position = 1, .name = "q", .default_value = "d", .required = 1};
  const json object = to_json(q);
  // Compared as parsed JSON, so neither key order nor spacing matters.
  EXPECT_EQ(object, json::parse(R"({"id":7,"true_position":2,"position":1,"name":"q","default_value":"d",
                                    "required":1})"));
  EXPECT_EQ(sorvane::read_json_value<SuperlinkParamBlock>(object).value(), q);
  EXPECT_EQ(sorvane::read_json_value<SuperlinkParamBlock>(json::parse(R"([7, 2, 1, "q", "d", 1])")).value(), q);
  // Leaves out the default_value key altogether, which must read as no default and be written back
  // as null.
  auto no_default = sorvane::read_json_value<SuperlinkParamBlock>(
      json::parse(R"({"id":0,"true_position":1,"position":1,"name":"q","required":0})"));
  ASSERT_TRUE(no_default);
  EXPECT_EQ(no_default->default_value, std::nullopt);
  EXPECT_EQ(to_json(*no_default)["default_value"], nullptr);

  // In turn: a boolean for a number, a fraction, an array with five values instead of six, and an
  // object without its name.
  for (const char* refused : {R"({"id":0,"true_position":1,"position":1,"name":"q","required":true})",
                              R"({"id":0,"true_position":1.5,"position":1,"name":"q","required":1})",
                              R"([0, 1, 1, "q", null])", R"({"id":0,"true_position":1,"position":1,"required":1})"}) {
    EXPECT_FALSE(sorvane::read_json_value<SuperlinkParamBlock>(json::parse(refused))) << refused;
  }
  // The two raw strings are joined at compile time into one line of text.
  EXPECT_EQ(debug_text(q), R"(SuperlinkParamBlock { id: 7, true_position: 2, position: 1, name: "q", )"
                           R"(default_value: "d", required: 1 })");
}

}  // namespace
}  // namespace realms
