/*
 * Imitates a desktop shell in memory. A window operation reaches FakeWindow::apply(), which
 * records it, lets a close be refused, changes the stored state and reports the end of the window.
 * Page calls become requests whose responder fills a shared record, and posted tasks wait in a
 * queue until run_pending(). One mutex guards the queue and the records; it is released before
 * tasks and run-event callbacks run, because these may call back into the shell.
 */
#include "platform/shell/fake_shell.h"

#include "platform/shell/json_text.h"

namespace platform::shell {

// Keeps a window's state without a display. The two callables given to Window post to the owning
// shell's queue and ask it about the current thread, and shell_ is a plain reference, so the shell
// has to outlive its windows.
class FakeShell::FakeWindow : public Window {
 public:
  FakeWindow(FakeShell& shell, const WindowConfig& config)
      : Window(
            config, [&shell](std::function<void()> task) { shell.post_to_main(std::move(task)); },
            [&shell] { return shell.on_main_thread(); }),
        shell_(shell) {}

  void realize() {
    update_state([&](WindowState& s) {
      s.visible = config().visible;
      // Focus at start needs all three: a window that starts hidden never starts focused, whatever
      // its focus setting says.
      s.focused = config().visible && config().focus && config().focusable;
      // A window without a fixed appearance starts light, as a desktop
      // without a dark preference shows it.
      s.theme = config().theme == Theme::Dark ? Theme::Dark : Theme::Light;
    });
  }

  void set_theme(Theme theme) {
    update_state([&](WindowState& s) { s.theme = theme; });
  }

 protected:
  void apply(const WindowOp& op) override {
    // Recorded before the close request is raised, so window_ops() lists refused closes too.
    shell_.record_op(label(), op);
    if (op.kind == WindowOp::Kind::Close &&
        !shell_.raise_window_event(label(), WindowEvent::of(WindowEvent::Kind::CloseRequested))) {
      return;  // refused: the window stays
    }
    update_state([&](WindowState& s) {
      switch (op.kind) {
        case WindowOp::Kind::Show: s.visible = true; break;
        case WindowOp::Kind::Hide:
          s.visible = false;
          s.focused = false;
          break;
        case WindowOp::Kind::SetSize: s.inner_size = op.size; break;
        case WindowOp::Kind::SetPosition: s.outer_position = op.position; break;
        // A window configured as not focusable ends up unfocused. Only this window's state
        // changes; the focused flag of another window is left alone.
        case WindowOp::Kind::Focus: s.focused = config().focusable; break;
        case WindowOp::Kind::SetTitle: s.title = op.text; break;
        case WindowOp::Kind::SetAlwaysOnTop: s.always_on_top = op.flag; break;
        case WindowOp::Kind::SetResizable: s.resizable = op.flag; break;
        case WindowOp::Kind::SetMinSize: s.min_size = op.size; break;
        // A close arrives here only once accepted; Destroy gets here without asking.
        case WindowOp::Kind::Close:
        case WindowOp::Kind::Destroy:
          s.visible = false;
          s.destroyed = true;
          break;
        // These change no stored state and can be observed only through window_ops(). Listing them
        // in place of a default lets the compiler warn about a new kind.
        case WindowOp::Kind::Center:
        case WindowOp::Kind::StartDragging:
        case WindowOp::Kind::EvalScript:
        case WindowOp::Kind::LoadUrl:
        case WindowOp::Kind::GoBack:
        case WindowOp::Kind::GoForward:
        case WindowOp::Kind::Reload:
        case WindowOp::Kind::StopLoading:
        case WindowOp::Kind::ClearPageBackground: break;
      }
    });
    // Raised after the state update, so a handler that hears Destroyed already finds the window
    // marked destroyed. The answer is ignored: nothing can be refused at this point.
    if (op.kind == WindowOp::Kind::Close || op.kind == WindowOp::Kind::Destroy) {
      shell_.raise_window_event(label(), WindowEvent::of(WindowEvent::Kind::Destroyed));
    }
  }

