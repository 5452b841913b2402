#pragma once
// The process-wide values several subsystems read, declared once here.
//
// The setup initialises the cells once (a second initialisation keeps the
// first value); before the setup they are unset and each user reports that
// in its own words. MACOS_VERSION, the system version the crash report
// names, is in crash_report.h; the realm slots are in realms/realms.h; the
// launcher panel's flags are the window layer's (window/window.h).
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/locked_cell.h"
#include "runtime/once_cell.h"

namespace runtime {

// The launcher's current mode; "search-results" from the setup on, then what
// the mode command sets.
inline LockedCell<std::string> CURRENT_MODE;
inline constexpr const char* kSearchResultsMode = "search-results";

// The user locale's decimal point and digit grouping (thousands separator),
// read by the calculator and the currency parsing.
inline OnceCell<std::string> DECIMAL_POINT;
inline OnceCell<std::string> GROUPING;

// Set while the first-run window is the interface (onboarding not complete);
// while it is set the reminders program is not run. Written with release and
// read with acquire ordering.
inline std::atomic<bool> ONBOARDING_IN_PROGRESS{false};

// A text behind a timed mutex, "unknown" until its writer reports; readers
// make one attempt or wait a short, bounded time and carry on without it.
// A cell counts as created from the first write or write attempt on (or an
// explicit create()); before that its users know nobody has reported yet.
class TextCell {
 public:
  // The text when the mutex is had within `limit` (zero: one attempt).
  std::optional<std::string> try_get(std::chrono::milliseconds limit = std::chrono::milliseconds(0)) const {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!(limit.count() > 0 ? lock.try_lock_for(limit) : lock.try_lock())) return std::nullopt;
    return text_;
  }
  // The text, waiting for the mutex as long as it takes.
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Calls `use` with the text while holding the mutex, waiting for it.
  template <class F>
  decltype(auto) with_text(F&& use) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(use)(static_cast<const std::string&>(text_));
  }
  // Stores `text`, waiting for the mutex.
  void set(std::string text) {
    create();
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  // Stores `text` only when the mutex is free at this moment.
  bool try_set(std::string text) {
    create();
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return false;
    text_ = std::move(text);
    return true;
  }
  // Only when the mutex is free at this moment: stores what `make` gives,
  // holding the mutex while `make` runs.
  template <class Make>
  bool try_update(Make&& make) {
    create();
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return false;
    text_ = std::forward<Make>(make)();
    return true;
  }
  void create() { created_.store(true, std::memory_order_release); }
  bool created() const { return created_.load(std::memory_order_acquire); }
  // For tests: holds the mutex, as a slow holder would.
  std::timed_mutex& mutex_for_tests() { return mutex_; }

 private:
  mutable std::timed_mutex mutex_;
  std::string text_ = "unknown";
  std::atomic<bool> created_{false};
};

inline constexpr const char* kUnknownText = "unknown";

// CURRENT_URL: the front browser tab's address, "unknown" when the last read
// gave none; created when a browser is first seen in front (by the notice
// reader or the launcher's show task), so an uncreated one means no browser
// page has been seen since start. "unknown" until a watcher reports. (The
// front application's name is the clipboard's state.)
inline TextCell CURRENT_URL;

}  // namespace runtime
