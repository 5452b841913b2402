/*
 * Decodes a page's call text into a command and payload, and sends one answer back. Resolving and
 * rejecting both end in answer(), differing only in the flag.
 */
#include "platform/shell/invoke.h"

#include "platform/shell/json_text.h"

namespace platform::shell {

void Responder::answer(bool ok, std::string json_text) {
  bool expected = false;
  // The exchange lets a single caller past, so deliver_ needs no lock; later answers return here
  // with their value dropped.
  if (!answered_.compare_exchange_strong(expected, true)) return;
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  if (deliver) deliver(ok, std::move(json_text));
}

void Responder::resolve(const nlohmann::json& value) { answer(true, write_json_text(value)); }

void Responder::resolve_json_text(std::string json_text) { answer(true, std::move(json_text)); }

void Responder::reject(const nlohmann::json& value) { answer(false, write_json_text(value)); }

std::optional<DecodedCall> decode_call(std::string_view text) {
  auto message = read_json_text(text);
  if (!message || !message->is_object()) return std::nullopt;
  auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return std::nullopt;
  DecodedCall call;
  call.command = cmd->get<std::string>();
  // Without "args" the payload stays null, while {"cmd":"x","args":{}} gives an empty object, so
  // handlers can tell them apart.
  if (auto args = message->find("args"); args != message->end()) call.payload = std::move(*args);
  return call;
}

bool refuse_all_plugin_calls(const CallOrigin&, std::string_view) { return false; }

std::string acl_refusal(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace platform::shell
