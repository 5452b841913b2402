#include "sorvane-common/result.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return err("odd: " + std::to_string(n));
  return n / 2;
}

Result<void> check(bool good) {
  if (!good) return err("bad");
  return ok();
}

TEST(Result, HoldsAValueOrAnError) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(static_cast<bool>(a));
  EXPECT_EQ(a.value(), 4);
  EXPECT_EQ(*a, 4);

  auto b = half(3);
  EXPECT_FALSE(b);
  EXPECT_EQ(b.error(), "odd: 3");
  EXPECT_EQ(b.value_or(-1), -1);

  EXPECT_TRUE(check(true));
  EXPECT_EQ(check(false).error(), "bad");
}

TEST(Result, StringValueAndStringErrorStayApart) {
  Result<std::string> v = std::string("value");
  Result<std::string> e = err("error");
  EXPECT_EQ(*v, "value");
  EXPECT_EQ(e.error(), "error");
}

TEST(Result, MoveOnlyValuesAndErrorPassing) {
  auto make = [](bool good) -> Result<std::unique_ptr<int>> {
    if (!good) return err("none");
    return std::make_unique<int>(7);
  };
  auto forward = [&](bool good) -> Result<int> {
    auto p = make(good);
    if (!p) return p.take_err();
    return **p;
  };
  EXPECT_EQ(*forward(true), 7);
  EXPECT_EQ(forward(false).error(), "none");
  std::unique_ptr<int> owned = *make(true);
  EXPECT_EQ(*owned, 7);
}

}  // namespace
}  // namespace sorvane
