/*
 * Runs percent_encode over a table of inputs, kept bytes and expected results, from the empty text
 * to bytes outside ASCII.
 */
#include "runtime/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

TEST(PercentEncode, KeepsTheUnreservedBytesAndThoseAsked) {
  struct Case {
    std::string text;
    std::string kept;
    std::string encoded;
  };
  // A '%' in the input is encoded like other reserved bytes, so "100%" gives "100%25". The text
  // with a zero byte passes its length, 5, because a plain literal would end at that byte.
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-._~", "", "AZaz09-._~"},
      {"12.5", "", "12.5"},
      {"a b/c?d=e&f#g%", "", "a%20b%2Fc%3Fd%3De%26f%23g%25"},
      {"/home/a b/100%.txt", "/", "/home/a%20b/100%25.txt"},
      {"\xc3\xa9\xe2\x82\xac", "", "%C3%A9%E2%82%AC"},      // UTF-8 bytes one by one, upper-case hex
      {std::string("a\0b\x7f\xff", 5), "", "a%00b%7F%FF"},  // control bytes and 0xFF
      {"+:@", "", "%2B%3A%40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_encode(c.text, c.kept), c.encoded);
  }
}

}  // namespace
}  // namespace runtime
