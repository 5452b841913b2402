#pragma once
// The general pasteboard: the desktop's clipboard (the CLIPBOARD selection
// of the default display, through GTK). Only clearing is offered so far.
//
// clear() makes the program the clipboard's owner with nothing on offer, so
// a paste anywhere finds no content, whoever owned the clipboard before. It
// must be called on the GTK main thread; without a display it fails.
//
// RecordingPasteboard stands in for tests and counts the clears.
#include <atomic>

#include "sorvane-common/result.h"

namespace platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual sorvane::Result<void> clear() = 0;
};

// The process's general pasteboard (GTK).
Pasteboard& general_pasteboard();

class RecordingPasteboard : public Pasteboard {
 public:
  sorvane::Result<void> clear() override {
    clears.fetch_add(1);
    return sorvane::ok();
  }
  std::atomic<int> clears{0};
};

}  // namespace platform
