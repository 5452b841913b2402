#pragma once
// A recording stand-in for the desktop's keys. Grabs are recorded; a
// combination put in `taken` is refused as another program's. run() hands
// the scripted events to the handlers in order, blocking between them,
// until stop(); every answer of the key handler is recorded.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "platform/global_keys.h"

namespace platform {

class FakeGlobalKeys final : public GlobalKeys {
 public:
  bool connect() override;
  GrabStatus grab_hot_key(std::uint32_t id, KeyChord chord) override;
  void ungrab_hot_key(std::uint32_t id) override;
  bool set_hot_key_handler(std::function<void(std::uint32_t id)> handler) override;
  void set_held_keys(std::vector<KeyChord> keys) override;
  sorvane::Result<void> select_raw_keys() override;
  sorvane::Result<void> run(const GlobalKeyHandlers& handlers) override;
  void stop() override;

  // Scripted events for run().
  void press_hot_key(std::uint32_t id);
  void key(KeyInput input);
  // Waits until run() has handled `count` key events; gives their answers.
  std::vector<bool> wait_for_answers(std::size_t count);

  std::map<std::uint32_t, KeyChord> hot_keys() const;
  std::vector<KeyChord> held_keys() const;

  // Set up by tests before use.
  bool has_display = true;
  bool has_raw_keys = true;
  std::vector<KeyChord> taken;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint32_t, KeyChord> hot_keys_;
  std::vector<KeyChord> held_;
  std::deque<std::variant<std::uint32_t, KeyInput>> script_;
  std::vector<bool> answers_;
  std::function<void(std::uint32_t)> hot_key_handler_;
  bool stopping_ = false;
};

}  // namespace platform
