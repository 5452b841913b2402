#pragma once
// CommandRequest: one page call as a command handler owns it. It wraps the
// bridge's request and guards its answer:
//
//   - it can be moved, never copied: one owner at a time (the dispatcher,
//     then the handler, then maybe a task);
//   - the answer functions take the request by value, so an answered request
//     is gone; the bridge's reply channel also drops any later answer;
//   - a request dropped unanswered (its handler returned or threw without
//     answering, or its task died) rejects the call with
//     "Command {name} ended without a reply" instead of leaving the page
//     waiting for ever.
//
// The calling page is `caller()` (window label and origin); handlers reach
// the application itself through APP_HANDLE, not through the request.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/invoke.h"

namespace commands {

class CommandRequest {
 public:
  explicit CommandRequest(platform::shell::InvokeRequest request) : request_(std::move(request)) {}
  CommandRequest(CommandRequest&& other) noexcept = default;
  CommandRequest& operator=(CommandRequest&& other) noexcept;
  CommandRequest(const CommandRequest&) = delete;
  CommandRequest& operator=(const CommandRequest&) = delete;
  ~CommandRequest();

  const std::string& command() const { return request_.command; }
  // The arguments: a JSON object from the pages; a binary value stands for a
  // raw-bytes payload.
  const nlohmann::json& payload() const { return request_.payload; }
  const platform::shell::CallOrigin& caller() const { return request_.caller; }

  // The answers. Each is final; after it the request holds no reply channel.
  void resolve_json_text(std::string json_text) &&;
  void reject(const nlohmann::json& value) &&;

  // Gives the call back to the bridge unanswered (the dispatcher's "no such
  // name": the bridge then rejects it with its own text).
  void release_unanswered() &&;

  // Whether this request still holds an unanswered reply channel.
  bool pending() const { return request_.reply && !request_.reply->answered(); }

 private:
  void reject_if_pending() noexcept;

  platform::shell::InvokeRequest request_;
};

std::string no_reply_text(const std::string& command);  // "Command {name} ended without a reply"

}  // namespace commands
