#pragma once
// The pasteboard watcher: the one thread that notices every change of the
// pasteboard and decides what it is for.
//
// It polls the change count every interval (500 ms). Any number of changes
// between two polls count as one, and the handler (with the capture inside
// it) runs on the watcher's thread, so the next poll waits for it. A change
// is:
//   - the program's own write (the state's ignore_next_change set and the
//     pasteboard still holding this program's contents): skipped;
//   - the copy the instant-send shortcut caused (armed at most 500 ms
//     before): handed to the launcher page and never recorded;
//   - anything else: recorded, while the history is on and the front
//     application passes the application filter.
//
// The filter needs the front application's name and the settings. The
// watcher waits a little for each (50 ms) and records nothing without them:
// a copy from an application on the block list must not slip through
// because a lock was busy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "clipboard/capture.h"
#include "platform/pasteboard.h"
#include "runtime/cells.h"

namespace clipboard {

struct ClipboardState;

struct WatcherContext {
  platform::Pasteboard* pasteboard = nullptr;              // the general pasteboard when null
  application_settings::SettingsCell* settings = nullptr;  // required
  runtime::TextCell* current_app = nullptr;                // required: the front application's name
  ClipboardState* state = nullptr;                         // required
  std::chrono::milliseconds interval{500};
  // How long the filter waits for the name and for the settings.
  std::chrono::milliseconds filter_wait{50};
  // Waits up to the given time for the stop signal; true when it came (the
  // loop then ends). Sleeps the interval when empty (nothing stops it).
  std::function<bool(std::chrono::milliseconds)> wait_for_stop;
  // The monotonic clock the instant-send arming is measured on.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // Hands the instant-send selection to the launcher page, then shows the
  // launcher.
  std::function<void(nlohmann::json selection)> hand_over;
  // Records a change that passed the filters.
  std::function<void()> capture;
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

void clipboard_watcher_loop(const WatcherContext& context);

// Runs the handler on one detected change (exposed for tests).
void handle_clipboard_change(const WatcherContext& context);

// The instant-send selection the pasteboard holds now: {data, display_name,
// type} for files, {data, desc, type} for an image or text; none when the
// pasteboard holds none of them or the image cannot be read.
std::optional<nlohmann::json> instant_send_selection(platform::Pasteboard& pasteboard);

}  // namespace clipboard
