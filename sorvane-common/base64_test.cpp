/*
 * Checks the encoder and decoder against each other on fixed pairs and on one string of all 256
 * byte values, then feeds the decoder texts it must refuse.
 */
#include "sorvane-common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sorvane {
namespace {

TEST(Base64, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64_encode(in), out);
    EXPECT_EQ(base64_decode(out), in);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, DecodeRefusesWhatIsNotStandardBase64) {
  // "Zh==" fails on stray bits: h is 33, binary 100001, and its low four bits must be zero.
  for (const char* text :
       {"Zg", "Zg=", "Zm9", "Z===", "Zg=A", "Zm=v", "Zg==Zg==", "Zh==", "Zm9=", "Zm9v\n", "Zm-v", "Zm_v", " Zm9v"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace sorvane
