#pragma once
// Currency amounts in typed queries: '$20', '20 eur', '1.5k usd to gbp'.
// The text is normalised (symbols to codes, "k"/"m" suffixes multiplied
// out), read into {amount, fromCurrency, toCurrency} by the main parser or
// the fallback one, and the conversion is asked of a web service:
//
//   GET <base>/convert/<amount>/<from>/<to>   -> {"result": "<amount>", ...}
//
// with the path parts lower-cased and percent-encoded.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace search {

// The code of a currency symbol ("$" USD, "원" KRW, "R" ZAR ...); none for
// another text.
std::optional<std::string_view> currency_symbol_to_code(std::string_view symbol);

// Whether one of the white-space-separated words of `text`, upper-cased, is
// one of the known currency codes.
bool mentions_known_currency_code(std::string_view text);

// Lower-cases `text`, multiplies out "k" and "m" after a number ('1.5k'
// becomes "1500", also in '5km'), removes the grouping separator when there
// is no "k" or "m", and writes symbol amounts as "<number> <CODE>" ('$20'
// becomes "20 USD").
std::string normalize_currency_amounts(std::string_view text, std::string_view grouping);

struct CurrencyQuery {
  std::string amount;
  std::string from;
  std::string to;
  bool operator==(const CurrencyQuery&) const = default;
};

// The main parser over a normalised text; `default_currency` is the target
// when the text names none. Prints "Redundant A" / "Redundant B" for an
// amount already in the default currency. A default currency that is not
// three ASCII letters is never used (no conversion).
std::optional<CurrencyQuery> parse_currency_query(std::string_view normalized, std::string_view default_currency);

// The fallback: '<digits> <abc> to|in|as <def>' anywhere, lower-case codes.
std::optional<CurrencyQuery> parse_currency_conversion(std::string_view normalized);

// Asks the service at `base` (no trailing "/"); the reply body, or null on
// any failure (with its "CURRENCY_CONVERSION_REQ_ERR" lines on standard
// error). An empty base asks nothing and gives null.
nlohmann::json convert_currency_online(std::string_view base, const CurrencyQuery& query);

}  // namespace search
