#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one web context with the page
// scheme and the asset scheme, one GTK window with one web view per window
// record, the command bridge as a script message handler with replies (only
// in windows that show the application's own pages), events delivered by
// evaluating a call into the page's shell module, and a GLib main loop on the
// main thread.
//
//   AppBuilder builder;  ... plug-ins, state, handler, setup, configuration
//   auto code = run_gtk_application(std::move(builder), handle_run_event);
//
// run_gtk_application returns the loop's exit code, or the reason the
// application could not start (no display, a plug-in or the setup failed).
#include "platform/shell/app_builder.h"
#include "platform/shell/window.h"
#include "sorvane-common/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::shell {

// The GTK window behind a window of this shell (Window::native_widget).
inline GtkWidget* native_gtk_window(const Window& window) { return window.native_widget(); }
// The web view that shows the window's page; null for a window of another
// shell or one already destroyed. Main thread only.
WebKitWebView* native_web_view(const Window& window);

sorvane::Result<int> run_gtk_application(AppBuilder builder, RunEventCallback on_run_event);

}  // namespace platform::shell
