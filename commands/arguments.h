#pragma once
// Argument decoding: each command reads its arguments from the payload
// object by their camelCase keys, in its declared order, and stops at the
// first failure, whose text becomes the call's rejection:
//
//   "invalid args `{key}` for command `{name}`: {detail}"
//
// with detail one of
//   "command {name} expected a value for key {key} but the IPC call used a
//    bytes payload"                      (payload is raw bytes)
//   "command {name} missing required key {key}"   (absent; payload not an object)
//   the JSON reader's mismatch text: "invalid type: {found}, expected
//   {expected}", "invalid value: {found}, expected {expected}", and for
//   records "missing field `x`", "duplicate field `x`"
//
// Types (T in decode<T>):
//   std::string, bool, std::uint32_t, std::int64_t, std::uint64_t, double,
//   std::vector<std::string>, std::vector<std::uint8_t> (0-255), records
//   (any type with a read_json overload; object or positional array form):
//       required: absent or null is an error.
//   std::optional<T> of those: absent or null is none.
//   nlohmann::json: any value unchanged; null is the null value; absent is
//       an error.
// Keys are exact and case-sensitive; keys nobody asks for are ignored.
//
// A command's arguments as the page contract gives them are decoded by the
// struct generated for it (commands/command_args.h, or for one that reads a
// subsystem's record, <subsystem>/command_args.h; see
// pages/contract/generate.mjs), with the texts above, keys in the contract's
// order. A handler bound with registry.bind<args::X>(handler) takes the
// decoded struct:
//
//   registry.bind<args::PlayAudioFile>([](CommandRequest request, args::PlayAudioFile a) {
//     play(a.audio_src_file, a.volume.value_or(1.0));
//     ...
//   });
//
// so a change of the contract that the handler no longer matches (a key
// renamed or gone, a type changed, a command gone) stops the build. By hand:
//
//   auto args = decode_args<std::string, std::optional<double>>(request, "realmId", "volume");
//   if (!args) return reject_args(std::move(request), args.error());
//   auto& [realm_id, volume] = *args;
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/command_request.h"
#include "sorvane-common/json.h"

namespace commands {

// One argument as a handler decodes it: the command's name, the key, and the
// request whose payload holds it. The name and key serve the error texts.
struct CommandArgument {
  std::string_view command;
  std::string_view key;
  const CommandRequest& request;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

std::string wrap_error(const CommandArgument& arg, std::string_view detail);
std::string missing_key_detail(const CommandArgument& arg);
std::string bytes_payload_detail(const CommandArgument& arg);
// The value under the key, or nullptr when the payload is not an object or
// has no such key.
const nlohmann::json* find_argument(const CommandArgument& arg);

template <class T>
sorvane::Result<T> read_present(const CommandArgument& arg, const nlohmann::json& value) {
  auto read = sorvane::read_json_value<T>(value);
  if (!read) return sorvane::err(wrap_error(arg, read.error()));
  return std::move(read).value();
}

}  // namespace detail

template <class T>
sorvane::Result<T> decode(const CommandArgument& arg) {
  if (arg.request.payload().is_binary()) {
    return sorvane::err(detail::wrap_error(arg, detail::bytes_payload_detail(arg)));
  }
  const nlohmann::json* value = detail::find_argument(arg);
  if constexpr (detail::is_optional<T>::value) {
    if (!value || value->is_null()) return T{};
    auto inner = detail::read_present<typename T::value_type>(arg, *value);
    if (!inner) return inner.take_err();
    return T{std::move(inner).value()};
  } else {
    if (!value) return sorvane::err(detail::wrap_error(arg, detail::missing_key_detail(arg)));
    if constexpr (std::is_same_v<T, nlohmann::json>) {
      return *value;
    } else {
      return detail::read_present<T>(arg, *value);
    }
  }
}

// The argument `key` of `request` as a T.
template <class T>
sorvane::Result<T> decode_arg(const CommandRequest& request, std::string_view key) {
  return decode<T>(CommandArgument{request.command(), key, request});
}

// Several arguments in declared order; the first failure ends the decoding
// (later keys are not looked at).
template <class... Ts, class... Keys>
requires(sizeof...(Ts) == sizeof...(Keys)) sorvane::Result<std::tuple<Ts...>> decode_args(const CommandRequest& request,
                                                                                          Keys... keys) {
  std::tuple<std::optional<Ts>...> slots;
  std::optional<std::string> failure;
  auto step = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, std::string_view key) {
    if (failure) return;
    auto value = decode_arg<std::tuple_element_t<I, std::tuple<Ts...>>>(request, key);
    if (!value) {
      failure = std::move(value).error();
      return;
    }
    std::get<I>(slots).emplace(std::move(value).value());
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (step(std::integral_constant<std::size_t, I>{}, std::string_view(keys)), ...);
  }
  (std::index_sequence_for<Ts...>{});
  if (failure) return sorvane::err(std::move(*failure));
  return std::apply([](auto&... slot) { return std::tuple<Ts...>(std::move(*slot)...); }, slots);
}

// One argument of a generated argument struct (commands/command_args.h):
// decodes `key` into `field`, or puts the failure's text in `failure` and
// returns false.
template <class T>
bool decode_field(const CommandRequest& request, std::string_view key, T& field, std::string& failure) {
  auto value = decode_arg<T>(request, key);
  if (!value) {
    failure = std::move(value).error();
    return false;
  }
  field = std::move(value).value();
  return true;
}

// Rejects the call with an argument error text (a JSON string).
void reject_args(CommandRequest request, const std::string& error_text);

}  // namespace commands
