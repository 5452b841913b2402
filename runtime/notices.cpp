#include "runtime/notices.h"

#include <iterator>
#include <utility>

namespace runtime {

std::atomic<bool> TOAST_READY{false};
PendingNotifications PENDING_NOTIFICATIONS;

void NoticeQueue::emit(std::string text) {
  auto* app = app_handle(handle_);
  if (!app) return;
  if (toast_ready_.load()) {
    // The shell drops what it cannot deliver; a notice is never retried.
    app->emit(kNotificationShowEvent, text);
    return;
  }
  std::lock_guard lock(pending_.mutex);
  pending_.texts.push_back(std::move(text));
}

void NoticeQueue::flush() {
  toast_ready_.store(true);
  std::vector<std::string> taken;
  {
    std::lock_guard lock(pending_.mutex);
    // Moved out element by element: the list keeps its storage.
    taken.assign(std::make_move_iterator(pending_.texts.begin()), std::make_move_iterator(pending_.texts.end()));
    pending_.texts.clear();
  }
  for (auto& text : taken) emit(std::move(text));
}

namespace {
NoticeQueue& process_notices() {
  static NoticeQueue queue(APP_HANDLE, TOAST_READY, PENDING_NOTIFICATIONS);
  return queue;
}
}  // namespace

void emit_notification(std::string text) { process_notices().emit(std::move(text)); }

void flush_pending_notifications() { process_notices().flush(); }

}  // namespace runtime
