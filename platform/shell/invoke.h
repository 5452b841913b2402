#pragma once
// One page call as the back end sees it: the command name, its JSON
// arguments, who called, and a one-shot reply channel usable from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::shell {

// The calling page: the label of the window that shows it and the origin of
// its address. `local` is true only for the application's own pages served
// through the page scheme; calls from anything else never reach a handler.
struct CallOrigin {
  std::string window;
  std::string origin;
  bool local = false;
};

// The reply channel of one call. The first answer is delivered, any later one
// is dropped. A call that is never answered stays pending on the page.
class Responder {
 public:
  // `ok` says resolve or reject; `json_text` is the compact JSON of the value.
  using Deliver = std::function<void(bool ok, std::string json_text)>;

  explicit Responder(Deliver deliver) : deliver_(std::move(deliver)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(const nlohmann::json& value);
  // For handlers that have already serialised their reply.
  void resolve_json_text(std::string json_text);
  void reject(const nlohmann::json& value);

  bool answered() const { return answered_.load(); }

 private:
  void answer(bool ok, std::string json_text);

  std::atomic<bool> answered_{false};
  Deliver deliver_;
};

struct InvokeRequest {
  std::string command;
  nlohmann::json payload;  // the page sends an object
  CallOrigin caller;
  std::shared_ptr<Responder> reply;
};

// A page call as the bridge receives it, the JSON text
// {"cmd": <name>, "args": <value>}: the name must be a string; "args" may be
// absent (null payload). Nothing when the text is not such an object (the
// bridge refuses it as a malformed call).
struct DecodedCall {
  std::string command;
  nlohmann::json payload;
};
std::optional<DecodedCall> decode_call(std::string_view text);

// The application's command handler. It takes every call whose name does not
// start with "plugin:" and returns false for a name it does not know (the
// bridge then rejects with "Command <name> not found"); true means the request
// is now the handler's, to answer now or later.
using CommandHandler = std::function<bool(InvokeRequest request)>;

// Decides whether a window may call a plug-in command ("plugin:<id>|<name>").
// Consulted for local pages only, before any plug-in code runs.
using CapabilityCheck = std::function<bool(const CallOrigin& caller, std::string_view command_key)>;

// The check used until the application supplies its permission table:
// every plug-in call is refused.
bool refuse_all_plugin_calls(const CallOrigin& caller, std::string_view command_key);

std::string acl_refusal(std::string_view command_key);  // "Command <key> not allowed by ACL"
std::string not_found(std::string_view command);        // "Command <name> not found"

}  // namespace platform::shell
