/*
 * Covers the parser with fixed texts and the whole run with real processes. The parser's table
 * pairs each output with the expected format and whether an error line appears. The remaining
 * tests run the built program in a fixed locale, then use a temporary folder where the program is
 * absent or prints bad bytes, which must stop the process.
 */
#include "app/locale_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "application_settings/test_environment.h"
#include "platform/paths.h"
#include "platform/program_stop.h"

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(LocaleFormat, FromOutput) {
  struct Case {
    const char* output;
    LocaleFormat format;
    bool line;  // "ERR could not get system locale data -- " printed
  } cases[] = {
      {R"({"decimal_point": ",", "grouping": "."})", {",", "."}, false},
      {R"({"decimal_point": ","})", {",", ","}, false},
      {R"({"decimal_point": 44, "grouping": " "})", {".", " "}, false},
      {R"({"decimal_point": null, "grouping": ["."], "currency": "EUR"})", {".", ","}, false},
      {R"([",", "."])", {".", ","}, false},
      {"decimal_point=,", {".", ","}, true},
      {"", {".", ","}, true},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(locale_format_from_output(c.output, out), c.format) << c.output;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the parser's own error text may vary.
    EXPECT_EQ(out.str().rfind("ERR could not get system locale data -- ", 0) == 0, c.line) << c.output;
  }
}

// The program built into the resource folder beside the test program.
TEST(LocaleFormat, RealProgramInTheCLocale) {
  // LC_ALL outranks LC_NUMERIC and LANG, so the result does not depend on the machine's locale.
  // The C locale has no thousands separator, so the expected "," is the program's fallback.
  application_settings::ScopedEnv c_locale("LC_ALL", "C");
  auto resources = platform::paths().resource_dir();
  ASSERT_TRUE(resources) << resources.error();
  ASSERT_TRUE(fs::exists(*resources / kLocaleProgram)) << *resources;
  std::ostringstream out;
  EXPECT_EQ(read_locale_format(*resources, out), (LocaleFormat{".", ","}));
  EXPECT_EQ(out.str(), "");
}

class LocaleProgramDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/vantrel-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(LocaleProgramDeathTest, MissingProgramStopsTheStart) {
  std::ostringstream out;
  EXPECT_EXIT(read_locale_format(dir, out), testing::ExitedWithCode(platform::kStopStatus),
              "ERR failed to get macOS locale settings: .*");
}

TEST_F(LocaleProgramDeathTest, OutputNotUtf8StopsTheStart) {
  // The octal escape makes printf emit byte 0xFF, which never occurs in UTF-8. The temporary
  // stream closes at the end of the statement, so the script is complete before it runs.
  std::ofstream(dir / kLocaleProgram) << "#!/bin/sh\nprintf '{\"grouping\": \"\\377\"}'\n";
  // Without the execute permission the run would fail to start and stop with the other message.
  fs::permissions(dir / kLocaleProgram, fs::perms::owner_all);
  std::ostringstream out;
  EXPECT_EXIT(read_locale_format(dir, out), testing::ExitedWithCode(platform::kStopStatus),
              "ERR not valid utf8 from get locale request");
}

}  // namespace
}  // namespace app
