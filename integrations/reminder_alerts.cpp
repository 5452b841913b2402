/*
 * Runs a background thread that notices when a reminder falls due and passes it on once.
 * ReminderAlerts holds a State shared with that thread, whose run loop checks the store file,
 * fetches the reminders again when needed, filters them through reminders_to_alert and gives each
 * result to the context's notify. The mutex guards only the stop flag; the listing and the ids
 * already told are locals of run. The destructor sets stop, wakes the loop and joins it.
 */
#include "integrations/reminder_alerts.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <utility>

#include "platform/desktop_notifications.h"
#include "platform/named_thread.h"
#include "platform/reminders_store.h"
#include "sorvane-common/thread_safety.h"

namespace integrations {
namespace {

using nlohmann::json;

// The final %c must read a Z, so a time with an offset such as +01:00 or with a fraction of a
// second is refused.
std::optional<SystemTime> parse_utc(const std::string& text) {
  std::tm parts{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &zone) !=
          7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0: January 2027 becomes 127 and 0.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

std::string reminder_text(const json& reminder, const char* key) {
  auto it = reminder.find(key);
  return it != reminder.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The store file's change time and size; nothing while it does not exist.
std::optional<std::pair<std::int64_t, std::int64_t>> store_stamp() {
  auto path = platform::reminders_store_path();
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
  // Nanoseconds let two writes within the same second give different stamps.
  return std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, st.st_size};
}

void notify_desktop(const ReminderAlert& alert) {
  const auto notice = reminder_notice(alert);
  if (auto sent = platform::send_desktop_notification({notice.summary, notice.body}); !sent) {
    std::cerr << "[reminders] the reminder \"" << alert.title << "\" is due, but " << sent.error() << std::endl;
  }
}

}  // namespace

std::vector<ReminderAlert> reminders_to_alert(const json& listing, SystemTime since, SystemTime now,
                                              const std::set<std::string>& told) {
  std::vector<ReminderAlert> due;
  if (!listing.is_array()) return due;
  for (const auto& reminder : listing) {
    if (!reminder.is_object()) continue;
    if (auto complete = reminder.find("complete");
        complete != reminder.end() && complete->is_boolean() && complete->get<bool>()) {
      continue;
    }
    const auto when = parse_utc(reminder_text(reminder, "dueDate"));
    // The window is open below and closed above. Since `since` never moves, a told reminder stays
    // inside it, and only `told` prevents a repeat.
    if (!when || *when <= since || *when > now) continue;
    ReminderAlert alert{reminder_text(reminder, "id"), reminder_text(reminder, "title"),
                        reminder_text(reminder, "list")};
    // A reminder without an id could not be remembered in `told` and would come back at every
    // look.
    if (alert.id.empty() || told.contains(alert.id)) continue;
    due.push_back(std::move(alert));
  }
  return due;
}

ReminderNotice reminder_notice(const ReminderAlert& alert) {
  return {alert.title.empty() ? std::string("Reminder") : alert.title,
          alert.list.empty() ? std::string("Reminder due now") : "Reminder in " + alert.list + ", due now"};
}

struct ReminderAlerts::State {
  ReminderAlertsContext context;
  sorvane::Mutex mutex;
  std::condition_variable wake;
  bool stop GUARDED_BY(mutex) = false;
  platform::Thread thread;

  void run() {
    const SystemTime since = std::chrono::system_clock::now();
    std::set<std::string> told;
    // Empty at first, so the first stamp found always differs and causes a read.
    std::optional<std::pair<std::int64_t, std::int64_t>> read_stamp;
    json listing = json::array();
    auto read_at = std::chrono::steady_clock::time_point{};
    sorvane::MutexLock lock(mutex);
    while (!stop) {
      // The slow work runs unlocked so that the destructor can set stop meanwhile.
      lock.unlock();
      const auto stamp = store_stamp();
      const auto now_steady = std::chrono::steady_clock::now();
      // The stamp is taken before the fetch, so a write during the fetch shows up as a change at
      // the next look. While the store is missing, the last listing stays in use.
      if (stamp && (stamp != read_stamp || now_steady - read_at >= context.reread_at_least)) {
        listing = fetch_reminders(context.reminders);
        read_stamp = stamp;
        read_at = now_steady;
      }
      for (const auto& alert : reminders_to_alert(listing, since, std::chrono::system_clock::now(), told)) {
        // Remembered whatever becomes of the notification, so one that fails is not tried again.
        told.insert(alert.id);
        context.notify(alert);
      }
      lock.lock();
      // The predicate is checked under the lock before sleeping, so a stop set during the unlocked
      // work is not missed.
      wake.wait_for(lock.native(), context.interval, [this]() REQUIRES(mutex) { return stop; });
    }
  }
};

ReminderAlerts::ReminderAlerts(ReminderAlertsContext context) : state_(std::make_shared<State>()) {
  state_->context = std::move(context);
  state_->context.reminders = with_defaults(std::move(state_->context.reminders));
  if (!state_->context.notify) state_->context.notify = notify_desktop;
}

ReminderAlerts::~ReminderAlerts() {
  {
    sorvane::MutexLock lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

bool ReminderAlerts::start() {
  // The thread's own shared_ptr keeps State alive while run uses it.
  auto thread = platform::start_thread({"reminder-alerts"}, [state = state_] { state->run(); });
  if (!thread) {
    std::cerr << "[reminders] reminder alerts could not start: " << thread.error() << std::endl;
    return false;
  }
  state_->thread = std::move(*thread);
  return true;
}

void start_reminder_alerts(const RemindersContext& reminders) {
  // Lives as long as the program; its thread only sleeps between looks.
  static auto* alerts = new ReminderAlerts({.reminders = reminders});
  // The static initializers run once, so a later call starts no second thread and its context is
  // ignored.
  static const bool started = alerts->start();
  (void)started;
}

}  // namespace integrations
