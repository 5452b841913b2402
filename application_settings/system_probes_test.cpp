/*
 * Checks the locale-to-currency table and the style-to-appearance rule with plain values, then
 * runs both probes against a prepared environment. That last test relies on the settings fixture,
 * which sets the locale variables and puts a fake gsettings first on PATH.
 */
#include "application_settings/system_probes.h"

#include <gtest/gtest.h>

#include "application_settings/test_environment.h"

namespace application_settings {
namespace {

// The region alone decides: "_JP" has no language and still gives JPY, while "de" has no "_" and
// falls back to USD.
TEST(SystemProbes, CurrencyOfTheLocale) {
  struct Case {
    const char* locale;
    const char* currency;
  } cases[] = {
      {"en_US", "USD"},
      {"de_DE", "EUR"},
      {"da_DK", "EUR"},
      {"ja_JP", "JPY"},
      {"ar_EG", "EGP"},
      {"en_GB", "GBP"},
      {"pt_BR", "BRL"},
      {"fr_CH", "CHF"},
      {"en_us", "USD"},  // lower-case region
      {"de_de", "USD"},
      {"de_DEU", "USD"},         // longer than two bytes
      {"de_DE_PREEURO", "EUR"},  // a third part does not matter
      {"zh-Hans_CN", "CNY"},     // only "_" separates
      {"", "USD"},
      {"de", "USD"},
      {"xx_ZZ", "USD"},
      {"_JP", "JPY"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_currency_for_locale(c.locale), c.currency) << c.locale;
}

// Trimming touches the ends only and the whole word must match, so "Darker" stays light. The
// failed result stands for a desktop that gave no answer.
TEST(SystemProbes, AppearanceOfTheStyle) {
  struct Case {
    sorvane::Result<std::string> style;
    Appearance expected;
  } cases[] = {
      {std::string("Dark"), Appearance::Dark},
      {std::string("Dark\n"), Appearance::Dark},
      {std::string("DARK"), Appearance::Dark},
      {std::string(" dark \t"), Appearance::Dark},
      {std::string("Light"), Appearance::Light},
      {std::string("Darker"), Appearance::Light},
      {std::string(""), Appearance::Light},
      {sorvane::err("gsettings ended with exit status 1"), Appearance::Light},
  };
  for (const auto& c : cases) EXPECT_EQ(appearance_from_style(c.style), c.expected);
}

class SystemProbesEnvTest : public SettingsEnvTest {};

TEST_F(SystemProbesEnvTest, ProbesAskTheDesktop) {
  // The fixture sets LANG to "de_DE.UTF-8" and unsets LC_ALL and LC_MESSAGES; the encoding part is
  // not in the answer.
  EXPECT_EQ(read_system_locale(), "de_DE");
  EXPECT_EQ(read_system_appearance(), Appearance::Light);
  // Replacing the script between calls also shows that the appearance is asked for again on each
  // call and not remembered.
  fake_gsettings("echo \"'prefer-dark'\"");
  EXPECT_EQ(read_system_appearance(), Appearance::Dark);
  fake_gsettings("exit 1");
  EXPECT_EQ(read_system_appearance(), Appearance::Light);
}

}  // namespace
}  // namespace application_settings
