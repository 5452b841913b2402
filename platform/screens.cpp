/*
 * Converts between desktop coordinates, where y grows downwards, and points, where y grows upwards
 * from the primary monitor's bottom left corner. It also picks a position at which a window can be
 * seen and describes monitors in scaled pixels relative to the primary one. Except for the two
 * lookups that query a Screens object, the functions work only on the values passed in.
 */
#include "platform/screens.h"

#include <algorithm>

namespace platform {

// The first monitor marked primary wins, else the first in the list; no monitors give an empty
// rectangle.
Rect primary_area(const std::vector<DesktopMonitor>& monitors) {
  for (const auto& m : monitors) {
    if (m.primary) return m.area;
  }
  return monitors.empty() ? Rect{} : monitors.front().area;
}

// The far edge is flipped: on a 1920 by 1080 primary at 0,0, a window at y 200 with height 600
// gets y 1080 - 800 = 280.
Rect to_points(const Rect& desktop, const Rect& primary) {
  return {desktop.x - primary.x, (primary.y + primary.height) - (desktop.y + desktop.height), desktop.width,
          desktop.height};
}

Rect to_desktop(const Rect& points, const Rect& primary) {
  return {points.x + primary.x, (primary.y + primary.height) - (points.y + points.height), points.width, points.height};
}

Point to_points(const Point& desktop, const Rect& primary) {
  return {desktop.x - primary.x, (primary.y + primary.height) - desktop.y};
}

namespace {

// The right and bottom edges are excluded, so with monitors side by side x 1920 belongs to the
// second one, not to both.
bool holds(const Rect& area, const Point& p) {
  return p.x >= area.x && p.x < area.x + area.width && p.y >= area.y && p.y < area.y + area.height;
}

bool inside(const Rect& area, const Rect& r) {
  return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
         r.y + r.height <= area.y + area.height;
}

// `start` moved so that [start, start + length) lies in [low, low + room),
// or starts at `low` when it cannot.
double clamp_span(double start, double length, double low, double room) {
  // Tested first, because a span of 2000 in a room of 1920 would otherwise be pushed to start at
  // -80, before the room begins.
  if (length >= room) return low;
  if (start < low) return low;
  if (start + length > low + room) return low + room - length;
  return start;
}

}  // namespace

// A window wholly inside one work area stays put. Otherwise the monitor sharing the largest area
// with it is chosen, then the one under the pointer, then the primary, then the first, and the
// window is moved into that monitor's work area.
Point visible_position(const std::vector<DesktopMonitor>& monitors, const Rect& window, std::optional<Point> pointer) {
  if (monitors.empty()) return {window.x, window.y};
  for (const auto& m : monitors) {
    if (inside(m.workarea, window)) return {window.x, window.y};
  }
  const auto overlap = [&window](const Rect& area) {
    const double w = std::min(window.x + window.width, area.x + area.width) - std::max(window.x, area.x);
    const double h = std::min(window.y + window.height, area.y + area.height) - std::max(window.y, area.y);
    // Both sides must be positive: for a window apart from the area in both directions, two
    // negative lengths would multiply to a positive overlap.
    return w > 0 && h > 0 ? w * h : 0.0;
  };
  const DesktopMonitor* target = nullptr;
  double most = 0;
  for (const auto& m : monitors) {
    // The strict comparison gives a tie to the earlier monitor and leaves the target unset when
    // nothing overlaps.
    if (const double shared = overlap(m.area); shared > most) {
      most = shared;
      target = &m;
    }
  }
  for (const auto& m : monitors) {
    if (!target && pointer && holds(m.area, *pointer)) target = &m;
  }
  for (const auto& m : monitors) {
    if (!target && m.primary) target = &m;
  }
  if (!target) target = &monitors.front();
  const Rect& area = target->workarea;
  return {clamp_span(window.x, window.width, area.x, area.width),
          clamp_span(window.y, window.height, area.y, area.height)};
}

// Offsets are scaled by this monitor's own factor, not the primary's: 1920 to the right of the
// primary at scale 2 becomes x 3840.
MonitorInfo monitor_info(const DesktopMonitor& monitor, const Rect& primary) {
  const double s = monitor.scale;
  MonitorInfo info;
  if (!monitor.name.empty()) info.name = monitor.name;
  info.width = monitor.area.width * s;
  info.height = monitor.area.height * s;
  info.x = (monitor.area.x - primary.x) * s;
  info.y = (monitor.area.y - primary.y) * s;
  info.scale_factor = s;
  info.visible_area = {(monitor.workarea.x - primary.x) * s, (monitor.workarea.y - primary.y) * s,
                       monitor.workarea.width * s, monitor.workarea.height * s};
  info.primary = monitor.primary;
  return info;
}

ScreenFrame screen_frame(const DesktopMonitor& monitor, const Rect& primary) {
  return {to_points(monitor.area, primary), to_points(monitor.workarea, primary)};
}

// Follows the same choice as primary_area, so the monitor returned has its origin at 0,0.
std::optional<MonitorInfo> primary_monitor(Screens& screens) {
  const auto monitors = screens.monitors();
  const Rect primary = primary_area(monitors);
  for (const auto& m : monitors) {
    if (m.primary) return monitor_info(m, primary);
  }
  if (monitors.empty()) return std::nullopt;
  return monitor_info(monitors.front(), primary);
}

// Gives none when the pointer is unknown or lies in a gap that no monitor covers.
std::optional<MonitorInfo> monitor_under_pointer(Screens& screens) {
  const auto pointer = screens.pointer();
  if (!pointer) return std::nullopt;
  const auto monitors = screens.monitors();
  const Rect primary = primary_area(monitors);
  for (const auto& m : monitors) {
    const Rect& r = m.area;
    if (pointer->x >= r.x && pointer->y >= r.y && pointer->x < r.x + r.width && pointer->y < r.y + r.height) {
      return monitor_info(m, primary);
    }
  }
  return std::nullopt;
}

}  // namespace platform
