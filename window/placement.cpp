/*
 * Works out where the launcher goes and moves it there. position_launcher reads the setting and
 * the monitors, then posts place_and_show_launcher to the main thread; from there place_on_monitor
 * restores the remembered spot when the monitor's name is unchanged, and otherwise centres the
 * window on a chosen screen. Frames are computed in points with y growing upward and converted to
 * desktop coordinates just before the shell is told. The last monitor name and the last panel
 * position are kept in the context, each under its own mutex.
 */
#include "window/placement.h"

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace window {
namespace {

using platform::MonitorInfo;
using platform::Point;
using platform::Rect;
using platform::ScreenFrame;

constexpr double kMatchTolerance = 2.0;
constexpr double kCentred = 0.5;
// Share of the visible height, counted from the bottom, at which the window's top edge lies.
constexpr double kTopEdge = 0.78;
constexpr double kBrowserInset = 70;
constexpr double kBrowserShorter = 110;

bool usable_scale(double scale) { return std::isfinite(scale) && scale > 0; }

// The far bounds are excluded, so a point on an edge shared by two screens belongs to one of them:
// with screens starting at x 0 and x 1440, the point 1440 is in the second.
bool contains(const Rect& r, const Point& p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

struct Desktop {
  std::vector<platform::DesktopMonitor> monitors;
  Rect primary;
};

Desktop desktop_of(LauncherContext& context) {
  auto monitors = context.screens.monitors();
  const Rect primary = platform::primary_area(monitors);
  return {std::move(monitors), primary};
}

// The screen the window goes to: the one matching `monitor`, else the one
// under the pointer, else the primary one (the main screen); none without
// screens.
std::optional<ScreenFrame> choose_screen(const Desktop& desktop, const std::optional<MonitorInfo>& monitor,
                                         const std::optional<Point>& pointer) {
  std::vector<ScreenFrame> screens;
  std::optional<ScreenFrame> main_screen;
  for (const auto& m : desktop.monitors) {
    screens.push_back(platform::screen_frame(m, desktop.primary));
    if (m.area == desktop.primary && !main_screen) main_screen = screens.back();
  }
  if (screens.empty()) return std::nullopt;
  // A scale that is not positive and finite cannot be divided by: such a
  // record matches no screen and the pointer decides.
  if (monitor && usable_scale(monitor->scale_factor)) {
    // The monitor's figures are divided by its scale before they are compared with points: 2880 x
    // 1800 at scale 2 is looked for as 1440 x 900. The y values take no part, and the first match
    // wins.
    const double s = monitor->scale_factor;
    for (const auto& screen : screens) {
      if (std::abs(screen.frame.height - monitor->height / s) < kMatchTolerance &&
          std::abs(screen.frame.x - monitor->x / s) < kMatchTolerance &&
          std::abs(screen.frame.width - monitor->width / s) < kMatchTolerance) {
        return screen;
      }
    }
  }
  if (pointer) {
    const Point at = platform::to_points(*pointer, desktop.primary);
    for (const auto& screen : screens) {
      if (contains(screen.frame, at)) return screen;
    }
  }
  // main_screen is empty when no monitor's area equals the primary one; the first listed screen
  // then serves.
  return main_screen ? main_screen : screens.front();
}

sorvane::Result<Rect> frame_on(const Desktop& desktop, const platform::shell::Window& window) {
  const auto state = window.state();
  if (state.destroyed) return sorvane::err("Window " + window.label() + " has no native window");
  return platform::to_points(
      Rect{state.outer_position.x, state.outer_position.y, state.inner_size.width, state.inner_size.height},
      desktop.primary);
}

void set_frame_on(const Desktop& desktop, platform::shell::Window& window, const Rect& frame) {
  const Rect at = platform::to_desktop(frame, desktop.primary);
  const auto size = window.state().inner_size;
  // A size request goes out only when the width or height differs; the position is sent each time.
  if (size.width != at.width || size.height != at.height) window.set_size({at.width, at.height});
  window.set_position({at.x, at.y});
}

}  // namespace

sorvane::Result<Rect> window_frame(LauncherContext& context, const platform::shell::Window& window) {
  return frame_on(desktop_of(context), window);
}

void set_window_frame(LauncherContext& context, platform::shell::Window& window, const Rect& frame) {
  set_frame_on(desktop_of(context), window, frame);
}

sorvane::Result<void> place_window_on_mouse_screen(LauncherContext& context, platform::shell::Window& window,
                                                   const std::optional<MonitorInfo>& monitor) {
  // One reading serves the whole placement, so the frame is read and the result converted back
  // against the same primary area.
  const Desktop desktop = desktop_of(context);
  auto frame = frame_on(desktop, window);
  if (!frame) return sorvane::err(frame.error());
  const auto screen = choose_screen(desktop, monitor, context.screens.pointer());
  // Without any screen there is nowhere to go: the window stays.
  if (!screen) return sorvane::ok();
  // Example: a visible frame of 1440 x 900 at 0,0 and a window of 750 x 112 give x = (1440 - 750)
  // * 0.5 = 345 and y = 900 * 0.78 - 112 = 590, with the top edge at 702.
  const Rect& v = screen->visible_frame;
  const Rect& f = *frame;
  // No clamping: a window taller than 78 % of the visible height reaches
  // below the visible area.
  set_frame_on(desktop, window,
               {v.x + (v.width - f.width) * kCentred, v.y + v.height * kTopEdge - f.height, f.width, f.height});
  return sorvane::ok();
}

std::optional<MonitorInfo> primary_monitor(LauncherContext& context) {
  return platform::primary_monitor(context.screens);
}

std::optional<MonitorInfo> monitor_under_pointer(LauncherContext& context) {
  return platform::monitor_under_pointer(context.screens);
}

std::optional<MonitorInfo> monitor_for_open_position(LauncherContext& context) {
  // Settings not stored yet count as the default, "cursor".
  bool cursor = true;
  // Any stored value other than "cursor" means the primary monitor.
  if (auto settings = context.settings.read()) cursor = (*settings)->openPosition == "cursor";
  if (cursor) {
    // No monitor under the pointer: the primary one serves.
    if (auto under = monitor_under_pointer(context)) return under;
  }
  return primary_monitor(context);
}

// Keeps the top left corner, not the bottom one, so that a panel of another height comes back with
// its top edge in place: y 590 and height 112 are kept as 702, and a panel 440 high returns at y
// 262.
void remember_panel_position(LauncherContext& context, const platform::shell::Window& window) {
  auto frame = window_frame(context, window);
  if (!frame) return;
  std::lock_guard lock(context.state.position_mutex);
  context.state.last_panel_position = Point{frame->x, frame->y + frame->height};
}

void restore_or_place_panel(LauncherContext& context, platform::shell::Window& window) {
  std::optional<Point> last;
  {
    // The lock covers the copy alone: remember_panel_position below takes the same mutex, so it
    // must be free by then.
    std::lock_guard lock(context.state.position_mutex);
    last = context.state.last_panel_position;
  }
  if (last) {
    auto frame = window_frame(context, window);
    if (!frame) return;
    set_window_frame(context, window, {last->x, last->y - frame->height, frame->width, frame->height});
    return;
  }
  (void)place_window_on_mouse_screen(context, window, std::nullopt);
  remember_panel_position(context, window);
}

void place_and_show_launcher(LauncherContext& context, const std::shared_ptr<platform::shell::Window>& window,
                             const std::optional<MonitorInfo>& primary, bool use_primary) {
  std::this_thread::sleep_for(context.waits.before_placing);
  if (!window || window->state().destroyed) {
    *context.out << "Window handle is null after wake!" << std::endl;
    return;
  }
  // primary is empty when no monitor is flagged; the one under the pointer then serves even with
  // use_primary set.
  const auto target = use_primary && primary ? primary : monitor_under_pointer(context);
  if (auto placed = place_on_monitor(context, *window, target); !placed) {
    *context.out << "Failed to position window: " << placed.error() << std::endl;
  }
  // Reached even when the placing failed, so the launcher still appears.
  window->show();
}

sorvane::Result<void> place_on_monitor(LauncherContext& context, platform::shell::Window& window,
                                       const std::optional<MonitorInfo>& target) {
  bool same_monitor = false;
  {
    std::lock_guard lock(context.state.monitor_mutex);
    const auto& last = context.state.last_monitor_name;
    // Without a target, or with a name missing on either side, this is false and the window is
    // placed afresh.
    same_monitor = last && target && target->name && *last == *target->name;
    context.state.last_monitor_name = target ? target->name : std::nullopt;
  }
  if (same_monitor) {
    restore_or_place_panel(context, window);
    return sorvane::ok();
  }
  auto placed = place_window_on_mouse_screen(context, window, target);
  remember_panel_position(context, window);
  return placed;
}

std::optional<MonitorInfo> flagged_primary_monitor(LauncherContext& context) {
  const Desktop desktop = desktop_of(context);
  for (const auto& m : desktop.monitors) {
    if (m.primary) return platform::monitor_info(m, desktop.primary);
  }
  return std::nullopt;
}

void position_launcher(LauncherContext& context) {
  // This value stands when the settings cannot be read: the launcher then goes to the primary
  // monitor, whereas monitor_for_open_position turns to the pointer.
  bool use_primary = true;
  if (auto settings = context.settings.read(context.waits.settings_for_position)) {
    use_primary = (*settings)->openPosition == "primary";
  } else if (settings.error() == application_settings::SettingsAccessError::NotInitialized) {
    *context.err << "APP_SETTINGS not initialized" << std::endl;
  } else {
    *context.err << "Timed out waiting for APP_SETTINGS lock" << std::endl;
  }
  // Monitors and window are looked up on the calling thread; the posted closure holds them itself,
  // but context must outlive it.
  auto primary = flagged_primary_monitor(context);
  auto window = context.app.window(kMainLabel);
  if (!window) return;
  context.app.post_to_main([&context, window = std::move(window), primary = std::move(primary), use_primary] {
    place_and_show_launcher(context, window, primary, use_primary);
  });
}

void set_main_panel_height(LauncherContext& context, double height) {
  auto window = context.app.window(kMainLabel);
  if (!window) return;
  // Posted even on the main thread: the change comes after the caller's work.
  context.app.post_to_main([&context, window = std::move(window), height] {
    auto frame = window_frame(context, *window);
    if (!frame) return;
    // The top edge stays put and the bottom moves: shrinking from 440 at y 262 to 112 gives y 590,
    // with the top at 702 both times.
    set_window_frame(context, *window, {frame->x, frame->y + frame->height - height, kPanelWidth, height});
  });
}

void on_panel_resized(LauncherContext& context, const nlohmann::json& payload) {
  auto main = context.app.window(kMainLabel);
  if (!main) return;
  const auto monitor = monitor_for_open_position(context);
  if (!monitor) return;
  const double s = monitor->scale_factor;
  // The payload is read and its values are not used: a payload that does not
  // read ends the handler.
  auto number = [&](const char* key) {
    return payload.is_object() && payload.contains(key) && payload[key].is_number();
  };
  if (!number("width") || !number("height")) return;
  auto browser = context.app.window(kBrowserLabel);
  if (!browser) return;
  // A scale that is not positive and finite cannot be divided by: no follow.
  if (!usable_scale(s)) return;
  // The shell reports logical pixels: device pixels over the scale.
  const auto state = main->state();
  // These products are divided by s again below, so the scale does not alter the result beyond
  // rounding.
  const double x = state.outer_position.x * s, y = state.outer_position.y * s;
  const double w = state.inner_size.width * s, h = state.inner_size.height * s;
  // With main 750 x 440 at y 100, the browser becomes 750 x 330 at y 170, as y grows downward
  // here.
  browser->set_size({w / s, h / s - kBrowserShorter});
  // The size stored is main's own, not the browser's reduced one. A collapsed main of height 112
  // leaves 2 here, so nothing is stored and the last expanded size is kept.
  if (h / s - kBrowserShorter > kCollapsedHeight) {
    if (auto settings = context.settings.write()) (*settings)->vantrelBrowserSize = {w / s, h / s};
  }
  browser->set_position({x / s, y / s + kBrowserInset});
}

}  // namespace window