 private:
  FakeShell& shell_;
};

FakeShell::FakeShell(AppBuilder builder, RunEventCallback on_run_event)
    : AppHandle(std::move(builder)), main_thread_(std::this_thread::get_id()) {
  set_run_event_callback([this, on_run_event = std::move(on_run_event)](AppHandle& app, const RunEvent& event) {
    {
      // Stored before the caller's callback runs, so the callback finds the current event in
      // run_events(). The block releases the mutex first, since that getter locks it again.
      std::lock_guard lock(mutex_);
      run_events_.push_back(event);
    }
    if (on_run_event) on_run_event(app, event);
  });
}

sorvane::Result<void> FakeShell::start() {
  auto started = start_application();
  if (!started) return started;
  dispatch_run_event(RunEvent::of(RunEvent::Kind::Ready));
  return sorvane::ok();
}

std::shared_ptr<FakeShell::Call> FakeShell::invoke(std::string_view window, std::string command, nlohmann::json args,
                                                   bool local) {
  // Shared between the caller and the responder, so an answer that comes after invoke() has
  // returned still writes to a live record.
  auto call = std::make_shared<Call>();
  InvokeRequest request;
  request.command = std::move(command);
  request.payload = std::move(args);
  request.caller = {std::string(window), local ? std::string(kPageOrigin) : "https://example.com", local};
  // Record the answer as the page would see it: through JSON text.
  request.reply = std::make_shared<Responder>([this, call](bool ok, std::string text) {
    std::lock_guard lock(mutex_);
    call->answered = true;
    call->ok = ok;
    // Text that is not valid JSON is stored as a null value.
    call->value = read_json_text(text).value_or(nlohmann::json());
  });
  route_invoke(std::move(request));
  return call;
}

std::size_t FakeShell::run_pending() {
  std::size_t ran = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) break;
      // Tasks are taken one at a time and run unlocked, so a task may post another. That one runs
      // in the same call and is counted: one queued task that posts a second gives a result of 2.
      task = std::move(pending_.front());
      pending_.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

bool FakeShell::raise_window_event(const std::string& label, WindowEvent event) { return window_event(label, event); }

void FakeShell::post_to_main(std::function<void()> task) {
  // Queued even when called on the main thread; nothing runs before run_pending().
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(task));
}

void FakeShell::exit(int code) {
  auto requested = RunEvent::of(RunEvent::Kind::ExitRequested);
  requested.exit_code = code;
  // The order is visible to callbacks: during ExitRequested exit_code() is still empty, during
  // Exit it holds the code. The process itself keeps running.
  dispatch_run_event(requested);
  {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
  }
  dispatch_run_event(RunEvent::of(RunEvent::Kind::Exit));
}

void FakeShell::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
}

std::shared_ptr<Window> FakeShell::make_window(const WindowConfig& config) {
  return std::make_shared<FakeWindow>(*this, config);
}

void FakeShell::set_window_theme(const std::string& label, Theme theme) {
  // The cast is valid because make_window() creates nothing but FakeWindow objects. It passes a
  // null pointer through, so an unknown label changes nothing and raises no event.
  auto w = std::static_pointer_cast<FakeWindow>(window(label));
  if (!w) return;
  // State first, then the event, so a handler that queries the window sees the new theme.
  w->set_theme(theme);
  auto event = WindowEvent::of(WindowEvent::Kind::ThemeChanged);
  event.theme = theme;
  window_event(label, event);
}

void FakeShell::realize_window(const std::shared_ptr<Window>& window) {
  static_cast<FakeWindow&>(*window).realize();
  std::lock_guard lock(mutex_);
  created_.push_back(window->config());
}

void FakeShell::deliver_to_page(const std::string& label, const std::string& event, const std::string& payload_json) {
  std::lock_guard lock(mutex_);
  deliveries_.push_back({label, event, read_json_text(payload_json).value_or(nlohmann::json())});
}

void FakeShell::on_emit(std::string_view target, std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  emitted_.push_back({std::string(target), std::string(event), payload});
}

void FakeShell::on_plugin_initialized(const Plugin& plugin) {
  std::lock_guard lock(mutex_);
  plugin_order_.push_back(plugin.name());
}

void FakeShell::record_op(const std::string& label, const WindowOp& op) {
  std::lock_guard lock(mutex_);
  // The thread id lets a test prove that an operation posted by a worker ran on the main thread.
  ops_.push_back({label, op, std::this_thread::get_id()});
}

// Defines getters that return a copy made while the lock is held, so a test can walk the result
// while other threads append. A type with a comma in it, such as a map, would be split into two
// macro arguments and needs an alias.
#define FAKE_SHELL_GETTER(type, name, member) \
  type FakeShell::name() const {              \
    std::lock_guard lock(mutex_);             \
    return member;                            \
  }
FAKE_SHELL_GETTER(std::vector<std::string>, plugin_init_order, plugin_order_)
FAKE_SHELL_GETTER(std::vector<WindowConfig>, created_windows, created_)
FAKE_SHELL_GETTER(std::vector<FakeShell::WindowOpRecord>, window_ops, ops_)
FAKE_SHELL_GETTER(std::vector<FakeShell::Emitted>, emitted, emitted_)
FAKE_SHELL_GETTER(std::vector<FakeShell::Delivery>, deliveries, deliveries_)
FAKE_SHELL_GETTER(std::vector<RunEvent>, run_events, run_events_)
FAKE_SHELL_GETTER(std::optional<int>, exit_code, exit_code_)
FAKE_SHELL_GETTER(int, restarts, restarts_)
#undef FAKE_SHELL_GETTER

}  // namespace platform::shell
