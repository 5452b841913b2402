/*
 * Plays scripted key events through the handlers on the thread that calls run(). Tests queue
 * events with press_hot_key and key, run() takes them in order, and wait_for_answers blocks until
 * enough key answers are in. One mutex guards the script, answers and grabs, and one condition
 * variable wakes both sides; the public switches are read outside that protection or alongside it,
 * so they must be set beforehand.
 */
#include "platform/fake_global_keys.h"

#include <algorithm>

namespace platform {

bool FakeGlobalKeys::connect() { return has_display; }

GrabStatus FakeGlobalKeys::grab_hot_key(std::uint32_t id, KeyChord chord) {
  if (!has_display) return GrabStatus::NoDisplay;
  std::lock_guard lock(mutex_);
  // The old chord goes before the check, so a refused regrab leaves the id with no grab at all.
  hot_keys_.erase(id);
  if (std::find(taken.begin(), taken.end(), chord) != taken.end()) return GrabStatus::Taken;
  hot_keys_[id] = chord;
  return GrabStatus::Ok;
}

void FakeGlobalKeys::ungrab_hot_key(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  hot_keys_.erase(id);
}

bool FakeGlobalKeys::set_hot_key_handler(std::function<void(std::uint32_t)> handler) {
  if (!has_display) return false;
  std::lock_guard lock(mutex_);
  hot_key_handler_ = std::move(handler);
  return true;
}

void FakeGlobalKeys::set_held_keys(std::vector<KeyChord> keys) {
  std::lock_guard lock(mutex_);
  held_ = std::move(keys);
}

sorvane::Result<void> FakeGlobalKeys::select_raw_keys() {
  if (!has_display) return sorvane::err("no X display");
  if (!has_raw_keys) return sorvane::err("the X server has no XInput extension");
  return sorvane::ok();
}

sorvane::Result<void> FakeGlobalKeys::run(const GlobalKeyHandlers& handlers) {
  if (!has_display) return sorvane::err("no X display");
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !script_.empty(); });
    // Stopping wins over queued events, which stay in the script for a later run().
    if (stopping_) break;
    auto next = script_.front();
    script_.pop_front();
    // Handlers run unlocked, so they may call stop() or grab_hot_key without deadlocking on
    // mutex_.
    lock.unlock();
    bool answered = false;
    bool swallow = false;
    if (auto* id = std::get_if<std::uint32_t>(&next)) {
      lock.lock();
      auto installed = hot_key_handler_;
      lock.unlock();
      if (handlers.hot_key) {
        handlers.hot_key(*id);
      } else if (installed) {
        installed(*id);
      }
    } else {
      answered = true;
      if (handlers.key) swallow = handlers.key(std::get<KeyInput>(next));
    }
    lock.lock();
    if (answered) answers_.push_back(swallow);
    changed_.notify_all();
  }
  // Cleared on the way out so run() can be called again; a stop() made before run() makes that
  // next run return at once.
  stopping_ = false;
  return sorvane::ok();
}

void FakeGlobalKeys::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void FakeGlobalKeys::press_hot_key(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(id);
  changed_.notify_all();
}

void FakeGlobalKeys::key(KeyInput input) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(input);
  changed_.notify_all();
}

std::vector<bool> FakeGlobalKeys::wait_for_answers(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Answers are never cleared, so count is a total since construction: after two key events,
  // waiting for one more means passing 3.
  changed_.wait(lock, [&] { return answers_.size() >= count; });
  return answers_;
}

std::map<std::uint32_t, KeyChord> FakeGlobalKeys::hot_keys() const {
  std::lock_guard lock(mutex_);
  return hot_keys_;
}

std::vector<KeyChord> FakeGlobalKeys::held_keys() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace platform
