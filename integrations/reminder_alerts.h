#pragma once
// Reminder alerts: while the program runs, each reminder whose due time
// comes is told once through the desktop's notification service
// (platform/desktop_notifications.h): its title, and the list it is in.
//
// A thread looks at the reminders store's file once a second (its change
// time and size); when it changed, and at least once a minute, the
// reminders are read again through "remindctl list-reminders". A reminder
// is told when it is not complete and its due time lies after the alerts
// started and at or before now: reminders already overdue when the program
// starts are not told again at every start.
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/reminders.h"

namespace integrations {

using SystemTime = std::chrono::system_clock::time_point;

struct ReminderAlert {
  std::string id;
  std::string title;
  std::string list;
  bool operator==(const ReminderAlert&) const = default;
};

// The reminders of `listing` (the program's "list-reminders" array) to tell
// at `now`: not complete, not in `told`, due after `since` and at or before
// `now` ("dueDate", RFC 3339 in UTC). Entries that are not reminders are
// skipped.
std::vector<ReminderAlert> reminders_to_alert(const nlohmann::json& listing, SystemTime since, SystemTime now,
                                              const std::set<std::string>& told);

// The notification of one alert.
struct ReminderNotice {
  std::string summary;
  std::string body;
};
ReminderNotice reminder_notice(const ReminderAlert& alert);

struct ReminderAlertsContext {
  RemindersContext reminders = {};  // completed with with_defaults
  // Tells one alert; default: the desktop's notification service, with a
  // line on standard error when it cannot be reached.
  std::function<void(const ReminderAlert&)> notify = {};
  std::chrono::milliseconds interval = std::chrono::seconds(1);
  std::chrono::milliseconds reread_at_least = std::chrono::minutes(1);
};

class ReminderAlerts {
 public:
  explicit ReminderAlerts(ReminderAlertsContext context);
  ~ReminderAlerts();  // stops and waits for the thread
  ReminderAlerts(const ReminderAlerts&) = delete;
  ReminderAlerts& operator=(const ReminderAlerts&) = delete;

  // Starts the thread; false (with a line on standard error) when it cannot.
  bool start();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The program's alerts over the program's reminders context, started by the
// integrations' "after setup" step.
void start_reminder_alerts(const RemindersContext& reminders);

}  // namespace integrations
