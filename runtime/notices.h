#pragma once
// Notices: short texts shown by the toast page. Until the toast page says it
// is ready (its command notification_ready runs flush) they wait in
// PENDING_NOTIFICATIONS; afterwards each goes out at once as the event
// "notification-show" to every page, its payload the text as a JSON string.
// Nothing else flushes: a notice sent before the toast page listens would be
// lost.
//
// Invariants: a text is sent at most once; the waiting texts go out in
// arrival order; nothing is sent, or queued, before APP_HANDLE is set.
// TOAST_READY is set before the list is drained, so a notice raised on
// another thread during a flush goes out at once and may overtake older
// waiting ones. Emitting happens outside the list's mutex.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_handle_cell.h"

namespace runtime {

inline constexpr std::string_view kNotificationShowEvent = "notification-show";

struct PendingNotifications {
  std::mutex mutex;
  std::vector<std::string> texts;  // arrival order; no bound, duplicates kept
};

// The queue logic over a handle cell, a ready flag and a pending list; the
// process-wide functions below run it over APP_HANDLE, TOAST_READY and
// PENDING_NOTIFICATIONS.
class NoticeQueue {
 public:
  NoticeQueue(const AppHandleCell& handle, std::atomic<bool>& toast_ready, PendingNotifications& pending)
      : handle_(handle), toast_ready_(toast_ready), pending_(pending) {}

  // Takes the text: drops it without a handle, sends it when the toast is
  // ready, else queues it. Never fails; any thread.
  void emit(std::string text);
  // Marks the toast ready and sends every waiting text, oldest first.
  void flush();

 private:
  const AppHandleCell& handle_;
  std::atomic<bool>& toast_ready_;
  PendingNotifications& pending_;
};

extern std::atomic<bool> TOAST_READY;  // false at start, never cleared
extern PendingNotifications PENDING_NOTIFICATIONS;

void emit_notification(std::string text);
void flush_pending_notifications();

}  // namespace runtime
