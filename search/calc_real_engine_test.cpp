// The calculator as the user meets it: the evaluator over the real worker
// over the engine the program ships (companions/ptyworker, on libqalculate).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "search/calc_engine_test_support.h"
#include "search/calc_evaluator.h"
#include "search/calc_worker.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::MatchesRegex;

// An environment variable set for the test's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// `days` days from today, local time, formatted with `format`.
std::string local_day(int days, const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday += days;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  std::mktime(&day);
  char text[64];
  std::strftime(text, sizeof text, format, &day);
  return text;
}

class RealCalculator : public ::testing::Test {
 protected:
  RealCalculator() {
    options_.engine_path = []() -> sorvane::Result<fs::path> { return fs::path(CALC_ENGINE); };
    // Room for a loaded machine: the engine starts in a fraction of this.
    options_.start_limit = 10s;
    options_.answer_limit = 5s;
    options_.caller_wait = 20s;
    options_.log = log_.sink();
  }

  // What the calculator row shows for `query`: the text of the last event
  // ("" when the evaluation sent none).
  std::string shown(CalcWorker& worker, const std::string& query) {
    std::vector<std::string> events;
    CalcContext context{
        .emit = [&](const std::string& text) { events.push_back(text); },
        .ask_engine = [&](const std::string& question) { return worker.ask(question); },
        .currency_base = "",
        .decimal_point = [] { return std::string("."); },
        .grouping = [] { return std::string(","); },
        .now = [this] { return clock_ += 1s; },  // never within the debounce
        .current_year = [] { return 2026; },
        .settings = settings_,
        .calc = calc_,
        .search_mod_shown = shown_,
        .mods = mods_,
        .mod_output = output_,
        .evaluations = evaluations_,
    };
    evaluate_calc_query(context, query);
    return events.empty() ? std::string() : events.back();
  }

  // The application data and libqalculate's own data folder are the test's,
  // so only the rates the library ships are on disk; the refresh goes
  // through a proxy that refuses, as on a machine without network.
  testing::FakeEngineHome home_;
  ScopedEnv data_home_{"XDG_DATA_HOME", home_.dir().string()};
  ScopedEnv proxy_{"all_proxy", "http://127.0.0.1:9"};
  ScopedEnv secure_proxy_{"https_proxy", "http://127.0.0.1:9"};
  testing::LogLines log_;
  CalcWorkerOptions options_;
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::now();
  application_settings::SettingsCell settings_;
  CalcStateCell calc_;
  std::atomic<bool> shown_{false};
  SearchModStore mods_;
  SearchModOutput output_;
  std::atomic<std::uint64_t> evaluations_{0};
};

TEST_F(RealCalculator, AnswersWhatAUserTypes) {
  CalcWorker worker(options_);
  struct Case {
    std::string query;
    std::string shown;
  };
  const Case cases[] = {
      {"2+3*4", "14"},
      {"7/2", "3.5"},
      {"1.5 * 4", "6"},
      {"2^10", "1,024"},
      {"5!", "120"},
      {"sqrt(16)", "4"},
      {"(1+2)*3", "9"},
      {"0.1+0.2", "0.3"},
      {"1e3", "1,000"},
      {"15% of 80", "12"},
      {"250 - 15%", "212.5"},
      {"5 km in miles", "3.106855961 mi"},
      {"100 f to c", "37.77777778 °C"},
      {"3 ft in cm", "91.44 cm"},
      {"1 GB in MB", "1,000 MB"},
      {"0xff in decimal", "255"},
      {"8000 in hex", "0x1F40"},
      {"1234567 * 10", "12,345,670"},
      {"mean(3, 5, 13)", "7"},  // a function of the definitions file
      {"today + 3 days", local_day(3, "%a, %B %-d, %Y")},
      {"days until " + local_day(30, "%Y-%m-%d"), "30 days"},
      {"sin(pi/2)", "1"},  // radians
      {"1 au to km", "149,597,870.7 km"},
      // A constant in its own units, without prefixes the question did not write.
      {"c", "299,792,458 m/s"},
      {"planck", "6.62607015E-34 J⋅s"},
      {"100 km / 2 h", "50 km/h"},
      // Energy and charge written the way devices print them.
      {"1 kWh to J", "3,600,000 J"},
      {"3000 mAh to Ah", "3 A⋅h"},
      // Nothing the engine can make sense of shows a row, never an error.
      {"hello world", ""},
      {"Hat", ""},  // not hartree tonnes
      {"2 + zorp", ""},
      {"1/0", ""},
      {"x + 1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(worker, c.query), c.shown) << c.query;
  EXPECT_EQ(log_.count_starting("SOUL: Calculator process started"), 1u);
  EXPECT_EQ(log_.count_starting("SOUL_ERR"), 0u);
}

TEST_F(RealCalculator, ConvertsCurrenciesWithTheShippedRatesAndNoServer) {
  CalcWorker worker(options_);
  const std::string euros = shown(worker, "20 eur to usd");
  EXPECT_THAT(euros, MatchesRegex("\\$[0-9]+\\.[0-9][0-9]"));
  EXPECT_NE(euros, "$20.00");
  EXPECT_EQ(shown(worker, "€20 in dollars"), euros);
  EXPECT_EQ(shown(worker, "20 eur"), euros);  // into the default currency, USD

  // The refresh was tried once (its stamp written) and failed: no rates
  // were written and the old ones still answer, with nothing else said.
  const fs::path stamp = home_.dir() / "com.vantrel.macos" / "ptyworker" / "rates-refresh";
  EXPECT_TRUE(fs::exists(stamp));
  std::this_thread::sleep_for(500ms);  // the refused download ends at once
  EXPECT_EQ(shown(worker, "20 eur to usd"), euros);
  EXPECT_FALSE(fs::exists(home_.dir() / "qalculate" / "eurofxref-daily.xml"));
  EXPECT_EQ(log_.count_starting("SOUL_ERR"), 0u);

  // A day's stamp: the next engine does not try again.
  const auto tried = fs::last_write_time(stamp);
  {
    CalcWorker again(options_);
    EXPECT_EQ(again.ask("1 + 1"), "2");
  }
  EXPECT_EQ(fs::last_write_time(stamp), tried);
}

TEST_F(RealCalculator, ALongCalculationEndsItsEngineAndTheNextQuestionGetsAFreshOne) {
  options_.answer_limit = 500ms;  // the exact power takes seconds whatever the machine
  CalcWorker worker(options_);
  EXPECT_EQ(worker.ask("1 + 1"), "2");
  EXPECT_EQ(worker.ask("2^1e9"), "");
  EXPECT_EQ(log_.count_starting("SOUL_ERR: read timed out, killing process"), 1u);
  EXPECT_EQ(worker.ask("2 * 21"), "42");
  EXPECT_EQ(log_.count_starting("SOUL: Calculator process started"), 2u);
}

}  // namespace
}  // namespace search
