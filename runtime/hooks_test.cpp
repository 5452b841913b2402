#include "runtime/hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_stop.h"
#include "runtime/services.h"

namespace runtime {
namespace {

// Uses `hook` on a thread of its own, where a stop unwinds that thread
// alone; the reports the stop made.
template <class T>
std::vector<std::string> reports_of_use(const RequiredHook<T>& hook) {
  std::vector<std::string> reports;
  auto previous = platform::set_fatal_hook([&](const platform::FatalError& e) { reports.push_back(e.message); });
  std::thread([&] {
    try {
      (void)hook.get();
    } catch (const ThreadStop&) {
    }
  }).join();
  platform::set_fatal_hook(std::move(previous));
  return reports;
}

TEST(RequiredHook, AnUnboundHookStopsWithItsNameAndABoundOneAnswers) {
  RequiredHook<std::function<int()>> count("the download count");
  EXPECT_FALSE(count.bound());
  EXPECT_EQ(reports_of_use(count), (std::vector<std::string>{"the download count is not bound"}));

  count.bind([] { return 3; });
  EXPECT_TRUE(count.bound());
  EXPECT_EQ(count.get()(), 3);
  EXPECT_TRUE(reports_of_use(count).empty());
  count.bind([] { return 4; });  // a later binding replaces the first
  EXPECT_EQ(count.get()(), 4);
}

TEST(RequiredHook, TheProgramsReliefHooksStartUnbound) {
  MemoryReliefHooks hooks;
  EXPECT_EQ(reports_of_use(hooks.index), (std::vector<std::string>{"the item index's memory relief is not bound"}));
  EXPECT_FALSE(hooks.running_media_downloads.bound());
}

// The registry holds every hook alive: it names those nothing bound and
// forgets a hook once it is destroyed.
TEST(RequiredHook, TheRegistryNamesTheHooksAliveThatNothingBound) {
  const auto before = unbound_hook_names();
  const std::size_t count = required_hook_count();
  RequiredHook<std::function<void()>> bound_one("bound one");
  bound_one.bind([] {});
  {
    auto left_out = std::make_unique<RequiredHook<std::function<void()>>>("left out");
    EXPECT_EQ(required_hook_count(), count + 2);
    auto names = before;
    names.push_back("left out");
    EXPECT_EQ(unbound_hook_names(), names);
  }
  EXPECT_EQ(required_hook_count(), count + 1);
  EXPECT_EQ(unbound_hook_names(), before);
}

TEST(HookList, EverySubscriberRunsInTheOrderAdded) {
  HookList<int> focus_lost;
  std::vector<std::string> ran;
  focus_lost.run(1);  // none yet: nothing happens
  focus_lost.add("launcher flags", [&](int n) { ran.push_back("flags " + std::to_string(n)); });
  focus_lost.add("preview", [&](int n) {
    ran.push_back("preview " + std::to_string(n));
    // A subscriber may add another; it runs from the next event on.
    focus_lost.add("late", [&](int m) { ran.push_back("late " + std::to_string(m)); });
  });
  focus_lost.run(2);
  EXPECT_EQ(ran, (std::vector<std::string>{"flags 2", "preview 2"}));
  EXPECT_EQ(focus_lost.names(), (std::vector<std::string>{"launcher flags", "preview", "late"}));
}

}  // namespace
}  // namespace runtime
