/*
 * Binds the toast window's commands to the registry. A place request goes from the page's width
 * and height through the monitor choice and toast_frame to a size and position on the window, and
 * from there to a posted request to come to the front; a show request takes only that last step.
 * Both look up the application and the window anew at each call, so they may be bound before
 * either exists, and reply null whether or not anything was done.
 */
#include "notifications/toast_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "runtime/app_handle_cell.h"
#include "runtime/notices.h"

namespace notifications {
namespace {

constexpr double kCentred = 0.5;
constexpr double kBottomGap = 90;
constexpr double kMarginShare = 0.12;
constexpr double kMarginFrom = 115;
constexpr double kLeastMargin = 24;

// `app` is filled even when the window is missing, so a window in hand proves it non-null; the
// callers dereference it only after that check.
std::shared_ptr<platform::shell::Window> toast_window(const ToastContext& context, platform::shell::AppHandle*& app) {
  app = context.app ? context.app() : nullptr;
  return app ? app->window(kToastLabel) : nullptr;
}

// Main thread: in front of every window, the application not activated.
void order_window_front(const ToastContext& context, platform::shell::AppHandle& app) {
  // The task captures the panels by reference and not the context, since it may run after this
  // call has returned; the application and the panels must outlive it.
  app.post_to_main([&app, &panels = context.panels] { panels.order_front(app, kToastLabel); });
}

}  // namespace

platform::Rect toast_frame(const platform::MonitorInfo& monitor, double width, double height) {
  const double s = monitor.scale_factor;
  const double X = monitor.x / s, Y = monitor.y / s, W = monitor.width / s, H = monitor.height / s;
  // The floor takes over below 315 points, where 0.12 * (315 - 115) comes to 24.
  const double margin = std::max(kMarginShare * (H - kMarginFrom), kLeastMargin);
  // std::round takes halves away from zero.
  return {std::round(X + (W - width) * kCentred), std::round(Y + H - kBottomGap - height - margin), std::round(width),
          std::round(height)};
}

commands::Null notification_ready() {
  runtime::flush_pending_notifications();
  return {};
}

void bind_toast_commands(commands::CommandRegistry& registry, ToastContext context) {
  // One context shared by both window commands, kept alive by the closures the registry holds.
  auto shared = std::make_shared<ToastContext>(std::move(context));
  registry.bind<commands::args::NotificationReady>(notification_ready);
  registry.bind<commands::args::ShowNotificationWindow>([shared] {
    platform::shell::AppHandle* app = nullptr;
    if (toast_window(*shared, app)) order_window_front(*shared, *app);
    return commands::Null{};
  });
  registry.bind<commands::args::PlaceAndShowNotification>(
      [shared](const commands::args::PlaceAndShowNotification& args) {
        const double width = args.width;
        const double height = args.height;
        platform::shell::AppHandle* app = nullptr;
        auto window = toast_window(*shared, app);
        if (!window) return commands::Null{};
        auto monitor = platform::monitor_under_pointer(shared->screens);
        if (!monitor) monitor = platform::primary_monitor(shared->screens);
        // A scale that is not positive and finite cannot be divided by: the
        // toast keeps its place and only comes to the front.
        if (monitor && std::isfinite(monitor->scale_factor) && monitor->scale_factor > 0) {
          const auto frame = toast_frame(*monitor, width, height);
          // The shell places windows on the desktop, whose origin the primary
          // monitor need not be at.
          const auto primary = platform::primary_area(shared->screens.monitors());
          window->set_size({frame.width, frame.height});
          window->set_position({primary.x + frame.x, primary.y + frame.y});
        }
        order_window_front(*shared, *app);
        return commands::Null{};
      });
}

void bind_toast_commands(commands::CommandRegistry& registry) {
  bind_toast_commands(registry, ToastContext{[] { return runtime::app_handle(); }, platform::desktop_screens(),
                                             platform::shell::desktop_panels()});
}

}  // namespace notifications
