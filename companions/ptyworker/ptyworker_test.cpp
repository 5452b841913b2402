#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "companions/ptyworker/curl_on_demand.h"
#include "companions/ptyworker/rates_refresh.h"
#include "companions/ptyworker/word_dates.h"
#include "platform/process.h"

#ifdef PTYWORKER_CURL_ON_DEMAND
#include <curl/curl.h>
#endif

namespace ptyworker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wednesday 16 December 2026, 20:40:30.
std::tm wednesday_evening() {
  std::tm now{};
  now.tm_year = 126;
  now.tm_mon = 11;
  now.tm_mday = 16;
  now.tm_hour = 20;
  now.tm_min = 40;
  now.tm_sec = 30;
  now.tm_isdst = -1;
  std::mktime(&now);  // fills the weekday
  return now;
}

std::string day_and_time(const std::tm& tm) {
  std::tm settled = tm;
  std::mktime(&settled);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &settled);
  return text;
}

TEST(WordDates, ReadsDaysAndTimesOfDay) {
  const std::tm now = wednesday_evening();
  struct Case {
    const char* phrase;
    const char* due;  // empty: no word date
  };
  const Case cases[] = {
      {"tomorrow at 5pm", "2026-12-17 17:00:00"},
      {"Tomorrow  at 5 PM", "2026-12-17 17:00:00"},
      {"tomorrow", "2026-12-17 09:00:00"},
      {"tomorrow 8:30am", "2026-12-17 08:30:00"},
      {"today at noon", "2026-12-16 12:00:00"},
      {"tonight", "2026-12-16 20:00:00"},
      {"5pm", "2026-12-16 17:00:00"},
      {"at 17:45", "2026-12-16 17:45:00"},
      {"next friday", "2026-12-18 09:00:00"},
      {"friday at 12am", "2026-12-18 00:00:00"},
      {"on mon", "2026-12-21 09:00:00"},
      {"wednesday", "2026-12-23 09:00:00"},  // today's weekday: a week on
      {"in 3 days", "2026-12-19 20:40:30"},
      {"3 days from now", "2026-12-19 20:40:30"},
      {"in 2 hours", "2026-12-16 22:40:30"},
      {"in a week at 9:15", "2026-12-23 09:15:00"},
      {"in 1 month", "2027-01-16 20:40:30"},
      {"someday", ""},
      {"next blursday", ""},
      {"tomorrow at 25:00", ""},
      {"tomorrow at 13pm", ""},
      {"in 3 parsecs", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto due = parse_word_date(c.phrase, now);
    EXPECT_EQ(due ? day_and_time(*due) : "", c.due) << c.phrase;
  }
}

TEST(WordDates, WritesRfc3339WithTheLocalOffset) {
  std::tm due = wednesday_evening();
  due.tm_isdst = -1;
  const std::string text = rfc3339_local(due);
  EXPECT_THAT(text, ::testing::MatchesRegex("2026-12-16T20:40:30[+-][0-9][0-9]:[0-9][0-9]"));
}

TEST(RatesRefresh, IsDueOnceADayForOldRates) {
  const fs::path dir = fs::temp_directory_path() / ("rates-refresh-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path stamp = dir / "stamp";
  const auto now = std::chrono::system_clock::now();
  EXPECT_FALSE(rates_refresh_due(now - 2h, stamp, now));  // fresh rates
  EXPECT_TRUE(rates_refresh_due(now - 48h, stamp, now));  // never tried
  std::ofstream(stamp) << "";
  EXPECT_FALSE(rates_refresh_due(now - 48h, stamp, now));  // tried just now
  fs::last_write_time(stamp, fs::file_time_type::clock::now() - 25h);
  EXPECT_TRUE(rates_refresh_due(now - 48h, stamp, now));
  fs::remove_all(dir);
}

// Off a terminal (as the reminders ask) the engine prints one answer a line,
// without banner or prompt, and "" for what it cannot read or must not do
// (run a program, read or write a file, save a definition).
TEST(EngineProgram, AnswersLinesOffATerminal) {
  const fs::path written = fs::temp_directory_path() / ("ptyworker-export-" + std::to_string(::getpid()));
  const std::string input =
      "2+3*4\nfoo bar\n2027-01-05 at 8:30 am as iso\ncommand(\"date\")\nsave(5; pi)\n"
      "load(\"/etc/passwd\")\nexport([1, 2]; \"" +
      written.string() + "\")\n";
  auto run = platform::run_program({PTYWORKER, {}}, {.input = input, .time_limit = std::chrono::seconds(30)});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->status.success());
  EXPECT_THAT(run->out, ::testing::MatchesRegex("14\n\n2027-01-05T08:30:00[+-][0-9][0-9]:[0-9][0-9]\n\n\n\n\n"));
  EXPECT_FALSE(fs::exists(written));
}

// Not even at its start does the engine run a program: a "gnuplot" first on
// the path is never started.
TEST(EngineProgram, StartsNoProgram) {
  const fs::path dir = fs::temp_directory_path() / ("ptyworker-path-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path ran = dir / "ran";
  std::ofstream(dir / "gnuplot") << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
  fs::permissions(dir / "gnuplot", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto run =
      platform::run_program({PTYWORKER, {}, {}, {{"PATH", dir.string() + ":" + (path ? path : "/usr/bin:/bin")}}},
                            {.input = "2+3*4\n", .time_limit = std::chrono::seconds(30)});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "14\n");
  EXPECT_FALSE(fs::exists(ran));
  fs::remove_all(dir);
}

#ifdef PTYWORKER_CURL_ON_DEMAND
std::size_t keep_text(char* data, std::size_t size, std::size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// The libcurl functions libqalculate calls reach the real library, opened on
// the first call, with each option's value read as its type: the address (a
// pointer), the writer (a function), the time limit (a long) and the offset
// to resume from (a 64-bit number) all take effect.
TEST(CurlOnDemand, ForwardsToTheLibraryOpenedOnFirstUse) {
  const fs::path file = fs::temp_directory_path() / ("curl-on-demand-" + std::to_string(::getpid()));
  std::ofstream(file) << "EUR,USD,1.0545\n";
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  ASSERT_TRUE(curl_available());
  struct Case {
    curl_off_t from;
    const char* text;
  };
  for (const Case& c : {Case{0, "EUR,USD,1.0545\n"}, Case{4, "USD,1.0545\n"}}) {
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    std::string text;
    const std::string address = "file://" + file.string();
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, address.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &keep_text), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &text), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 15L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, c.from), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(handle), CURLE_OK) << c.from;
    EXPECT_EQ(text, c.text);
    curl_easy_cleanup(handle);
  }
  EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
  curl_global_cleanup();
  fs::remove(file);
}
#endif

}  // namespace
}  // namespace ptyworker
