/*
 * Checks RFC 3339 parsing against a table of texts and expected nanoseconds, including both ends
 * of the 64-bit range and the first instant beyond each, and then checks that formatting a parsed
 * date restores its text.
 */
#include "sorvane/schema/date_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvane {
namespace {

TEST(Rfc3339, ParseTable) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // An empty optional marks a text that must be refused.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01t00:00:01z", kSecond},
      {"1970-01-01T00:00:00.123456789123Z", 123'456'789},  // beyond nanoseconds cut off
      {"1970-01-01T01:00:00+01:00", 0},
      {"1969-12-31T23:59:59-00:00", -kSecond},
      {"2024-02-29T00:00:00Z", 1'709'164'800 * kSecond},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-01-02T24:00:00Z", std::nullopt},
      {"2024-01-02T03:04Z", std::nullopt},
      {"2024-01-02T03:04:05", std::nullopt},
      {"2024-01-02T03:04:05.Z", std::nullopt},
      {"2024-01-02 03:04:05Z", std::nullopt},
      {"2024-01-02T03:04:05+0200", std::nullopt},
      {"2024-01-02T03:04:05Z ", std::nullopt},
      {"1677-09-21T00:12:43.145224192Z", std::numeric_limits<std::int64_t>::min()},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"2262-04-11T23:47:16.854775807Z", std::numeric_limits<std::int64_t>::max()},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
  };
  for (const auto& [text, nanos] : cases) {
    const auto got = parse_rfc3339(text);
    // Comparing presence first makes it valid to dereference nanos below, since got and nanos are
    // then both set.
    ASSERT_EQ(got.has_value(), nanos.has_value()) << text;
    if (got) {
      EXPECT_EQ(got->nanos, *nanos) << text;
    }
  }
}

TEST(Rfc3339, FormatRoundTrips) {
  // These texts come back unchanged because they are already in the form the formatter writes: UTC
  // with "Z" and no trailing zeros in the fraction. The 1969 entry exercises the borrow for
  // negative instants.
  for (const std::string text : {"1970-01-01T00:00:00Z", "2024-01-02T03:04:05.5Z", "1969-12-31T23:59:59.999999999Z",
                                 "2000-02-29T12:00:00.000001Z"}) {
    const auto date = parse_rfc3339(text);
    ASSERT_TRUE(date.has_value()) << text;
    EXPECT_EQ(format_rfc3339(*date), text);
  }
}

}  // namespace
}  // namespace sorvane
