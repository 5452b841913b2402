/*
 * Checks which characters remove_whitespace drops and which it keeps.
 */
#include <gtest/gtest.h>

#include "realms/realms.h"

namespace realms {
namespace {

TEST(RemoveWhitespace, DropsEveryUnicodeWhitespaceCharacter) {
  EXPECT_EQ(remove_whitespace("Open My Repo"), "OpenMyRepo");
  EXPECT_EQ(remove_whitespace(" \tA\u00a0B\u3000C\n"), "ABC");
  // \xff is ill-formed UTF-8: it must stay while the space after it goes.
  EXPECT_EQ(remove_whitespace("Résumé\xff x"), "Résumé\xffx");
  EXPECT_EQ(remove_whitespace(""), "");
  EXPECT_EQ(remove_whitespace(" \t\u3000\u2028 "), "");
}

}  // namespace
}  // namespace realms
