/*
 * Turns typed text such as '$20' into an amount with a source and a target currency, and asks a
 * web service for the converted value. normalize_currency_amounts comes first, since the parsers
 * expect suffixes already multiplied out and most symbols already rewritten as codes.
 * parse_currency_query then collects every code, symbol and number and chooses the pair by rules,
 * while parse_currency_conversion accepts one fixed pattern. They return codes in different cases,
 * which convert_currency_online evens out by lower-casing them for the path. Nothing is kept
 * between calls except the compiled patterns.
 */
#include "search/currency.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>

#include <re2/re2.h>

#include "runtime/curl_request.h"
#include "runtime/percent_encoding.h"
#include "search/query_words.h"
#include "search/regex_replace.h"

namespace search {
namespace {

// clang-format off
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kSymbolCodes{{
    {"$", "USD"}, {"€", "EUR"}, {"£", "GBP"}, {"¥", "JPY"}, {"₹", "INR"},
    {"₩", "KRW"}, {"₣", "CHF"}, {"₽", "RUB"}, {"₪", "ILS"}, {"₳", "ARS"},
    {"원", "KRW"}, {"₫", "VND"}, {"₿", "BTC"}, {"R", "ZAR"}, {"₱", "PHP"},
}};
// clang-format on

// The symbols written next to an amount that normalisation turns into codes.
// clang-format off
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAmountSymbolCodes{{
    {"$", "USD"}, {"€", "EUR"}, {"£", "GBP"}, {"¥", "JPY"}, {"₫", "VND"},
    {"₹", "INR"}, {"₽", "RUB"}, {"₣", "CHF"}, {"₩", "KRW"}, {"฿", "THB"},
}};
// clang-format on

constexpr std::array<std::string_view, 17> kKnownCodes{"USD", "CAD", "AUD", "EUR", "GBP", "JPY", "INR", "KRW", "CHF",
                                                       "RUB", "ILS", "ARS", "VND", "PHP", "BTC", "CNY", "ZAR"};

// With a length of 3, "EURO" fails on its size and "e/r" on the slash.
bool is_ascii_letters(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// A group that took no part in the match has null data and becomes an empty string here.
std::string piece(const re2::StringPiece& group) { return group.data() ? std::string(group) : std::string(); }

// The "k"/"m" rewrite of one number part (grouping already removed).
std::string multiplied(std::string number, std::string_view grouping, bool thousands) {
  std::string decimal = number;
  // With another grouping separator the comma is the decimal mark, while from_chars reads only a
  // period: "1500,5" is parsed as 1500.5 and with "k" gives 1500500.
  if (grouping != ",") {
    for (char& c : decimal) {
      if (c == ',') c = '.';
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  // The whole text has to parse. "1.2.3" stops at its second period, so the zeros are appended to
  // the text as it came in: "1.2.3000". Non-ASCII digits, which \p{Nd} lets through, end up here
  // too.
  if (error != std::errc() || end != decimal.data() + decimal.size() || !std::isfinite(value)) {
    return number + (thousands ? "000" : "000000");
  }
  // Toward zero; out of range saturates, as a float-to-integer cast would.
  const double scaled = std::trunc(value * (thousands ? 1e3 : 1e6));
  // The bound is 2^63, the first double above the int64 range; casting such a value would be
  // undefined.
  if (scaled >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::max());
  return std::to_string(static_cast<std::int64_t>(scaled));
}

}  // namespace

// The returned view points into the constant table, so it does not depend on the lifetime of
// `symbol`.
std::optional<std::string_view> currency_symbol_to_code(std::string_view symbol) {
  for (const auto& [sign, code] : kSymbolCodes) {
    if (sign == symbol) return code;
  }
  return std::nullopt;
}

// Compares whole words: "100USD" is no match, so '100usd to eur' counts as known only through its
// EUR.
bool mentions_known_currency_code(std::string_view text) {
  const std::string upper = upper_case(text);
  std::size_t pos = 0;
  while (pos < upper.size()) {
    const std::size_t start = upper.find_first_not_of(" \t\n\r\f\v", pos);
    if (start == std::string::npos) break;
    std::size_t end = upper.find_first_of(" \t\n\r\f\v", start);
    if (end == std::string::npos) end = upper.size();
    const std::string_view word(upper.data() + start, end - start);
    for (std::string_view code : kKnownCodes) {
      if (word == code) return true;
    }
    pos = end;
  }
  return false;
}

// Suffixes are handled before symbols, so '$1,500k' is first "$1500000" and then "1500000 USD".
// Lower-casing up front lets "K" and "M" count as suffixes, and leaves the codes written here as
// the upper-case part.
std::string normalize_currency_amounts(std::string_view text, std::string_view grouping) {
  static const re2::RE2 suffixed(R"(([\p{Nd}.,]+)([km]))");
  static const re2::RE2 symbol_amount(
      R"((?P<pre_sym>[$€£¥₫₹₽₣₩฿])(?P<num_pre>[\p{Nd}.,]+)|(?P<num_post>[\p{Nd}.,]+)(?P<post_sym>[$€£¥₫₹₽₣₩฿]))");
  std::string lowered = lower_case(text);
  if (lowered.find_first_of("km") != std::string::npos) {
    lowered = replace_matches(lowered, suffixed, [&](const std::vector<re2::StringPiece>& g) {
      return multiplied(replace_all(piece(g[1]), grouping, ""), grouping, piece(g[2]) == "k");
    });
  } else {
    lowered = replace_all(lowered, grouping, "");
  }
  return replace_matches(lowered, symbol_amount, [](const std::vector<re2::StringPiece>& g) {
    // Groups 1 and 2 belong to the symbol-first branch and 3 and 4 to the symbol-last one, so null
    // data in group 1 tells which branch matched.
    const bool before = g[1].data() != nullptr;
    const std::string symbol = piece(before ? g[1] : g[4]);
    std::string_view code;
    // The pattern and kAmountSymbolCodes list the same ten symbols. One added to the pattern alone
    // would leave `code` empty.
    for (const auto& [sign, known] : kAmountSymbolCodes) {
      if (sign == symbol) code = known;
    }
    return piece(before ? g[2] : g[3]) + " " + std::string(code);
  });
}

std::optional<CurrencyQuery> parse_currency_query(std::string_view normalized, std::string_view default_currency) {
  static const re2::RE2 code_pattern("([A-Z]{3})");
  static const re2::RE2 symbol_pattern("^(?P<symbol>[$€£¥₹₩₣₽₪₳원₫₿])");
  static const re2::RE2 amount_pattern(R"((\p{Nd}+(\.\p{Nd}+)?))");
  static const re2::RE2 target_pattern(R"((?:IN|TO|AS)\s+([A-Z]{3}))");

  const std::string upper = upper_case(normalized);
  std::vector<std::string> codes;
  re2::StringPiece rest(upper);
  // Letters are consumed three at a time without regard to word ends, so "DOLLARS" yields DOL and
  // LAR.
  std::string code;
  while (re2::RE2::FindAndConsume(&rest, code_pattern, &code)) codes.push_back(code);
  std::string symbol;
  const bool has_symbol = re2::RE2::PartialMatch(upper, symbol_pattern, &symbol);
  std::string amount;
  const bool has_amount = re2::RE2::PartialMatch(upper, amount_pattern, &amount);
  const bool known = mentions_known_currency_code(upper);
  if (!has_amount || (!has_symbol && codes.empty()) || !known) return std::nullopt;

  // The default currency goes into the request's path: three letters only.
  const bool default_usable = is_ascii_letters(default_currency, 3);
  // The dereference relies on every symbol in symbol_pattern also being in kSymbolCodes; extend
  // both together.
  const std::string symbol_code = has_symbol ? std::string(*currency_symbol_to_code(symbol)) : std::string();
  // A plain substring test that needs the trailing blank: "20 USD IN" counts as naming no target.
  const bool has_target = upper.find("IN ") != std::string::npos || upper.find("TO ") != std::string::npos ||
                          upper.find("AS ") != std::string::npos;
  if (has_target) {
    std::string target;
    // A leading symbol is the source, so in "₪5 TO EUR" the single code is the target and is read
    // from behind the "TO".
    if (has_symbol && re2::RE2::PartialMatch(upper, target_pattern, &target)) {
      return CurrencyQuery{amount, symbol_code, target};
    }
    std::cerr << "CURRENCY_PARSE: one code, an amount and a known code: "
              << (codes.size() == 1 && has_amount && known ? "true" : "false") << std::endl;
    if (codes.size() == 1) {
      if (codes[0] == default_currency) {
        std::cout << "Redundant B" << std::endl;
        return std::nullopt;
      }
      if (!default_usable) return std::nullopt;
      return CurrencyQuery{amount, codes[0], std::string(default_currency)};
    }
    // Two codes in the text need no default currency, so an unusable default does not stop this
    // case.
    if (codes.size() >= 2) return CurrencyQuery{amount, codes[0], codes[1]};
    return std::nullopt;
  }
  if (codes.empty()) return std::nullopt;
  if (codes[0] == default_currency) {
    std::cout << "Redundant A" << std::endl;
    return std::nullopt;
  }
  if (!default_usable) return std::nullopt;
  return CurrencyQuery{amount, has_symbol ? symbol_code : codes[0], std::string(default_currency)};
}

// The blanks are optional and the codes are not checked against kKnownCodes. The third group only
// has to match; its text is dropped.
std::optional<CurrencyQuery> parse_currency_conversion(std::string_view normalized) {
  static const re2::RE2 pattern(R"((\p{Nd}+)\s*([a-zA-Z]{3})\s*(to|in|as)\s*([a-zA-Z]{3}))");
  std::string amount, from, word, to;
  if (!re2::RE2::PartialMatch(lower_case(normalized), pattern, &amount, &from, &word, &to)) return std::nullopt;
  return CurrencyQuery{amount, from, to};
}

nlohmann::json convert_currency_online(std::string_view base, const CurrencyQuery& query) {
  if (base.empty()) return nullptr;  // no service configured: nothing to ask
  // Encoding each part keeps a "/" inside the amount from adding a path segment: "1/2" becomes
  // "1%2F2".
  const std::string url = std::string(base) + "/convert/" + runtime::percent_encode(query.amount) + "/" +
                          runtime::percent_encode(lower_case(query.from)) + "/" +
                          runtime::percent_encode(lower_case(query.to));
  const runtime::CurlReply reply = runtime::curl_request({.url = url});
  if (reply.success) {
    if (reply.data) return *reply.data;
    std::cerr << "CURRENCY_CONVERSION_REQ_ERR: missing data in successful response" << std::endl;
    return nullptr;
  }
  std::cerr << "CURRENCY_CONVERSION_REQ_ERR: non-200 status " << reply.status << std::endl;
  if (reply.data) std::cerr << "CURRENCY_CONVERSION_REQ_ERR_BODY: " << reply.data->dump() << std::endl;
  return nullptr;
}

}  // namespace search
