/*
 * Tests the alerts at two levels. The first test feeds hand-made JSON and fixed times to the
 * filter and the notice wording, without a thread. The second runs the thread, remindctl, a
 * temporary store file and a recording notification service together, and checks what arrives and
 * when.
 */
#include "integrations/reminder_alerts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/notification_service_test_support.h"
#include "platform/private_bus_test_support.h"
#include "platform/process.h"
#include "platform/temp_tree_test_support.h"

namespace integrations {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives the UTC form with a final Z that the alerts accept, in whole seconds. Its 20 characters
// and the terminator fit in the buffer.
std::string utc_text(SystemTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

TEST(ReminderAlerts, WhichRemindersAreToldAtATime) {
  // Fixed instants keep the result independent of the clock: `since` is 2027-01-15T08:00:00Z and
  // `now` is ten minutes later.
  const SystemTime since = std::chrono::system_clock::from_time_t(1'800'000'000);
  const SystemTime now = since + 10min;
  auto reminder = [](const char* id, SystemTime due, bool complete = false) {
    return json{{"id", id},
                {"title", std::string("T") + id},
                {"list", "Home"},
                {"complete", complete},
                {"dueDate", utc_text(due)}};
  };
  const json listing = json::array({
      reminder("due", now - 1min),           // told
      reminder("exactly-now", now),          // told
      reminder("before-start", since - 1s),  // overdue when the alerts started
      reminder("at-start", since),           // not after the start
      reminder("later", now + 1s),           // not yet
      reminder("done", now - 1min, true),    // complete
      reminder("told-before", now - 2min),   // already told
      json{{"id", "no-date"}, {"title", "x"}, {"dueDate", nullptr}},
      json{{"id", "local-time"}, {"title", "x"}, {"dueDate", "2027-01-15T08:00:00+01:00"}},
      json{{"title", "no id"}, {"dueDate", utc_text(now - 1min)}},
      json("not a reminder"),
  });
  const auto told = reminders_to_alert(listing, since, now, {"told-before"});
  // The result keeps the listing's order, so the vectors can be compared directly.
  EXPECT_EQ(told, (std::vector<ReminderAlert>{{"due", "Tdue", "Home"}, {"exactly-now", "Texactly-now", "Home"}}));
  EXPECT_TRUE(reminders_to_alert(json::object(), since, now, {}).empty());
  EXPECT_EQ(reminder_notice({"1", "Call Ada", "Home"}).summary, "Call Ada");
  EXPECT_EQ(reminder_notice({"1", "Call Ada", "Home"}).body, "Reminder in Home, due now");
}

// The whole way: the real reminders program keeps a reminder due in two
// seconds, and the desktop's notification service (a recording one on the
// test's own session bus) is sent it once, at its time.
TEST(ReminderAlerts, ADueReminderReachesTheNotificationService) {
  // Locals are destroyed in reverse order, so the alerts thread is joined before the store, the
  // service and the bus go away.
  platform::testing_support::PrivateSessionBus private_bus;
  ASSERT_EQ(private_bus.error(), "");
  platform::testing_support::RecordingNotificationService service;
  ASSERT_TRUE(service.owns_name());
  platform::testing_support::TempTree tree;
  const fs::path store = tree / "store.json";
  platform::testing_support::ScopedEnv store_env("REMINDCTL_STORE", store.c_str());
  const fs::path remindctl = fs::path(COMPANIONS_DIR) / "remindctl";

  // Only the look interval is shortened. The reread time stays at one minute, so the new reminder
  // has to be found through the change of the store's stamp.
  ReminderAlerts alerts(
      {.reminders = {.programs_dir = [] { return sorvane::Result<fs::path>(fs::path(COMPANIONS_DIR)); }},
       .interval = 200ms});
  ASSERT_TRUE(alerts.start());
  // Dropping the fraction can cost almost a second: 10.9 s plus 2 s is written as 12, which still
  // leaves 1.1 s to add the reminder.
  const SystemTime due = std::chrono::system_clock::now() + 2s;
  auto added = platform::run_program(
      {remindctl.string(),
       {"add", "--list", "Reminders", "--reminder", "Water the plants", "--due-date", utc_text(due)}});
  ASSERT_TRUE(added && added->status.success()) << (added ? added->err : added.error());

  const auto received = service.wait_for(1, 15s);
  ASSERT_EQ(received.size(), 1u) << "no notification within 15 s";
  EXPECT_EQ(received[0].summary, "Water the plants");
  EXPECT_EQ(received[0].body, "Reminder in Reminders, due now");
  EXPECT_EQ(received[0].app_name, "Vantrel");
  EXPECT_EQ(received[0].desktop_entry, "vantrel");
  // Whole seconds: the due time was written without its fraction.
  EXPECT_GE(received[0].at, std::chrono::time_point_cast<std::chrono::seconds>(due)) << "told before it was due";
  // At one look every 200 ms, 1500 ms gives the thread about seven chances to repeat the
  // notification.
  EXPECT_EQ(service.wait_for(2, 1500ms).size(), 1u) << "told once";
}

}  // namespace
}  // namespace integrations
