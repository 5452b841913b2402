/*
 * Exercises register_portal_shortcut() against a fake portal on a private session bus, then once
 * on a bus where no portal answers. Activations arrive on the registration's own thread, so the
 * first test counts them in an atomic and polls for them.
 */
#include "platform/global_shortcuts_portal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/portal_test_support.h"
#include "platform/private_bus_test_support.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(GlobalShortcutsPortal, BindsTheShortcutAndHearsItsActivations) {
  testing_support::PrivateSessionBus private_bus;  // the name is ours alone there
  ASSERT_EQ(private_bus.error(), "");
  // The fake reports a trigger other than the one requested below, which lets the test tell the
  // desktop's answer from the program's wish.
  testing_support::FakeShortcutsPortal portal("Super+Space");
  ASSERT_TRUE(portal.owns_name()) << "a portal already holds the name on this bus";
  std::atomic<int> activations{0};
  {
    auto registration = register_portal_shortcut(
        {"toggle-launcher", "Show or hide the launcher", "ALT+space"}, [&] { ++activations; }, 10s);
    ASSERT_TRUE(registration) << registration.error();
    EXPECT_EQ((*registration)->trigger(), "Super+Space") << "the desktop's choice is what counts";
    EXPECT_EQ(portal.bound(), std::vector<std::string>{"toggle-launcher|Show or hide the launcher|ALT+space"});

    portal.activate("toggle-launcher");
    portal.activate("someone-else");
    portal.activate("toggle-launcher");
    for (int i = 0; i < 200 && activations < 2; ++i) std::this_thread::sleep_for(10ms);
    // Leaves time for a wrongly delivered third activation, so that the count of 2 also shows
    // "someone-else" was filtered out.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(activations, 2);
  }
  EXPECT_TRUE(portal.wait_closed(1, 5s)) << "dropping the registration closes the session";
}

TEST(GlobalShortcutsPortal, WithoutThePortalTheRegistrationFailsAtOnce) {
  // A bus of its own: on the suite's bus another test's portal may hold the name.
  testing_support::PrivateSessionBus private_bus;
  ASSERT_EQ(private_bus.error(), "");
  const auto started = std::chrono::steady_clock::now();
  auto registration = register_portal_shortcut(
      {"toggle-launcher", "x", "ALT+space"}, [] {}, 10s);
  ASSERT_FALSE(registration);
  EXPECT_NE(registration.error().find("no GlobalShortcuts portal"), std::string::npos) << registration.error();
  // 5 s is half the limit passed in, so a failure that came from waiting out the 10 s would not
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace platform
