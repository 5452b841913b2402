#include "window/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "window/launcher_panel.h"
#include "window/launcher_test_support.h"

namespace window {
namespace {

using platform::FakeScreens;
using platform::MonitorInfo;
using platform::Point;

class PlacementTest : public testing::LauncherTest {
 protected:
  PlacementTest() : LauncherTest(true, true) {}

  // The desktop: the built-in 1920 x 1080 (primary) and a 2560 x 1440 to
  // its right.
  void two_monitors() {
    screens.set_monitors({FakeScreens::monitor("Built-in", {0, 0, 1920, 1080}, 1, true),
                          FakeScreens::monitor("Studio", {1920, 0, 2560, 1440}, 1, false)});
  }
  platform::shell::Position corner() { return main()->state().outer_position; }
  platform::shell::Size size() { return main()->state().inner_size; }
  void position_and_wait() {
    position_launcher(*context);
    shell.run_pending();
  }
};

#define EXPECT_CORNER(x_, y_)            \
  do {                                   \
    EXPECT_NEAR(corner().x, (x_), 1e-9); \
    EXPECT_NEAR(corner().y, (y_), 1e-9); \
  } while (0)

TEST_F(PlacementTest, CentredWithTheTopEdgeAt78PercentOfTheVisibleHeight) {
  ASSERT_TRUE(place_window_on_mouse_screen(*context, *main(), std::nullopt));
  EXPECT_CORNER(585, 237.6);
  EXPECT_EQ(size().width, 750);
  EXPECT_EQ(size().height, 112);
  // The visible area counts, not the whole monitor: a 40-point top bar.
  screens.set_monitors({{"Built-in", {0, 0, 1920, 1080}, {0, 40, 1920, 1040}, 1, true}});
  ASSERT_TRUE(place_window_on_mouse_screen(*context, *main(), std::nullopt));
  EXPECT_CORNER(585, 40 + 1040 * 0.22);
  // A gone window is an error and nothing moves.
  auto gone = main();
  gone->close();
  EXPECT_FALSE(place_window_on_mouse_screen(*context, *gone, std::nullopt));
}

TEST_F(PlacementTest, TheMonitorUnderThePointerOrTheDraggedPlaceOnTheSameOne) {
  two_monitors();
  screens.set_pointer(Point{3000, 700});
  create_main_panel(*context, false);
  position_and_wait();
  EXPECT_CORNER(2825, 316.8);
  EXPECT_TRUE(main()->is_visible());

  // The user drags it and makes it taller; shown again on the same monitor it
  // comes back to the dragged corner with its current size.
  main()->set_position({2100, 90});
  on_panel_moved(*context);
  main()->set_size({750, 440});
  position_and_wait();
  EXPECT_CORNER(2100, 90);
  EXPECT_EQ(size().height, 440);

  // Another monitor: placed afresh, each time the monitor changes.
  screens.set_pointer(Point{100, 100});
  position_and_wait();
  EXPECT_CORNER(585, 237.6);
  screens.set_pointer(Point{3000, 700});
  position_and_wait();
  EXPECT_CORNER(2825, 316.8);
}

TEST_F(PlacementTest, OpenPositionPrimaryUsesThePrimaryMonitor) {
  two_monitors();
  screens.set_pointer(Point{3000, 700});
  settings.write().value()->openPosition = "primary";
  position_and_wait();
  EXPECT_CORNER(585, 237.6);
  // monitor_for_open_position reads the same setting.
  EXPECT_EQ(monitor_for_open_position(*context)->name, "Built-in");
  settings.write().value()->openPosition = "cursor";
  EXPECT_EQ(monitor_for_open_position(*context)->name, "Studio");
  // No monitor under the pointer: the primary one.
  screens.set_pointer(Point{-500, -500});
  EXPECT_EQ(monitor_for_open_position(*context)->name, "Built-in");
  screens.set_monitors({});
  EXPECT_FALSE(monitor_for_open_position(*context).has_value());
}

TEST_F(PlacementTest, AMonitorRecordMatchesAScreenWithinTwoPoints) {
  two_monitors();
  screens.set_pointer(Point{100, 100});  // on the built-in: where an unmatched record goes
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double width_off, height_off, x_off, scale;
    bool on_studio;
  } cases[] = {
      {0, 0, 0, 1, true},
      {1.9, 0, 0, 1, true},
      {0, -1.9, 0, 1, true},
      {0, 0, 1.9, 1, true},
      {2.0, 0, 0, 1, false},
      {0, 2.0, 0, 1, false},
      {0, 0, -2.0, 1, false},
      {0, 0, 0, 2, true},  // device pixels over the scale
      // A scale that cannot be divided by matches nothing (the pointer decides).
      {0, 0, 0, 0, false},
      {0, 0, 0, -1, false},
      {0, 0, 0, nan, false},
      {0, 0, 0, inf, false},
  };
  for (const auto& c : cases) {
    const double s = std::isfinite(c.scale) && c.scale > 0 ? c.scale : 1;
    MonitorInfo studio{
        "Studio", (2560 + c.width_off) * s, (1440 + c.height_off) * s, (1920 + c.x_off) * s, 0, c.scale, {}, false};
    ASSERT_TRUE(place_window_on_mouse_screen(*context, *main(), studio));
    EXPECT_NEAR(corner().x, c.on_studio ? 2825 : 585, 1e-9)
        << c.width_off << " " << c.height_off << " " << c.x_off << " " << c.scale;
  }
}

TEST_F(PlacementTest, NoMonitorsLeavesTheWindowWhereItIs) {
  screens.set_monitors({});
  main()->set_position({10, 20});
  EXPECT_TRUE(place_window_on_mouse_screen(*context, *main(), std::nullopt));
  EXPECT_CORNER(10, 20);
}

TEST_F(PlacementTest, MainPanelHeightKeepsTheTopEdgeAndForcesTheWidth) {
  main()->set_size({300, 112});
  main()->set_position({100, 200});
  set_main_panel_height(*context, 440);
  EXPECT_EQ(size().height, 112);  // posted to the main thread
  shell.run_pending();
  EXPECT_EQ(size().width, 750);
  EXPECT_EQ(size().height, 440);
  EXPECT_CORNER(100, 200);
  set_main_panel_height(*context, 112);
  shell.run_pending();
  EXPECT_EQ(size().height, 112);
  EXPECT_CORNER(100, 200);
}

TEST_F(PlacementTest, TheBrowserFollowsThePanel) {
  auto browser = shell.window("browser");
  struct Case {
    double main_height;
    platform::shell::Size browser_size;
    application_settings::WindowSize setting;
  } cases[] = {
      {440, {750, 330}, {750, 440}}, {200, {750, 90}, {0, 0}},  // 90 is not above 112: the setting stays
  };
  for (const auto& c : cases) {
    settings.write().value()->vantrelBrowserSize = {};
    main()->set_position({585, 237});
    main()->set_size({750, c.main_height});
    on_panel_resized(*context, {{"width", 750}, {"height", c.main_height}});
    EXPECT_EQ(browser->state().inner_size.width, c.browser_size.width);
    EXPECT_EQ(browser->state().inner_size.height, c.browser_size.height);
    EXPECT_EQ(browser->state().outer_position.x, 585);
    EXPECT_EQ(browser->state().outer_position.y, 307);
    EXPECT_EQ(settings.read().value()->vantrelBrowserSize, c.setting) << c.main_height;
  }

  // An unreadable payload, or a monitor scale that cannot be divided by:
  // the browser stays.
  browser->set_size({1, 1});
  on_panel_resized(*context, {{"width", 750}});
  on_panel_resized(*context, nlohmann::json::array());
  screens.set_monitors({FakeScreens::monitor("Built-in", {0, 0, 1920, 1080}, 0, true)});
  on_panel_resized(*context, {{"width", 750}, {"height", 440}});
  EXPECT_EQ(browser->state().inner_size.width, 1);
}

}  // namespace
}  // namespace window
