#pragma once

// Result<T, E>: either a value of T or an error of E (a text by default).
// Failures are values in this code base; nothing here throws.
//
//   Result<int> parse(std::string_view s) {
//     if (s.empty()) return err("empty");
//     return 42;                       // a value converts implicitly
//   }
//   Result<void> check() { return ok(); }
//
// value(), operator*, operator-> and error()/take_err() must only be called
// on the matching state. The check holds in every build: a call on the wrong
// alternative stops through sorvane::fatal (the embedding program's fatal
// handler) with "Result::value() called on an error" or
// "Result::error() called on a value", never reads the wrong member.
//
// Propagation, inside a function that itself returns a Result:
//
//   SORVANE_TRY(write_header(out));                     // Result<void>
//   SORVANE_ASSIGN_OR_RETURN(auto file, open(path));    // file is the value
//
// Both return the error (re-wrapped by take_err()) from the enclosing
// function; its Result's error type must be constructible from the callee's.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "sorvane-common/fatal.h"

namespace sorvane {

namespace result_detail {
// The stops of a misused accessor; out of line and cold, so that the checks
// cost one predictable branch at the call site.
[[noreturn, gnu::cold, gnu::noinline]] inline void value_of_error() { fatal("Result::value() called on an error"); }
[[noreturn, gnu::cold, gnu::noinline]] inline void error_of_value() { fatal("Result::error() called on a value"); }
}  // namespace result_detail

// The error side, kept apart so that Result<std::string, std::string> stays
// unambiguous.
template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
inline Err<std::string> err(const char* e) { return Err<std::string>{e}; }

// The success of a Result<void, E>.
struct Ok {};
inline Ok ok() { return {}; }

template <class T>
inline constexpr bool is_err_v = false;
template <class E>
inline constexpr bool is_err_v<Err<E>> = true;

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !is_err_v<std::decay_t<U>> && !std::is_same_v<std::decay_t<U>, Result>)
      Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class E2>
  requires std::is_constructible_v<E, E2&&> Result(Err<E2> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    check_value();
    return *std::get_if<0>(&v_);
  }
  const T& value() const& {
    check_value();
    return *std::get_if<0>(&v_);
  }
  T&& value() && {
    check_value();
    return std::move(*std::get_if<0>(&v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  const E& error() const& {
    check_error();
    return *std::get_if<1>(&v_);
  }
  E&& error() && {
    check_error();
    return std::move(*std::get_if<1>(&v_));
  }

  // The error re-wrapped for a Result of another value type:
  //   if (!r) return r.take_err();
  Err<E> take_err() {
    check_error();
    return Err<E>{std::move(*std::get_if<1>(&v_))};
  }

 private:
  void check_value() const {
    if (v_.index() != 0) [[unlikely]]
      result_detail::value_of_error();
  }
  void check_error() const {
    if (v_.index() != 1) [[unlikely]]
      result_detail::error_of_value();
  }

  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result(Ok) {}
  template <class E2>
  requires std::is_constructible_v<E, E2&&> Result(Err<E2> e) : error_(std::move(e.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (!ok()) [[unlikely]]
      result_detail::value_of_error();
  }

  const E& error() const& {
    check_error();
    return *error_;
  }
  E&& error() && {
    check_error();
    return std::move(*error_);
  }
  Err<E> take_err() {
    check_error();
    return Err<E>{std::move(*error_)};
  }

 private:
  void check_error() const {
    if (ok()) [[unlikely]]
      result_detail::error_of_value();
  }

  // Optional, so that error types without a default value work too.
  std::optional<E> error_;
};

}  // namespace sorvane

#define SORVANE_RESULT_CONCAT_INNER(a, b) a##b
#define SORVANE_RESULT_CONCAT(a, b) SORVANE_RESULT_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) from the enclosing function.
// (Variadic only so that a comma inside a template argument list needs no
// extra parentheses.)
#define SORVANE_TRY(...)                                                                                       \
  do {                                                                                                         \
    if (auto sorvane_try_result_ = (__VA_ARGS__); !sorvane_try_result_) return sorvane_try_result_.take_err(); \
  } while (false)

// Evaluates `expr` (a Result); on an error returns it from the enclosing
// function, otherwise moves the value into `lhs` (a declaration such as
// `auto x` or an existing variable). Expands to two statements: do not use
// it as the body of an unbraced if or loop.
#define SORVANE_ASSIGN_OR_RETURN(lhs, ...) \
  SORVANE_ASSIGN_OR_RETURN_IMPL(SORVANE_RESULT_CONCAT(sorvane_result_, __LINE__), lhs, __VA_ARGS__)
#define SORVANE_ASSIGN_OR_RETURN_IMPL(tmp, lhs, ...) \
  auto tmp = (__VA_ARGS__);                          \
  if (!tmp) return tmp.take_err();                   \
  lhs = std::move(tmp).value()
