#pragma once
// A window of the shell, by label. Operations may be asked from any thread:
// on the main thread they run at once, from any other they are posted to the
// main thread and run there in the order asked. The state getters read what
// the window last reported and are safe from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell/events.h"
#include "platform/shell/window_config.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::shell {

struct WindowOp {
  enum class Kind {
    Show,
    Hide,
    SetSize,
    SetPosition,
    Focus,
    Close,
    Destroy,
    SetTitle,
    SetAlwaysOnTop,
    SetResizable,
    SetMinSize,
    Center,
    StartDragging,
    EvalScript,
    LoadUrl,
    GoBack,
    GoForward,
    Reload,
    StopLoading,
    ClearPageBackground
  };
  Kind kind = Kind::Show;
  Size size;
  Position position;
  std::string text;
  bool flag = false;

  static WindowOp of(Kind kind) {
    WindowOp op;
    op.kind = kind;
    return op;
  }
};

const char* to_string(WindowOp::Kind kind);

// What a window last reported about itself.
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool destroyed = false;
  bool always_on_top = false;
  bool resizable = true;
  // Device pixels per logical pixel of the monitor the window is on.
  double scale_factor = 1;
  Size inner_size;
  // The least inner size the user may resize to; none: the window's own.
  std::optional<Size> min_size;
  Position outer_position;
  std::string title;
  // The appearance the window shows, Light or Dark once it has reported one
  // (System until then).
  Theme theme = Theme::System;
};

// What a window's own event handler answers; only a close request can be
// refused (the window then stays as it is).
enum class CloseResponse { Proceed, Refuse };
using WindowEventHandler = std::function<CloseResponse(const WindowEvent& event)>;

class Window : public std::enable_shared_from_this<Window> {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  using OnMainThread = std::function<bool()>;

  Window(WindowConfig config, Poster post, OnMainThread on_main);
  virtual ~Window() = default;

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }

  void show() { request(WindowOp::of(WindowOp::Kind::Show)); }
  void hide() { request(WindowOp::of(WindowOp::Kind::Hide)); }
  void set_size(Size size);
  void set_position(Position position);
  void focus() { request(WindowOp::of(WindowOp::Kind::Focus)); }
  // A close request, as the user's click on the close button makes it: the
  // window's event handler may refuse it.
  void close() { request(WindowOp::of(WindowOp::Kind::Close)); }
  // Gone without a close request: no handler can keep it.
  void destroy() { request(WindowOp::of(WindowOp::Kind::Destroy)); }
  void set_title(std::string title);
  void set_always_on_top(bool on);
  void set_resizable(bool on);
  void set_min_size(Size size);
  void center() { request(WindowOp::of(WindowOp::Kind::Center)); }
  void start_dragging() { request(WindowOp::of(WindowOp::Kind::StartDragging)); }
  // Runs `script` in the window's page; its result and failures are not
  // reported.
  void eval_script(std::string script);
  // Loads `url` in a window that shows an outside address (WindowConfig::url);
  // nothing in a window of the application's own pages.
  void load_url(std::string url);
  // The web view's own navigation in a window that shows an outside address:
  // a step back or forward in its history, the page loaded again, the load
  // under way stopped. Nothing in a window of the application's own pages.
  void go_back() { request(WindowOp::of(WindowOp::Kind::GoBack)); }
  void go_forward() { request(WindowOp::of(WindowOp::Kind::GoForward)); }
  void reload() { request(WindowOp::of(WindowOp::Kind::Reload)); }
  void stop_loading() { request(WindowOp::of(WindowOp::Kind::StopLoading)); }
  // The page's view paints no background of its own: where the page is
  // transparent, the window's own background (a panel's translucent one)
  // shows through.
  void clear_page_background() { request(WindowOp::of(WindowOp::Kind::ClearPageBackground)); }

  // The window's own event handler (one per window; a new one replaces the
  // old): it sees every event of this window on the main thread, before the
  // run-event callback does, and may refuse a close request.
  void set_event_handler(WindowEventHandler handler);
  WindowEventHandler event_handler() const;

  WindowState state() const;
  bool is_visible() const { return state().visible; }

  // Runs `op` where it belongs (see above).
  void request(WindowOp op);

  // The GTK window behind this window, for platform code that needs the
  // native window (panels, drag sources, window keys); null for a window of
  // another shell or one already destroyed. Main thread only. A virtual
  // call, so that such code does not bring the GTK shell, and with it the
  // web engine, into every program that links it.
  virtual GtkWidget* native_widget() const { return nullptr; }

 protected:
  // Carries the operation out; called on the main thread only.
  virtual void apply(const WindowOp& op) = 0;
  // For implementations: record what the window reports.
  void update_state(const std::function<void(WindowState&)>& change);

 private:
  WindowConfig config_;
  Poster post_;
  OnMainThread on_main_;
  mutable std::mutex state_mutex_;
  WindowState state_;
  WindowEventHandler handler_;
};

}  // namespace platform::shell
