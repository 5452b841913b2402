#include "platform/screens.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fake_screens.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

// Two monitors at scale 2: the primary 1440 x 900 at the desktop's origin,
// a second 1920 x 1080 to its right with its top 180 above the primary's.
const Rect kPrimary{0, 0, 1440, 900};
const DesktopMonitor kSecond{"DELL U2720Q", {1440, -180, 1920, 1080}, {1440, -150, 1920, 1050}, 2, false};

TEST(Screens, DesktopRectanglesBecomePointsAndBack) {
  struct Case {
    Rect desktop;
    Rect points;
  } cases[] = {
      {kPrimary, {0, 0, 1440, 900}},                     // the primary monitor itself
      {{0, 0, 750, 112}, {0, 788, 750, 112}},            // top left of the primary
      {{345, 197.5, 750, 112}, {345, 590.5, 750, 112}},  // placed on the primary
      {kSecond.area, {1440, 0, 1920, 1080}},             // the second monitor
      {{2025, 57.5, 750, 112}, {2025, 730.5, 750, 112}},
      {{-600, 950, 600, 300}, {-600, -350, 600, 300}},  // left of and below the primary
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_points(c.desktop, kPrimary), c.points) << c.desktop.x << "," << c.desktop.y;
    EXPECT_EQ(to_desktop(c.points, kPrimary), c.desktop) << c.points.x << "," << c.points.y;
  }
  EXPECT_EQ(to_points(Point{10, 10}, kPrimary), (Point{10, 890}));
  EXPECT_EQ(to_points(Point{1500, -100}, kPrimary), (Point{1500, 1000}));
}

TEST(Screens, TheOriginHangsOnThePrimaryMonitorWhereverItIs) {
  // The primary is the right one of two; the points' origin is its bottom left.
  const std::vector<DesktopMonitor> monitors = {
      FakeScreens::monitor("left", {0, 200, 1920, 1080}),
      FakeScreens::monitor("main", {1920, 0, 1440, 900}, 1, true),
  };
  const Rect primary = primary_area(monitors);
  EXPECT_EQ(primary, (Rect{1920, 0, 1440, 900}));
  EXPECT_EQ(screen_frame(monitors[0], primary).frame, (Rect{-1920, -380, 1920, 1080}));
  EXPECT_EQ(monitor_info(monitors[0], primary).x, -1920);
  EXPECT_EQ(monitor_info(monitors[0], primary).y, 200);
  // Without a primary mark the first monitor serves; without monitors, nothing.
  EXPECT_EQ(primary_area({monitors[0]}), monitors[0].area);
  EXPECT_EQ(primary_area({}), Rect{});
}

TEST(Screens, MonitorRecordsAreInDevicePixels) {
  const auto info = monitor_info(kSecond, kPrimary);
  EXPECT_EQ(info.name, "DELL U2720Q");
  EXPECT_EQ(info.width, 3840);
  EXPECT_EQ(info.height, 2160);
  EXPECT_EQ(info.x, 2880);
  EXPECT_EQ(info.y, -360);
  EXPECT_EQ(info.scale_factor, 2);
  EXPECT_EQ(info.visible_area, (Rect{2880, -300, 3840, 2100}));
  EXPECT_FALSE(info.primary);
  // Points are device pixels over the scale.
  const auto frame = screen_frame(kSecond, kPrimary);
  EXPECT_EQ(frame.frame, (Rect{1440, 0, 1920, 1080}));
  EXPECT_EQ(frame.visible_frame, (Rect{1440, 0, 1920, 1050}));
  EXPECT_EQ(frame.frame.x, info.x / info.scale_factor);
  EXPECT_EQ(frame.frame.width, info.width / info.scale_factor);
  // A monitor without a name has none.
  EXPECT_EQ(monitor_info(FakeScreens::monitor("", kPrimary, 2, true), kPrimary).name, std::nullopt);
}

// The primary (panel of 30 at its top) and the second monitor above; each
// window is 860 x 640 unless the case says otherwise.
TEST(Screens, WindowsAreKeptWhereAUserSeesThem) {
  const std::vector<DesktopMonitor> monitors = {{"", kPrimary, {0, 30, 1440, 870}, 2, true}, kSecond};
  struct Case {
    const char* name;
    Rect window;
    std::optional<Point> pointer;
    Point expected;
  };
  const Case cases[] = {
      {"inside the primary's work area", {100, 100, 860, 640}, Point{2000, 100}, {100, 100}},
      {"inside the second's", {2000, 0, 860, 640}, std::nullopt, {2000, 0}},
      {"half off the top left", {-430, -94, 860, 640}, Point{2000, 100}, {0, 30}},
      {"under the panel", {200, 10, 860, 640}, std::nullopt, {200, 30}},
      {"past the second's right edge", {3000, 100, 860, 640}, std::nullopt, {3360 - 860, 100}},
      {"off every monitor: the pointer's", {-5000, -5000, 860, 640}, Point{2000, 100}, {1440, -150}},
      {"off every monitor, no pointer: the primary", {-5000, -5000, 860, 640}, std::nullopt, {0, 30}},
      {"larger than the work area", {-50, 500, 1600, 1000}, std::nullopt, {0, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible_position(monitors, c.window, c.pointer), c.expected);
  }
  EXPECT_EQ(visible_position({}, {-430, -94, 860, 640}, std::nullopt), (Point{-430, -94}));
}

TEST(Screens, TheDesktopReportsItsMonitorsUnderX) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
    GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
  }
  auto monitors = desktop_screens().monitors();
  if (monitors.empty()) GTEST_SKIP() << "GDK could not open the display";
  const Rect primary = primary_area(monitors);
  EXPECT_GT(primary.width, 0);
  EXPECT_GT(primary.height, 0);
  EXPECT_EQ(to_points(primary, primary).y, 0);
  EXPECT_TRUE(desktop_screens().pointer().has_value());
}

}  // namespace
}  // namespace platform
