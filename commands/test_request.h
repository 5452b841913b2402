#pragma once
// For tests: requests built by hand, with a reply channel that records what
// the page would receive (resolve or reject, the JSON text, the thread that
// answered, how many answers reached it).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/command_request.h"

namespace commands::testing {

struct Answer {
  mutable std::mutex mutex;
  std::condition_variable answered;
  int count = 0;  // answers that reached the page
  bool ok = false;
  std::string text;
  std::thread::id thread;

  // Waits up to `limit` for the first answer.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return answered.wait_for(lock, limit, [this] { return count > 0; });
  }
  nlohmann::json value() const {
    std::lock_guard lock(mutex);
    return nlohmann::json::parse(text);
  }
};

inline platform::shell::InvokeRequest invoke_request(std::string command, nlohmann::json payload,
                                                     const std::shared_ptr<Answer>& answer) {
  platform::shell::InvokeRequest request;
  request.command = std::move(command);
  request.payload = std::move(payload);
  request.caller = {"main", "vantrel://localhost", true};
  // The reply channel itself already drops a second answer; count what
  // reaches it anyway.
  request.reply = std::make_shared<platform::shell::Responder>([answer](bool ok, std::string text) {
    std::lock_guard lock(answer->mutex);
    ++answer->count;
    answer->ok = ok;
    answer->text = std::move(text);
    answer->thread = std::this_thread::get_id();
    answer->answered.notify_all();
  });
  return request;
}

inline CommandRequest make_request(std::string command, nlohmann::json payload, const std::shared_ptr<Answer>& answer) {
  return CommandRequest(invoke_request(std::move(command), std::move(payload), answer));
}

}  // namespace commands::testing
