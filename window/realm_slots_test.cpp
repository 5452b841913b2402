/*
 * Checks that recording a realm and sending its theme succeed or fail independently: the active
 * slot may be missing or locked while the theme still goes out, and without window "main" the
 * realm is stored with no theme. Slots are read back with try_get and themes from the list that
 * the context's callback fills. Two tests build their own context to swap in a slot that does not
 * exist yet.
 */
#include "window/realm_slots.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "window/launcher_test_support.h"

namespace window {
namespace {

using Held = std::optional<std::optional<std::string>>;
using RealmSlotsTest = testing::LauncherTest;

TEST_F(RealmSlotsTest, RestoringTheDefaultRealm) {
  // No default realm set: nothing changes and no theme is sent.
  restore_default_realm(*context);
  // The outer optional says whether the slot was had, the inner one whether it holds a realm, so
  // this is a slot read and found empty, unlike Held().
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(50)), Held(std::in_place, std::nullopt));
  EXPECT_TRUE(themes_sent().empty());

  ASSERT_TRUE(default_realm.try_set("realm-3", std::chrono::milliseconds(50)));
  restore_default_realm(*context);
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(50)), Held("realm-3"));
  EXPECT_EQ(themes_sent(), std::vector<std::string>{"realm-3"});

  // A default slot that does not exist yet: nothing.
  realms::RealmSlot missing;
  LauncherContext later{shell, panels, screens, settings, pool, release,
                        hooks, cede,   active,  missing,  menu, [this](std::string id) { themes.push_back(id); },
                        {},    flags};
  restore_default_realm(later);
  EXPECT_EQ(themes_sent().size(), 1u);
}

TEST_F(RealmSlotsTest, ASlotHeldTooLongKeepsItsValueButTheThemeIsSent) {
  ASSERT_TRUE(active.try_set("old", std::chrono::milliseconds(50)));
  std::mutex m;
  std::condition_variable cv;
  bool holding = false, release_it = false;
  std::thread holder([&] {
    std::lock_guard slot(active.mutex_for_tests());
    std::unique_lock lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release_it; });
  });
  {
    std::unique_lock lock(m);
    // Waits until the holder owns the slot's mutex; otherwise set_active_realm could get there
    // first and store "new".
    cv.wait(lock, [&] { return holding; });
  }
  const auto started = std::chrono::steady_clock::now();
  set_active_realm(*context, "new");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  {
    std::lock_guard lock(m);
    release_it = true;
  }
  cv.notify_all();
  // The slot is unlocked when the holder's lambda ends, so joining first keeps the read below from
  // timing out on a slot still held.
  holder.join();
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(50)), Held("old"));
  EXPECT_EQ(themes_sent(), std::vector<std::string>{"new"});
}

TEST_F(RealmSlotsTest, BeforeTheSlotExistsOnlyTheThemeIsApplied) {
  realms::RealmSlot not_yet;
  LauncherContext early{shell, panels, screens, settings,      pool, release,
                        hooks, cede,   not_yet, default_realm, menu, [this](std::string id) { themes.push_back(id); },
                        {},    flags};
  set_active_realm(early, "realm-1");
  EXPECT_FALSE(not_yet.exists());
  EXPECT_EQ(not_yet.try_get(std::chrono::milliseconds(50)), Held());
  EXPECT_EQ(themes_sent(), std::vector<std::string>{"realm-1"});
}

class WithoutMainRealmTest : public testing::LauncherTest {
 protected:
  WithoutMainRealmTest() : LauncherTest(false) {}
};

TEST_F(WithoutMainRealmTest, WithoutWindowMainTheRealmIsRecordedWithoutTheme) {
  set_active_realm(*context, "realm-2");
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(50)), Held("realm-2"));
  EXPECT_TRUE(themes_sent().empty());
}

}  // namespace
}  // namespace window
