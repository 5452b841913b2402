/*
 * Drives Result from both sides: small helpers return either a plain value or err(...), and the
 * tests read back whichever alternative came out. The first tests cover direct access, the death
 * test covers reading the wrong alternative, and the last follows an error through callers that
 * return early by macro. Result<void> takes part with ok() as its success, and the error type is a
 * string unless a second template argument names another.
 */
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

// With the same type on both sides, the type alone cannot pick the alternative. The err wrapper
// does: a bare string becomes the value, a wrapped one the error.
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
    // The two Results differ in value type, so p cannot be returned as it is. take_err hands over
    // just the error, which converts to the caller's Result<int>.
    if (!p) return p.take_err();
    return **p;
  };
  EXPECT_EQ(*forward(true), 7);
  EXPECT_EQ(forward(false).error(), "none");
  // A unique_ptr cannot be copied, so dereferencing the temporary Result has to give something
  // that can be moved from.
  std::unique_ptr<int> owned = *make(true);
  EXPECT_EQ(*owned, 7);
}

// The accessors check the alternative in every build (this test runs under
// the release preset too, where assert() is compiled out).
TEST(ResultDeathTest, WrongAlternativeStopsWithAClearMessage) {
  // In this style each death check runs the test binary again up to its own statement, rather than
  // continuing in a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<int> failed = err("broken");
  Result<int> held = 3;
  Result<void> failed_void = err("broken");
  Result<void> held_void = ok();
  EXPECT_DEATH((void)failed.value(), "Result::value\\(\\) called on an error");
  EXPECT_DEATH((void)*failed, "Result::value\\(\\) called on an error");
  // The statement runs in the child process, so the move leaves the parent's object as it was.
  EXPECT_DEATH((void)std::move(failed).value(), "Result::value\\(\\) called on an error");
  EXPECT_DEATH(failed_void.value(), "Result::value\\(\\) called on an error");
  EXPECT_DEATH((void)held.error(), "Result::error\\(\\) called on a value");
  EXPECT_DEATH((void)held.take_err(), "Result::error\\(\\) called on a value");
  EXPECT_DEATH((void)held_void.error(), "Result::error\\(\\) called on a value");
  EXPECT_DEATH((void)held_void.take_err(), "Result::error\\(\\) called on a value");
}

// The macro appears twice in one scope, so whatever it declares must not clash. For 4 and 6 the
// sum is 2 + 3 = 5; an odd first argument returns before the second is looked at.
Result<int> sum_of_halves(int a, int b) {
  SORVANE_ASSIGN_OR_RETURN(int x, half(a));
  SORVANE_ASSIGN_OR_RETURN(int y, half(b));
  return x + y;
}

// The counter shows where the early return happened: (true, false) leaves it at 1, (false, true)
// at 0.
Result<void> check_both(bool first, bool second, int& checked) {
  SORVANE_TRY(check(first));
  ++checked;
  SORVANE_TRY(check(second));
  ++checked;
  return ok();
}

struct Code {
  int value;
};

TEST(Result, PropagationMacros) {
  EXPECT_EQ(*sum_of_halves(4, 6), 5);
  EXPECT_EQ(sum_of_halves(3, 6).error(), "odd: 3");
  EXPECT_EQ(sum_of_halves(4, 7).error(), "odd: 7");

  int checked = 0;
  EXPECT_TRUE(check_both(true, true, checked));
  EXPECT_EQ(checked, 2);
  checked = 0;
  EXPECT_EQ(check_both(false, true, checked).error(), "bad");
  EXPECT_EQ(checked, 0);
  checked = 0;
  EXPECT_EQ(check_both(true, false, checked).error(), "bad");
  EXPECT_EQ(checked, 1);

  // A move-only value into an existing variable, an error type of its own,
  // and a Result<void> caller of a value-returning callee.
  auto make = [](bool good) -> Result<std::unique_ptr<int>, Code> {
    if (!good) return err(Code{9});
    return std::make_unique<int>(7);
  };
  auto take = [&](bool good) -> Result<int, Code> {
    std::unique_ptr<int> p;
    SORVANE_ASSIGN_OR_RETURN(p, make(good));
    return *p;
  };
  EXPECT_EQ(*take(true), 7);
  EXPECT_EQ(take(false).error().value, 9);
  // Value and error are both int here, and the caller has no value at all: the macro drops the 1
  // on success and passes on the 4 on failure.
  auto count = [](bool good) -> Result<void, int> {
    auto number = [good]() -> Result<int, int> {
      if (!good) return err(4);
      return 1;
    };
    SORVANE_TRY(number());
    return ok();
  };
  EXPECT_TRUE(count(true));
  EXPECT_EQ(count(false).error(), 4);
}

}  // namespace
}  // namespace sorvane
