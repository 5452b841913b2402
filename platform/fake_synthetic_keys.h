#pragma once
// A recording stand-in for the synthetic keys: every chord becomes the events
// the real keys would send, with the modifiers in `held` taken as held by the
// user. A `failure` text makes every call fail with it (and record nothing).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/synthetic_keys.h"

namespace platform {

class RecordingSyntheticKeys final : public SyntheticKeys {
 public:
  sorvane::Result<void> send_chord(KeyChord chord) override {
    std::lock_guard lock(mutex_);
    if (failure) return sorvane::err(*failure);
    chords_.push_back(chord);
    for (const SyntheticKeyEvent& event : chord_events(chord, held)) events_.push_back(event);
    return sorvane::ok();
  }

  std::vector<SyntheticKeyEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<KeyChord> chords() const {
    std::lock_guard lock(mutex_);
    return chords_;
  }

  // Set up by tests before use.
  std::vector<KeySymbol> held;
  std::optional<std::string> failure;

 private:
  mutable std::mutex mutex_;
  std::vector<SyntheticKeyEvent> events_;
  std::vector<KeyChord> chords_;
};

}  // namespace platform
