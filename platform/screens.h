#pragma once
// Screen information: the monitors of the desktop and the pointer.
//
// Two coordinate systems meet here:
//   desktop   GDK's logical pixels, origin at the top left of the desktop,
//             y down; what the shell's windows report and take.
//   points    the launcher's placement space: origin at the bottom left of
//             the primary monitor, y up, one point per logical pixel.
// The functions below convert between them; everything else (the monitor
// records in device pixels, the screen frames in points) is derived from the
// one list of DesktopMonitor that a Screens facility reports, so the two
// views of a monitor always agree.
//
// Device pixels are logical pixels times the monitor's scale factor, measured
// from the primary monitor's top-left corner (the desktop's origin on the
// system the placement rules were written for).
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// One monitor as the desktop reports it (desktop coordinates).
struct DesktopMonitor {
  std::string name;  // empty: the system gives none
  Rect area;
  Rect workarea;  // the area less panels and docks
  double scale = 1;
  bool primary = false;
};

// A monitor in device pixels.
struct MonitorInfo {
  std::optional<std::string> name;
  double width = 0, height = 0;  // size
  double x = 0, y = 0;           // position, y down
  double scale_factor = 1;       // device pixels per point
  Rect visible_area;             // device pixels, y down
  bool primary = false;
  bool operator==(const MonitorInfo&) const = default;
};

// A monitor in points.
struct ScreenFrame {
  Rect frame;
  Rect visible_frame;
  bool operator==(const ScreenFrame&) const = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The monitors in the system's order; empty without a display.
  virtual std::vector<DesktopMonitor> monitors() = 0;
  // The pointer in desktop coordinates; none without a pointer.
  virtual std::optional<Point> pointer() = 0;
};

// The desktop's own (GDK). Safe from any thread: off the GTK main thread the
// question is asked there and the caller waits.
Screens& desktop_screens();

// The rectangle the points' origin hangs on: the primary monitor's area, or
// the first monitor's when none is marked; empty for no monitors.
Rect primary_area(const std::vector<DesktopMonitor>& monitors);

// Desktop to points and back, against the primary monitor's area.
Rect to_points(const Rect& desktop, const Rect& primary);
Rect to_desktop(const Rect& points, const Rect& primary);
Point to_points(const Point& desktop, const Rect& primary);

MonitorInfo monitor_info(const DesktopMonitor& monitor, const Rect& primary);
ScreenFrame screen_frame(const DesktopMonitor& monitor, const Rect& primary);

// Where a window of `window`'s size may stand so that a user sees it
// (desktop coordinates): `window`'s own top-left corner when the window lies
// wholly inside one monitor's work area; otherwise the corner moved as
// little as it takes into the work area of the monitor that shows most of
// the window, else (off every monitor) of the monitor under `pointer`, else
// of the primary monitor. A window larger than that work area gets the area's top or left
// edge. Without monitors, the corner unchanged.
Point visible_position(const std::vector<DesktopMonitor>& monitors, const Rect& window, std::optional<Point> pointer);

// The primary monitor (the first when none is marked); none without
// monitors.
std::optional<MonitorInfo> primary_monitor(Screens& screens);
// The monitor whose area holds the pointer; none without a pointer or when
// it is on no monitor.
std::optional<MonitorInfo> monitor_under_pointer(Screens& screens);

}  // namespace platform
