#include "commands/command_request.h"

#include <utility>

namespace commands {

std::string no_reply_text(const std::string& command) { return "Command " + command + " ended without a reply"; }

CommandRequest& CommandRequest::operator=(CommandRequest&& other) noexcept {
  if (this != &other) {
    reject_if_pending();
    request_ = std::move(other.request_);
  }
  return *this;
}

CommandRequest::~CommandRequest() { reject_if_pending(); }

void CommandRequest::reject_if_pending() noexcept {
  // A moved-from request holds no reply channel and has nothing to answer.
  if (!pending()) return;
  auto reply = std::move(request_.reply);
  try {
    reply->reject(no_reply_text(request_.command));
  } catch (...) {
    // Runs in destructors: a failing rejection must not end the program.
  }
}

void CommandRequest::resolve_json_text(std::string json_text) && {
  auto reply = std::move(request_.reply);
  if (reply) reply->resolve_json_text(std::move(json_text));
}

void CommandRequest::reject(const nlohmann::json& value) && {
  auto reply = std::move(request_.reply);
  if (reply) reply->reject(value);
}

void CommandRequest::release_unanswered() && { request_.reply.reset(); }

}  // namespace commands
