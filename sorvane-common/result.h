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
// value() and error() must only be called on the matching state (asserted).

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorvane {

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
    requires(std::is_constructible_v<T, U &&> && !is_err_v<std::decay_t<U>> &&
             !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class E2>
    requires std::is_constructible_v<E, E2 &&>
  Result(Err<E2> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return *std::get_if<0>(&v_); }
  const T& value() const& { assert(ok()); return *std::get_if<0>(&v_); }
  T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  const E& error() const& { assert(!ok()); return *std::get_if<1>(&v_); }
  E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&v_)); }

  // The error re-wrapped for a Result of another value type:
  //   if (!r) return r.take_err();
  Err<E> take_err() { return Err<E>{std::move(*std::get_if<1>(&v_))}; }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result(Ok) {}
  template <class E2>
    requires std::is_constructible_v<E, E2 &&>
  Result(Err<E2> e) : error_(std::move(e.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }

  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }
  Err<E> take_err() { return Err<E>{std::move(*error_)}; }

 private:
  // Optional, so that error types without a default value work too.
  std::optional<E> error_;
};

}  // namespace sorvane
