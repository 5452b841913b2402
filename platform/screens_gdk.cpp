// The desktop's monitors and pointer through GDK.
#include <functional>
#include <future>

#include "platform/main_loop_handoff.h"
#include "platform/screens.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace platform {
namespace {

Rect rect_of(const GdkRectangle& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

// GDK is only safe on the thread that runs the default main context: the
// question is asked there unless this thread can own the context itself.
template <class F>
auto on_gdk_thread(F ask) -> decltype(ask()) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_acquire(context)) {
    auto answer = ask();
    g_main_context_release(context);
    return answer;
  }
  std::promise<decltype(ask())> answer;
  auto future = answer.get_future();
  auto* task = new std::function<void()>([&] { answer.set_value(ask()); });
  hand_to_main_loop(task);
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        take_from_sender(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return future.get();
}

class GdkScreens : public Screens {
 public:
  std::vector<DesktopMonitor> monitors() override {
    return on_gdk_thread([] {
      std::vector<DesktopMonitor> out;
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return out;
      const int n = gdk_display_get_n_monitors(display);
      for (int i = 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        DesktopMonitor m;
        if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
        GdkRectangle area, workarea;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &workarea);
        m.area = rect_of(area);
        m.workarea = rect_of(workarea);
        m.scale = gdk_monitor_get_scale_factor(monitor);
        m.primary = gdk_monitor_is_primary(monitor);
        out.push_back(std::move(m));
      }
      return out;
    });
  }

  std::optional<Point> pointer() override {
    return on_gdk_thread([]() -> std::optional<Point> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!device) return std::nullopt;
      int x = 0, y = 0;
      gdk_device_get_position(device, nullptr, &x, &y);
      // The pixel's centre: the pointer on a monitor's top row is inside
      // that monitor once y is turned upwards.
      return Point{x + 0.5, y + 0.5};
    });
  }
};

}  // namespace

Screens& desktop_screens() {
  static GdkScreens screens;
  return screens;
}

}  // namespace platform
