#include "platform/screens.h"

namespace platform {

Rect primary_area(const std::vector<DesktopMonitor>& monitors) {
  for (const auto& m : monitors) {
    if (m.primary) return m.area;
  }
  return monitors.empty() ? Rect{} : monitors.front().area;
}

Rect to_points(const Rect& desktop, const Rect& primary) {
  return {desktop.x - primary.x, (primary.y + primary.height) - (desktop.y + desktop.height), desktop.width,
          desktop.height};
}

Rect to_desktop(const Rect& points, const Rect& primary) {
  return {points.x + primary.x, (primary.y + primary.height) - (points.y + points.height), points.width,
          points.height};
}

Point to_points(const Point& desktop, const Rect& primary) {
  return {desktop.x - primary.x, (primary.y + primary.height) - desktop.y};
}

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

std::optional<MonitorInfo> primary_monitor(Screens& screens) {
  const auto monitors = screens.monitors();
  const Rect primary = primary_area(monitors);
  for (const auto& m : monitors) {
    if (m.primary) return monitor_info(m, primary);
  }
  if (monitors.empty()) return std::nullopt;
  return monitor_info(monitors.front(), primary);
}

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
