#include "mdb/db_key.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace mdb {
namespace {

TEST(DbKeyTest, LengthAndAlphabet) {
  for (std::size_t length : {0u, 1u, 12u, 64u, 1000u}) {
    SCOPED_TRACE(length);
    const std::string key = generate_db_key(length);
    ASSERT_EQ(key.size(), length);
    for (char c : key) {
      EXPECT_NE(kKeyAlphabet.find(c), std::string_view::npos) << c;
    }
  }
  EXPECT_EQ(kKeyAlphabet.size(), 62u);
  EXPECT_NE(generate_db_key(64), generate_db_key(64));
}

TEST(DbKeyTest, EveryCharacterIsEquallyLikely) {
  // 620,000 characters: 10,000 expected per character. A modulo draw from one
  // byte would give the first 8 characters 25% more (5/256 against 4/256),
  // far beyond the chi-square bound below (61 degrees of freedom; 0.01% tail
  // near 112).
  constexpr std::size_t kPerCharacter = 10'000;
  const std::string sample = generate_db_key(62 * kPerCharacter);
  std::array<std::size_t, 256> counts{};
  for (unsigned char c : sample) ++counts[c];
  double chi_square = 0;
  for (char c : kKeyAlphabet) {
    const double d = static_cast<double>(counts[static_cast<unsigned char>(c)]) - kPerCharacter;
    chi_square += d * d / kPerCharacter;
  }
  EXPECT_LT(chi_square, 120.0);
}

}  // namespace
}  // namespace mdb
