#pragma once
// The C++ side of the commands' replies. Every command whose reply the page
// contract gives as a closed shape has a generated reply type,
// commands::args::X::Reply (see pages/contract/generate.mjs): the shapes
// below for the contract's common ones, generated structs in
// commands::replies for object literals (one member a key; a key whose type
// is a literal, like `success: true`, is written as that literal and has no
// member), std::vector for arrays, std::optional for `T | null` and for an
// optional key (absent when none), std::variant for unions. A command that
// may answer with the common failure reply (ErrorReply) has it as one more
// alternative of its variant. A shape the contract leaves open (JsonObject,
// unknown, an index signature, an intersection) is nlohmann::json, in a
// member or as the whole reply.
//
// A handler bound with registry.bind<args::X>(handler) returns X::Reply (or
// a Result of it whose failure rejects the call); the registry writes it as
// the page reads it: reply_value(reply), then respond_json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane-common/result.h"

namespace commands {

// `null`: the answer of commands that return nothing.
struct Null {};
// `Success`: {"success": true}.
struct Success {};
// `Failed`: {"error": <text>, "success": false}, a command's own failure.
struct Failed {
  std::string error;
};
// The common failure reply: {"message": <text>, "success": false}.
struct ErrorReply {
  std::string message;
};
// `Record<string, never>`: {}.
struct EmptyObject {};

// The common failure reply of `message`, written to standard output as
// runtime::error_reply writes it.
ErrorReply error_reply(std::string_view message);

// A reply, or a rejection of the call with a JSON value.
template <class Reply>
using Outcome = sorvane::Result<Reply, nlohmann::json>;

// How a reply type is written as JSON: one specialisation a type (the
// generated ones beside their structs).
template <class T>
struct ReplyWriter;

template <class T>
nlohmann::json reply_value(const T& value) {
  return ReplyWriter<T>::write(value);
}

template <>
struct ReplyWriter<Null> {
  static nlohmann::json write(const Null&) { return nullptr; }
};
template <>
struct ReplyWriter<Success> {
  static nlohmann::json write(const Success&) { return nlohmann::json{{"success", true}}; }
};
template <>
struct ReplyWriter<Failed> {
  static nlohmann::json write(const Failed& f) { return nlohmann::json{{"error", f.error}, {"success", false}}; }
};
template <>
struct ReplyWriter<ErrorReply> {
  static nlohmann::json write(const ErrorReply& e) {
    return nlohmann::json{{"message", e.message}, {"success", false}};
  }
};
template <>
struct ReplyWriter<EmptyObject> {
  static nlohmann::json write(const EmptyObject&) { return nlohmann::json::object(); }
};
template <>
struct ReplyWriter<nlohmann::json> {
  static nlohmann::json write(const nlohmann::json& j) { return j; }
};
template <>
struct ReplyWriter<std::string> {
  static nlohmann::json write(const std::string& s) { return s; }
};
template <>
struct ReplyWriter<bool> {
  static nlohmann::json write(bool b) { return b; }
};
template <>
struct ReplyWriter<std::int64_t> {
  static nlohmann::json write(std::int64_t n) { return n; }
};
template <>
struct ReplyWriter<double> {
  static nlohmann::json write(double n) { return n; }
};
template <class T>
struct ReplyWriter<std::optional<T>> {
  static nlohmann::json write(const std::optional<T>& v) { return v ? reply_value(*v) : nlohmann::json(); }
};
template <class T>
struct ReplyWriter<std::vector<T>> {
  static nlohmann::json write(const std::vector<T>& v) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) out.push_back(reply_value(e));
    return out;
  }
};
template <class... Ts>
struct ReplyWriter<std::variant<Ts...>> {
  static nlohmann::json write(const std::variant<Ts...>& v) {
    return std::visit([](const auto& alternative) { return reply_value(alternative); }, v);
  }
};

}  // namespace commands
