/*
 * Checks the level names, the choice of stream and the configuration from the environment. The
 * threshold is shared by the whole process, so the tests that change it hold a ScopedLogLevel,
 * which puts the old level back when they end.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

TEST(Log, LevelsByName) {
  struct Case {
    const char* text;
    std::optional<LogLevel> level;
  } cases[] = {
      {"error", LogLevel::Error}, {"warning", LogLevel::Warning}, {"warn", LogLevel::Warning},
      {"info", LogLevel::Info},   {"DEBUG", LogLevel::Debug},     {"", std::nullopt},
      {"verbose", std::nullopt},  {"debug ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_log_level(c.text), c.level) << c.text;
}

TEST(Log, ALineReachesItsStreamOnlyAtAShownLevel) {
  ScopedLogLevel guard(LogLevel::Warning);
  std::ostringstream out;
  for (auto level : {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug}) {
    // Error is 0 and Warning 1, both within the threshold of 1; Info (2) and Debug (3) go to the
    // dropping stream, which leaves "0 1 ".
    log_stream(level, out) << static_cast<int>(level) << ' ';
  }
  EXPECT_EQ(out.str(), "0 1 ");
  set_log_level(LogLevel::Debug);
  log_stream(LogLevel::Debug, out) << "3";
  EXPECT_EQ(out.str(), "0 1 3");
}

TEST(Log, TheEnvironmentAndTheVerboseSwitchSetTheThreshold) {
  ScopedLogLevel guard(LogLevel::Warning);
  struct Case {
    const char* variable;
    bool verbose;
    LogLevel level;
  } cases[] = {
      {nullptr, false, LogLevel::Warning}, {"info", false, LogLevel::Info},        {"error", false, LogLevel::Error},
      {"error", true, LogLevel::Debug},    {"nonsense", false, LogLevel::Warning}, {nullptr, true, LogLevel::Debug},
  };
  for (const auto& c : cases) {
    // Each row starts from warning; without this, "nonsense" would keep the debug level left by
    // the row before it and fail.
    set_log_level(LogLevel::Warning);
    ScopedEnv env("VANTREL_LOG", c.variable);
    configure_log(c.verbose);
    EXPECT_EQ(log_level(), c.level) << (c.variable ? c.variable : "unset") << " " << c.verbose;
  }
}

}  // namespace
}  // namespace platform
