/*
 * Checks the currency path step by step: normalising, the main parser, the fallback parser, the
 * web request and the choice of the service's base. Most tests are tables of inputs and expected
 * results, with the input streamed into the failure message. The main parser is tested on
 * normalised text, so its cases also depend on normalize_currency_amounts. Printed lines are
 * compared exactly, which makes their wording part of what is tested.
 */
#include "search/currency.h"

#include <gtest/gtest.h>

#include "platform/shell/plugins/update_test_support.h"
#include "search/calc_endpoints.h"

namespace search {
namespace {

using platform::shell::plugins::testing::TinyServer;

TEST(Currency, NormalizeAmounts) {
  struct Case {
    std::string text, grouping, expected;
  };
  // "5km" loses only its "k", giving 5 * 1000 followed by the untouched "m". In "1.500,5k" the
  // grouping periods go first, leaving "1500,5", which is read as 1500.5.
  for (const auto& c : std::vector<Case>{
           {"$20", ",", "20 USD"},
           {"20€", ",", "20 EUR"},
           {"£1.5", ",", "1.5 GBP"},
           {"¥500", ",", "500 JPY"},
           {"1.5k USD", ",", "1500 usd"},
           {"2m", ",", "2000000"},
           {"1.2.3k", ",", "1.2.3000"},  // not a number: the digits get their zeros
           {"5km", ",", "5000m"},
           {"1,000 usd", ",", "1000 usd"},
           {"$1,500k", ",", "1500000 USD"},
           {"1.500,5k eur", ".", "1500500 eur"},  // grouping "." and decimal ","
           {"1.000 eur", ".", "1000 eur"},
       }) {
    EXPECT_EQ(normalize_currency_amounts(c.text, c.grouping), c.expected) << c.text;
  }
}

TEST(Currency, ParseQuery) {
  struct Case {
    std::string text, default_currency;
    std::optional<CurrencyQuery> expected;
    // Empty by default, so a case that names no line also asserts that nothing went to standard
    // output.
    std::string printed = "";
  };
  using Q = CurrencyQuery;
  // "10 dollars in eur" yields DOL, LAR and EUR: EUR makes the text pass as known, but the first
  // two codes form the pair. "₪" is not among the symbols that normalisation rewrites, so its case
  // reaches the parser's own symbol pattern.
  for (const auto& c : std::vector<Case>{
           {"$20", "EUR", Q{"20", "USD", "EUR"}},
           {"20 eur", "EUR", std::nullopt, "Redundant A\n"},
           {"20 usd to eur", "USD", Q{"20", "USD", "EUR"}},
           {"20 usd to usd", "USD", Q{"20", "USD", "USD"}},  // two codes: the service decides
           {"20 eur to usd", "USD", Q{"20", "EUR", "USD"}},
           {"1.5k usd", "EUR", Q{"1500", "USD", "EUR"}},
           {"10 dollars in eur", "USD", Q{"10", "DOL", "LAR"}},  // codes from the words
           {"100usd to eur", "USD", Q{"100", "USD", "EUR"}},
           {"¥500", "EUR", Q{"500", "JPY", "EUR"}},
           {"20 usd in", "USD", std::nullopt, "Redundant A\n"},  // "in" without its blank
           {"₪5 to eur", "USD", Q{"5", "ILS", "EUR"}},
           {"20 eur as 5", "EUR", std::nullopt, "Redundant B\n"},
           {"5 apples", "USD", std::nullopt},  // no known code
           {"usd", "EUR", std::nullopt},       // no amount
           {"20 usd", "e/r", std::nullopt},    // a default currency that is no code
           {"20 usd", "EURO", std::nullopt},
           {"20 usd to eur", "e/r", Q{"20", "USD", "EUR"}},
       }) {
    // Capturing has to start before the parser runs, and fetching the output ends it, so each case
    // gets its own capture.
    testing::internal::CaptureStdout();
    const auto parsed = parse_currency_query(normalize_currency_amounts(c.text, ","), c.default_currency);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.text;
    EXPECT_EQ(parsed, c.expected) << c.text;
  }
}

// The codes come back in lower case whatever was typed. "100 dollars to eur" fails because after
// "dol" the pattern needs to, in or as and finds "lar".
TEST(Currency, ParseConversionFallback) {
  EXPECT_EQ(parse_currency_conversion("100 usd to eur"), (CurrencyQuery{"100", "usd", "eur"}));
  EXPECT_EQ(parse_currency_conversion("x 7GBPin chf"), (CurrencyQuery{"7", "gbp", "chf"}));
  EXPECT_EQ(parse_currency_conversion("100 dollars to eur"), std::nullopt);
  EXPECT_EQ(parse_currency_conversion("usd to eur"), std::nullopt);
}

// The real curl against a server on 127.0.0.1: the path is lower-cased and
// percent-encoded, failures are null with their lines.
TEST(Currency, ConvertOnline) {
  // The paths are listed as the service must see them, so a request that is not lower-cased or
  // encoded would miss its entry. The gbp entry has an empty body to produce a success without
  // data.
  TinyServer server({
      {"/convert/100/usd/eur", {200, R"({"result": "92.5"})"}},
      {"/convert/1%2F2/usd/eur", {200, R"({"result": "half"})"}},
      {"/convert/5/usd/gbp", {200, ""}},
      {"/convert/5/usd/chf", {500, R"({"message": "down"})"}},
  });
  const std::string base = server.url("");
  EXPECT_EQ(convert_currency_online(base, {"100", "USD", "EUR"}), nlohmann::json({{"result", "92.5"}}));
  EXPECT_EQ(convert_currency_online(base, {"1/2", "usd", "eur"}), nlohmann::json({{"result", "half"}}));

  struct Case {
    CurrencyQuery query;
    std::string lines;
  };
  // No entry exists for jpy, so the server answers 404. Its body is shown quoted because it is
  // dumped as a JSON string.
  for (const auto& c : std::vector<Case>{
           {{"5", "usd", "gbp"}, "CURRENCY_CONVERSION_REQ_ERR: missing data in successful response\n"},
           {{"5", "usd", "chf"},
            "CURRENCY_CONVERSION_REQ_ERR: non-200 status 500\n"
            "CURRENCY_CONVERSION_REQ_ERR_BODY: {\"message\":\"down\"}\n"},
           {{"5", "usd", "jpy"},
            "CURRENCY_CONVERSION_REQ_ERR: non-200 status 404\n"
            "CURRENCY_CONVERSION_REQ_ERR_BODY: \"missing\"\n"},
       }) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(convert_currency_online(base, c.query).is_null()) << c.query.to;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
  }
  EXPECT_TRUE(convert_currency_online("", {"100", "usd", "eur"}).is_null());  // no service: nothing asked
}

// The environment's base, when it names one, stands before the built-in one.
TEST(Currency, BaseFromTheEnvironment) {
  // Plain pointers let a case tell an unset variable (null) from an empty one; both fall back to
  // the built-in base.
  struct Case {
    const char* built_in;
    const char* environment;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{
           {"https://rates.example", nullptr, "https://rates.example"},
           {"https://rates.example", "", "https://rates.example"},
           {"https://rates.example", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
           {"", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
           {"", nullptr, ""},
       }) {
    EXPECT_EQ(currency_base_from(c.built_in, c.environment), c.expected) << (c.environment ? c.environment : "unset");
  }
}

}  // namespace
}  // namespace search
