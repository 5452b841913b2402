/*
 * Opens the settings and first-run windows, which differ in lifetime. Settings is looked up by
 * label and built when absent, with its handler, key and search mods set up once per created
 * window; a close goes through, so the next open builds it again. The first-run window must
 * already exist and turns a close into a hide. The key handlers keep a reference to the context,
 * which therefore has to outlive them.
 */
#include "window/settings_windows.h"

#include "platform/program_stop.h"
#include "runtime/activation_policy.h"
#include "runtime/cells.h"
#include "window/app_menu_bar.h"
#include "window/menu_events.h"

namespace window {
namespace {

using platform::shell::CloseResponse;
using platform::shell::WindowEvent;

// A show_window hook in the context takes over completely, including the error it reports. Without
// one, a destroyed window is refused before show() is called on it.
sorvane::Result<void> show(MenusContext& context, platform::shell::Window& window) {
  if (context.show_window) return context.show_window(window);
  if (window.state().destroyed) return sorvane::err("the window " + window.label() + " is gone");
  window.show();
  return sorvane::ok();
}

// Ctrl+comma on `label`: the menu bar's "Settings..." item, which X11 has no
// bar for. A window without a native one (a test's) just lacks the key.
void add_settings_key(MenusContext& context, const std::string& label) {
  (void)context.keys.add_accelerator(context.app, label, kSettingsAccelerator,
                                     [&context] { deliver_menu_event(context, "settings"); });
}

}  // namespace

platform::shell::WindowConfig settings_window_config() {
  platform::shell::WindowConfig w;
  w.label = kSettingsLabel;
  w.page = "settings.html";
  w.title = "Vantrel Settings";
  w.size = {860, 640};
  // Minimum and maximum equal the size above, which pins the window at 860 by 640 in addition to
  // resizable being off.
  w.min_size = platform::shell::Size{860, 640};
  w.max_size = platform::shell::Size{860, 640};
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = true;
  w.closable = true;
  w.title_bar_style = platform::shell::TitleBarStyle::Overlay;
  w.hidden_title = true;
  w.transparent = true;
  w.background_color = platform::shell::Rgba{0, 0, 0, 0};
  w.accept_first_mouse = true;
  w.visible = true;
  w.focus = true;
  w.fullscreen = false;
  // The window buttons' inset (18, 24) has no meaning on this desktop.
  return w;
}

void open_settings_window(MenusContext& context) {
  auto& out = *context.out;
  // Tested before the window lookup and the policy switch, so a refused open changes nothing.
  if (runtime::ONBOARDING_IN_PROGRESS.load()) {
    out << "[vantrel] User must finish onboarding first" << std::endl;
    return;
  }
  auto window = context.app.window(kSettingsLabel);
  if (!window) {
    out << "Settings Window " << kSettingsLabel << " does not exist, creating it..." << std::endl;
    auto created = context.app.create_window(context.settings_window());
    if (!created) {
      out << "ERR_MESSAGE: Failed to create Settings window: " << created.error() << std::endl;
      return;
    }
    window = *created;
    // The callback is copied into the handler at creation, so replacing settings_window_event
    // later does not reach a window already open. Proceed lets a close request destroy the window
    // after the callback has seen it.
    window->set_event_handler([on_event = context.settings_window_event](const WindowEvent& event) {
      on_event(event);
      return CloseResponse::Proceed;
    });
    add_settings_key(context, kSettingsLabel);
    context.load_search_mods();
  }
  context.panels.add_vibrancy_view(context.app, kSettingsLabel);
  runtime::set_activation_policy("regular", out);
  (void)show(context, *window);
  window->focus();
  remove_help_menu(context);
}

void open_onboarding_window(MenusContext& context) {
  runtime::set_activation_policy("regular", *context.out);
  auto window = context.app.window(kOnboardingLabel);
  if (!window) platform::stop_program("the first-run window \"onboarding\" does not exist");
  // The window keeps this handler, so capturing a shared pointer would make the window own itself
  // and never be freed; the weak one is locked for each close request instead.
  window->set_event_handler([weak = std::weak_ptr(window)](const WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::CloseRequested) return CloseResponse::Proceed;
    if (auto w = weak.lock()) w->hide();
    return CloseResponse::Refuse;
  });
  add_settings_key(context, kOnboardingLabel);
  if (auto shown = show(context, *window); !shown) {
    *context.out << "ONBOARDING_ERR -- " << shown.error() << std::endl;
    return;
  }
  window->focus();
  remove_help_menu(context);
}

}  // namespace window
