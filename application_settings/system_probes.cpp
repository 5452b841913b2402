/*
 * Turns what the desktop reports into defaults for the settings. The two probes ask the platform
 * layer; the appearance probe passes its answer on to a function that takes the style as an
 * argument, so the decision can be tested without a desktop. The currency lookup is separate and
 * works on whatever locale text it is given.
 */
#include "application_settings/system_probes.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/preferences.h"

namespace application_settings {

std::string read_system_locale() { return platform::user_locale(); }

Appearance read_system_appearance() { return appearance_from_style(platform::interface_style()); }

Appearance appearance_from_style(const sorvane::Result<std::string>& style) {
  // Must come before the dereference below: a failed result holds no style.
  if (!style) return Appearance::Light;
  std::string_view s = *style;
  // std::isspace is undefined for negative values, which a plain char can have for bytes from 0x80
  // up; hence the cast.
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  // The length test has to come first: std::equal takes its length from s, so "Darker" would read
  // past the end of "dark".
  const bool dark = s.size() == 4 && std::equal(s.begin(), s.end(), "dark", [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == b;
                    });
  return dark ? Appearance::Dark : Appearance::Light;
}

std::string_view default_currency_for_locale(std::string_view locale) {
  // Denmark, Norway and Sweden are counted with the euro countries: the
  // converter's default needs no currency of their own.
  static constexpr std::pair<std::string_view, std::string_view> kRegions[] = {
      {"US", "USD"}, {"CA", "CAD"}, {"MX", "MXN"}, {"GB", "GBP"}, {"DE", "EUR"}, {"FR", "EUR"}, {"IT", "EUR"},
      {"ES", "EUR"}, {"NL", "EUR"}, {"BE", "EUR"}, {"PT", "EUR"}, {"IE", "EUR"}, {"AT", "EUR"}, {"FI", "EUR"},
      {"DK", "EUR"}, {"NO", "EUR"}, {"SE", "EUR"}, {"CH", "CHF"}, {"RU", "RUB"}, {"JP", "JPY"}, {"CN", "CNY"},
      {"KR", "KRW"}, {"IN", "INR"}, {"SG", "SGD"}, {"HK", "HKD"}, {"TH", "THB"}, {"MY", "MYR"}, {"ID", "IDR"},
      {"PH", "PHP"}, {"VN", "VND"}, {"AU", "AUD"}, {"NZ", "NZD"}, {"BR", "BRL"}, {"AR", "ARS"}, {"CL", "CLP"},
      {"SA", "SAR"}, {"AE", "AED"}, {"IL", "ILS"}, {"TR", "TRY"}, {"ZA", "ZAR"}, {"EG", "EGP"},
  };
  const auto sep = locale.find('_');
  if (sep == std::string_view::npos) return "USD";
  // For "de_DE_PREEURO" the rest is "DE_PREEURO" and the next line cuts it to "DE". Without a
  // second "_" find gives npos, and substr keeps the whole rest.
  std::string_view region = locale.substr(sep + 1);
  region = region.substr(0, region.find('_'));
  for (const auto& [code, currency] : kRegions) {
    // The view refers to a string literal, so it stays valid after the call.
    if (region == code) return currency;
  }
  return "USD";
}

}  // namespace application_settings
